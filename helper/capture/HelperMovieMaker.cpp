// The dispatcher's recorder, made at set-up once the shared OpenGL context exists.

#include "helper/bridge/Helper.h"
#include "helper/capture/MovieMaker.h"

namespace mirovale {

void Helper::createMovieMaker(int width, int height) {
  // FLV, one channel of 16-bit sound at 44100 Hz; a start command may choose QuickTime.
  _movieMaker = MovieMaker::create(platform_, width, height, MovieMaker::MovieFormatFLV, 1, 44100, 16, _context);
}

}  // namespace mirovale
