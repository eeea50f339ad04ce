// The movie's input lines read from a pipe into the bounded queue.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "helper/movie/LineReader.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

// Takes lines until the input has ended, as the main thread does, failing after some seconds.
std::vector<std::string> takeAll(LineReader& reader) {
  std::vector<std::string> lines;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!reader.finished() && std::chrono::steady_clock::now() < end) {
    if (auto line = reader.take()) lines.push_back(std::move(*line));
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return lines;
}

TEST(LineReader, InputThatRunsAheadWaitsForTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::atomic<int> readies{0};
  auto reader = LineReader::start(fds[0], [&] { ++readies; });
  // Far more than the pipe and the queue hold together: the writer has to wait for takes. It
  // writes in pieces that a pipe takes whole or not at all, counting what it has written.
  constexpr int kLines = 100000;
  constexpr std::size_t kPiece = PIPE_BUF;
  std::atomic<std::size_t> writtenBytes{0};
  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::string text;
    for (int i = 0; i < kLines; ++i) text += "line " + std::to_string(i) + "\n";
    text += "last without a line end";
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(fds[1], text.data() + done, std::min(kPiece, text.size() - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
      writtenBytes = done;
    }
    written = true;
    close(fds[1]);
  });
  // Nobody takes lines: the reader fills its queue, stops reading, and the pipe fills behind it.
  const std::size_t pipeBytes = static_cast<std::size_t>(fcntl(fds[0], F_GETPIPE_SZ));
  auto inPipe = [&] {
    int bytes = 0;
    ioctl(fds[0], FIONREAD, &bytes);
    return static_cast<std::size_t>(bytes);
  };
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!written && !(readies >= 1 && inPipe() + kPiece > pipeBytes) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(written) << "the reader went on reading while nobody took its lines";
  EXPECT_GE(readies.load(), 1);
  // What left the pipe is what the reader holds: its queue, and at most one read of its buffer.
  EXPECT_LE(writtenBytes - inPipe(), std::size_t{65536}) << "read while its queue was full";

  auto lines = takeAll(*reader);
  writer.join();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kLines + 1));
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines[kLines - 1], "line " + std::to_string(kLines - 1));
  EXPECT_EQ(lines.back(), "last without a line end");
  close(fds[0]);
}

TEST(LineReader, AnOverlongLineIsSkippedWithoutBeingHeld) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  test::LogCapture log;
  LineReader::Limits limits;
  limits.lineBytes = 1000;
  auto reader = LineReader::start(fds[0], [] {}, limits);
  std::thread writer([&] {
    std::string text = "before\n" + std::string(5000, 'x') + "\nafter\n" + std::string(1000, 'y') + "\n" +
                       std::string(3000, 'z');
    (void)!write(fds[1], text.data(), text.size());
    close(fds[1]);
  });
  auto lines = takeAll(*reader);
  writer.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"before", "after", std::string(1000, 'y')}));
  EXPECT_EQ(log.count('W', "Input line of 5000 bytes skipped: longer than 1000 bytes"), 1);
  EXPECT_EQ(log.count('W', "Input line of 3000 bytes skipped"), 1);
  close(fds[0]);
}

TEST(LineReader, ACloseStopsTheLinesAndTheReader) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::atomic<bool> ready{false};
  auto reader = LineReader::start(fds[0], [&] { ready = true; });
  ASSERT_EQ(write(fds[1], "one\ntwo\n", 8), 8);
  // Lines wait to be taken when the close comes.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ready);
  reader->close();
  EXPECT_FALSE(reader->take());
  // The reader's end stays open: its thread may still be reading it.
  close(fds[1]);
}

}  // namespace
}  // namespace mirovale
