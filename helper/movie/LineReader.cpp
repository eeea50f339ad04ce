#include "helper/movie/LineReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/Thread.h"

namespace mirovale {

std::shared_ptr<LineReader> LineReader::start(int fd, std::function<void()> ready, Limits limits) {
  std::shared_ptr<LineReader> reader(new LineReader(fd, std::move(ready), limits));
  // Detached: it may wait in a read for input that never comes; it holds what it uses.
  std::thread([reader] { reader->run(); }).detach();
  return reader;
}

std::shared_ptr<LineReader> LineReader::start(int fd, std::function<void()> ready) {
  return start(fd, std::move(ready), Limits());
}

namespace {

// Lines up to this size grow as strings do; a longer one (a copied text) is reserved at once at
// kLargeTransferReserveBytes, or as long as the last long line was, so that it is not copied and
// written afresh at every doubling.
constexpr std::size_t kShortLineBytes = std::size_t{1} << 20;

}  // namespace

void LineReader::run() {
  setCurrentThreadName("movie:input");
  std::string line;
  std::size_t longLineBytes = 0;
  bool tooLong = false;
  std::size_t skipped = 0;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) LOG_W("Unable to read the movie's input: %s", std::strerror(errno));
    if (n <= 0) break;
    for (const char* p = buffer; p < buffer + n;) {
      const char* end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(buffer + n - p)));
      std::size_t length = static_cast<std::size_t>((end ? end : buffer + n) - p);
      if (!tooLong && line.size() + length > limits_.lineBytes) {
        tooLong = true;
        skipped = line.size();
        std::string().swap(line);
      }
      if (tooLong) {
        skipped += length;
      } else {
        std::size_t needed = line.size() + length;
        if (needed > line.capacity() && needed > kShortLineBytes) {
          reserveLargeTransfer(line, std::min(limits_.lineBytes, std::max({needed, 2 * line.capacity(), longLineBytes})));
        }
        line.append(p, length);
      }
      p += length;
      if (!end) break;
      ++p;
      if (tooLong) {
        LOG_W("Input line of %zu bytes skipped: longer than %zu bytes", skipped, limits_.lineBytes);
        tooLong = false;
      } else {
        // A little room over the last long line, for one a little longer.
        if (line.size() > kShortLineBytes) longLineBytes = line.size() + line.size() / 16;
        if (!push(std::move(line))) return;
      }
      line = std::string();
    }
  }
  // A last line without a line end still counts.
  if (tooLong) LOG_W("Input line of %zu bytes skipped: longer than %zu bytes", skipped, limits_.lineBytes);
  else if (!line.empty() && !push(std::move(line))) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  if (lines_.empty() && ready_) ready_();
}

bool LineReader::push(std::string line) {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] {
    return closed_ || lines_.empty() ||
           (lines_.size() < limits_.queuedLines && queuedBytes_ + line.size() <= limits_.queuedBytes);
  });
  if (closed_) return false;
  bool wasEmpty = lines_.empty();
  queuedBytes_ += line.size();
  lines_.push_back(std::move(line));
  if (wasEmpty && ready_) ready_();
  return true;
}

std::optional<std::string> LineReader::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  queuedBytes_ -= line.size();
  room_.notify_all();
  return line;
}

bool LineReader::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_ && lines_.empty();
}

void LineReader::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  ready_ = nullptr;
  lines_.clear();
  queuedBytes_ = 0;
  room_.notify_all();
}

}  // namespace mirovale
