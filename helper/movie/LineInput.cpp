#include "helper/movie/LineInput.h"

#include "helper/movie/LineMovieView.h"
#include "helper/movie/LineReader.h"

namespace mirovale {

std::shared_ptr<LineInput> LineInput::start(int fd, std::shared_ptr<LineMovieView> view, RunLoop& loop,
                                            std::function<void()> atEnd) {
  auto input = std::make_shared<LineInput>();
  // The reader says when lines wait; the view takes them on the main thread.
  input->reader_ = LineReader::start(fd, [&loop, view] { loop.post([view] { view->inputReady(); }); });
  view->readFrom(input->reader_, std::move(atEnd));
  return input;
}

void LineInput::close() { reader_->close(); }

}  // namespace mirovale
