#pragma once
// Real faults for tests: a FIFO where a file is expected (with a guard that unblocks a read that
// waits on it, so that a fault makes the test fail instead of hang), a full disk as the
// file-size limit shows it (RLIMIT_FSIZE, with SIGXFSZ ignored), the descriptor limit, and
// folder permissions that hold for root too.

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace mirovale::test {

// A FIFO at the path for as long as the object lives. Should anything open it for reading and
// wait, the guard opens it for writing after `seconds`, which ends the wait; fired() tells.
class Fifo {
 public:
  explicit Fifo(std::string path, double seconds = 10) : path_(std::move(path)) {
    made_ = mkfifo(path_.c_str(), 0600) == 0;
    guard_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return finished_; })) return;
      lock.unlock();
      // Succeeds only while a reader has it open; that reader then gets the end of the file.
      while (!finished()) {
        int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          fired_ = true;
          close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~Fifo() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    guard_.join();
    unlink(path_.c_str());
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  bool made() const { return made_; }
  // Whether a reader waited on it until the guard let it go.
  bool fired() const { return fired_; }
  const std::string& path() const { return path_; }

 private:
  bool finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

  std::string path_;
  bool made_ = false;
  std::atomic<bool> fired_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread guard_;
};

// Makes `levels` folders "d" inside one another below `folder` (which must exist), with a file
// of the name in each, level by level, so that no path longer than the system takes is needed.
inline bool makeDeepTree(const std::string& folder, int levels, const char* fileName) {
  int level = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && level >= 0; ++i) {
    int file = openat(level, fileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (file >= 0) close(file);
    int next = mkdirat(level, "d", 0700) == 0 ? openat(level, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(level);
    level = next;
  }
  if (level < 0) return false;
  close(level);
  return true;
}

// Sets a soft resource limit of this process for a scope.
class ResourceLimit {
 public:
  ResourceLimit(int resource, rlim_t limit) : resource_(resource) {
    getrlimit(resource_, &old_);
    rlimit changed = old_;
    changed.rlim_cur = limit;
    set_ = setrlimit(resource_, &changed) == 0;
  }
  ~ResourceLimit() { setrlimit(resource_, &old_); }
  ResourceLimit(const ResourceLimit&) = delete;
  ResourceLimit& operator=(const ResourceLimit&) = delete;
  bool set() const { return set_; }

 private:
  int resource_;
  rlimit old_{};
  bool set_ = false;
};

// A disk that is full once a file would grow past `bytes`: writes beyond fail with EFBIG, as
// they fail with ENOSPC on a full disk (SIGXFSZ, which would end the process, is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : limit_(RLIMIT_FSIZE, bytes) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_);
  }
  ~FileSizeLimit() { sigaction(SIGXFSZ, &old_, nullptr); }
  bool set() const { return limit_.set(); }

 private:
  ResourceLimit limit_;
  struct sigaction old_ = {};
};

// Room for at most `available` more open descriptors (new ones take the lowest free numbers,
// and none may reach the limit).
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int available) : limit_(RLIMIT_NOFILE, static_cast<rlim_t>(lowestFree() + available)) {}
  bool set() const { return limit_.set(); }

 private:
  static int lowestFree() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd;
  }
  ResourceLimit limit_;
};

// File permissions that bind the calling thread even when it runs as root: the capabilities
// that pass over them (reading, writing and searching any file, acting as any file's owner) leave
// the thread's effective set for the scope and come back at its end. Capabilities belong to one
// thread, so other threads of the test keep theirs; for any other user this does nothing.
class PermissionsBindRoot {
 public:
  PermissionsBindRoot() {
    if (!capget(saved_)) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      lowered[capability / 32].effective &= ~(1u << (capability % 32));
    }
    lowered_ = capset(lowered);
  }
  ~PermissionsBindRoot() {
    if (lowered_) capset(saved_);
  }
  PermissionsBindRoot(const PermissionsBindRoot&) = delete;
  PermissionsBindRoot& operator=(const PermissionsBindRoot&) = delete;

 private:
  static bool capget(__user_cap_data_struct* data) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
  }
  static bool capset(__user_cap_data_struct* data) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
  }

  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};

}  // namespace mirovale::test
