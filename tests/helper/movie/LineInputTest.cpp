#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "helper/movie/LineInput.h"
#include "helper/movie/LineMovieView.h"
#include "platform/linux/SystemRunLoop.h"

namespace mirovale {
namespace {

struct CountingDelegate : MovieViewDelegate {
  std::string flashView(MovieView&, const std::string&, std::vector<std::string>) override {
    ++calls;
    return "";
  }
  bool netscapeView(MovieView&, const std::string&, int) override { return true; }
  int calls = 0;
};

// Input that has ended before the program's loop runs (a short script, a slow start) still ends
// the loop once its lines have run.
TEST(LineInput, InputThatEndedBeforeTheLoopRanStillEndsIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "one\ntwo\n", 8), 8);
  close(fds[1]);
  SystemRunLoop loop;
  std::ostringstream out;
  auto view = std::make_shared<LineMovieView>(out, loop);
  CountingDelegate delegate;
  view->setDelegate(&delegate);
  bool ended = false;
  auto input = LineInput::start(fds[0], view, loop, [&] {
    ended = true;
    loop.stop();
  });
  // The reader reaches the end of the input while nothing takes lines yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(delegate.calls, 0) << "lines ran before the loop did";
  bool timedOut = false;
  loop.schedule(10, [&] {
    timedOut = true;
    loop.stop();
  });
  loop.run();
  input->close();
  EXPECT_FALSE(timedOut) << "the end of the input did not end the loop";
  EXPECT_TRUE(ended);
  EXPECT_EQ(delegate.calls, 2);
  close(fds[0]);
}

}  // namespace
}  // namespace mirovale
