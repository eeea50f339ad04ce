#include "helper/movie/LineInput.h"

#include <pthread.h>

#include <string>
#include <thread>

#include "helper/movie/LineMovieView.h"

namespace mirovale {

std::shared_ptr<LineInput> LineInput::start(std::istream& in, std::shared_ptr<LineMovieView> view, RunLoop& loop,
                                            std::function<void()> atEnd) {
  auto input = std::make_shared<LineInput>();
  input->loop_ = &loop;
  std::thread([input, view, &in, atEnd = std::move(atEnd)] {
    pthread_setname_np(pthread_self(), "movie:input");
    std::string line;
    while (std::getline(in, line)) input->post([view, line] { view->feedLine(line); });
    input->post([view, atEnd] { view->endOfInput(atEnd); });
  }).detach();
  return input;
}

void LineInput::post(RunLoop::Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (loop_) loop_->post(std::move(task));
}

void LineInput::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  loop_ = nullptr;
}

}  // namespace mirovale
