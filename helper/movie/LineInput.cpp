#include "helper/movie/LineInput.h"

#include "helper/movie/LineMovieView.h"
#include "helper/movie/LineReader.h"

namespace mirovale {

std::shared_ptr<LineInput> LineInput::start(int fd, std::shared_ptr<LineMovieView> view, RunLoop& loop,
                                            std::function<void()> atEnd) {
  auto input = std::make_shared<LineInput>();
  // The reader says when lines wait; the view takes them on the main thread.
  input->reader_ = LineReader::start(fd, [&loop, view] { loop.post([view] { view->inputReady(); }); });
  // The view starts taking lines once the loop runs. Taken here, a short input could run to its
  // end before the loop runs, and the loop's stop asked by `atEnd` would then be lost.
  loop.post([input, view, atEnd = std::move(atEnd)]() mutable {
    if (!input->closed_) view->readFrom(input->reader_, std::move(atEnd));
  });
  return input;
}

void LineInput::close() {
  closed_ = true;
  reader_->close();
}

}  // namespace mirovale
