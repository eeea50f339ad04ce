#pragma once
// One MiroVale per preferences folder. The first start holds a lock file there and receives the
// files that later starts hand over; a later start finds the lock taken, hands its files over as
// distributed notifications (the user's session bus: only this user's programs reach it) and
// ends. A hand-over without files asks the running program to come to the front.
//
// Notification: name "MiroValeOpenFile", object the lock file's path (so that programs on other
// preferences folders ignore it), user information "Path" with one full path; none for "come to
// the front". One notification per file, in the order of the command line.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DistributedNotificationCenter.h"

namespace mirovale {

class SingleInstance {
 public:
  static constexpr const char* kOpenFileNotification = "MiroValeOpenFile";
  static constexpr const char* kPathKey = "Path";

  // `reachesOtherPrograms`: whether the notifications leave this process at all.
  SingleInstance(DistributedNotificationCenter& center, bool reachesOtherPrograms, std::string lockPath);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // "MiroVale.lock" in the preferences folder itself: the per-user folders below it are the
  // dispatcher's to make, each with its log line.
  static std::string defaultLockPath();

  // Listens for hand-overs, then takes the lock, so that no hand-over made after a later start
  // found the lock taken is missed. True when this start holds the lock (or no lock file can be
  // made: it runs unguarded); false when another program holds it.
  bool claim();
  // A later start: hands the files over. False when they cannot reach the running program.
  bool handOver(const std::vector<std::string>& files);
  // The first start: hand-overs go to `open` (one file each) or `activate`; those that arrived
  // before are delivered now. Main thread.
  void deliverTo(std::function<void(const std::string&)> open, std::function<void()> activate);

 private:
  void received(const DistributedNotification& notification);
  void deliver(const std::optional<std::string>& path);

  DistributedNotificationCenter& center_;
  bool reachesOtherPrograms_;
  std::string lockPath_;
  int lockFd_ = -1;
  std::optional<DistributedNotificationCenter::Token> observer_;
  std::deque<std::optional<std::string>> early_;
  std::function<void(const std::string&)> open_;
  std::function<void()> activate_;
};

// A command-line argument as a full path: relative ones are taken from the current folder.
std::string absolutePath(const std::string& path);

}  // namespace mirovale
