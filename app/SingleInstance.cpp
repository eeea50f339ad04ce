/*
 * Keeps one running copy per lock path. The first start holds an exclusive lock on the file and
 * listens for open-file notifications named by that path, while a later start that finds the lock
 * held posts its files there instead. Received paths are queued until deliverTo supplies the
 * handlers, then replayed in arrival order.
 */
#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

std::string absolutePath(const std::string& path) {
  // A path starting with '/' is kept as given; a relative one is resolved against the current
  // folder, so "docs/../a.xml" in "/w" gives "/w/a.xml", and the input comes back unchanged if
  // that fails.
  if (!path.empty() && path[0] == '/') return path;
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

SingleInstance::SingleInstance(DistributedNotificationCenter& center, bool reachesOtherPrograms,
                               std::string lockPath)
    : center_(center), reachesOtherPrograms_(reachesOtherPrograms), lockPath_(std::move(lockPath)) {}

SingleInstance::~SingleInstance() {
  if (observer_) center_.removeObserver(*observer_);
  if (lockFd_ >= 0) close(lockFd_);
}

std::string SingleInstance::defaultLockPath() { return joinPath(preferencesFolder(), "MiroVale.lock"); }

bool SingleInstance::claim() {
  // Listening starts before the lock is tried and is undone if another process holds the lock.
  observer_ = center_.addObserver(kOpenFileNotification, lockPath_,
                                  [this](const DistributedNotification& notification) { received(notification); });
  // Close-on-exec: a child (the keyboard program, the restart tool) must not keep the lock.
  lockFd_ = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    LOG_W("No lock file %s (%s): a second start will not find this one", lockPath_.c_str(),
          describeError(errno).c_str());
    // Neither an unopenable file nor an unexpected lock error stops this start; only a lock held
    // by another process answers false.
    return true;
  }
  // The descriptor stays open for the object's life; closing it in the destructor releases the
  // lock.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
  int error = errno;
  close(lockFd_);
  lockFd_ = -1;
  center_.removeObserver(*observer_);
  observer_.reset();
  if (error == EWOULDBLOCK) return false;
  LOG_W("Unable to lock %s (%s)", lockPath_.c_str(), describeError(error).c_str());
  return true;
}

bool SingleInstance::handOver(const std::vector<std::string>& files) {
  if (!reachesOtherPrograms_) {
    LOG_E("MiroVale already runs for %s; without the session bus nothing can be handed to it", lockPath_.c_str());
    return false;
  }
  if (files.empty()) {
    // No files sends a bare notification, which the receiver treats as a request to come to the
    // front.
    center_.post({kOpenFileNotification, lockPath_, {}});
    LOG_I("Asked the running MiroVale to come to the front");
  }
  for (const auto& file : files) {
    center_.post({kOpenFileNotification, lockPath_, {{kPathKey, file}}});
    LOG_I("Handed %s to the running MiroVale", file.c_str());
  }
  return true;
}

void SingleInstance::received(const DistributedNotification& notification) {
  auto path = notification.userInfo.find(kPathKey);
  if (path == notification.userInfo.end()) {
    deliver(std::nullopt);
    return;
  }
  // Only full paths: a relative one would be read from this program's folder, not the sender's.
  if (path->second.empty() || path->second[0] != '/') {
    LOG_W("Ignored a file handed over without a full path: %s", path->second.c_str());
    return;
  }
  deliver(path->second);
}

void SingleInstance::deliver(const std::optional<std::string>& path) {
  // Before deliverTo, requests are kept, bare ones included.
  if (!open_) {
    early_.push_back(path);
    return;
  }
  if (path) open_(*path);
  else if (activate_) activate_();
}

void SingleInstance::deliverTo(std::function<void(const std::string&)> open, std::function<void()> activate) {
  open_ = std::move(open);
  activate_ = std::move(activate);
  while (!early_.empty()) {
    auto path = early_.front();
    early_.pop_front();
    deliver(path);
  }
}

}  // namespace mirovale
