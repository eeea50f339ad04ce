/*
 * Runs clipboard reads on one thread, first in first out. Each task is numbered so that callers
 * can wait for done_ to reach that number. cancel() marks every task asked so far, cancels the
 * reader and waits for them; the thread resumes the reader only for a later task.
 */
#include "platform/linux/X11ClipboardReads.h"

#include "platform/Thread.h"
#include "platform/linux/X11SelectionReader.h"

namespace mirovale {

X11ClipboardReads::X11ClipboardReads(std::unique_ptr<X11SelectionReader> reader) : reader_(std::move(reader)) {
  thread_ = std::thread([this] { run(); });
}

X11ClipboardReads::~X11ClipboardReads() {
  cancel();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void X11ClipboardReads::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.emplace_back(++asked_, std::move(task));
  }
  changed_.notify_all();
}

void X11ClipboardReads::runAndWait(const Task& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::uint64_t number = ++asked_;
  // The task is captured by reference, which stays valid because this call waits until it has run.
  tasks_.emplace_back(number, [&task](X11SelectionReader& reader) { task(reader); });
  changed_.notify_all();
  changed_.wait(lock, [&] { return done_ >= number; });
}

void X11ClipboardReads::cancel() {
  std::unique_lock<std::mutex> lock(mutex_);
  cancelledUpTo_ = asked_;
  // Under the lock, so that the thread cannot resume the reader for a task asked before now.
  reader_->cancel();
  changed_.wait(lock, [&] { return done_ >= cancelledUpTo_; });
}

void X11ClipboardReads::run() {
  setCurrentThreadName("clip:read");
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    // A stop with tasks still queued runs them all first.
    if (tasks_.empty()) return;
    auto [number, task] = std::move(tasks_.front());
    tasks_.pop_front();
    // Tasks numbered up to cancelledUpTo_ run with the reader still cancelled.
    if (number > cancelledUpTo_) reader_->resume();
    lock.unlock();
    task(*reader_);
    lock.lock();
    done_ = number;
    changed_.notify_all();
  }
}

}  // namespace mirovale
