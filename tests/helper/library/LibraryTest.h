#pragma once
// The dispatcher fixture with what the lesson, store and import tests share: the two per-user
// folders, the scripted file panels, and small file helpers.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/sim/SimApplication.h"
#include "platform/sim/SimFilePanels.h"
#include "support/DispatcherFixture.h"

namespace mirovale::test {

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every path below the open folder (relative, folders ending in "/") with the file contents; links
// as "-> target". Each level is read relative to the one above, so paths of any length are listed.
inline void listTree(int folder, const std::string& prefix, std::map<std::string, std::string>& out) {
  int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir) rewinddir(dir);
  if (!dir) {
    if (listing >= 0) close(listing);
    out[prefix + "(unreadable)"] = "";
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  for (const auto& name : names) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[prefix + name + "/"] = "";
      int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        listTree(sub, prefix + name + "/", out);
        close(sub);
      }
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlinkat(folder, name.c_str(), target, sizeof target);
      out[prefix + name] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      std::string bytes;
      int fd = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      char buffer[65536];
      for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
      if (fd >= 0) close(fd);
      out[prefix + name] = bytes;
    }
  }
}

inline std::map<std::string, std::string> tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  listTree(fd, "", out);
  close(fd);
  return out;
}

// A library file ("Category.xml", "MyImageCategory.xml") about to be found unreadable and set
// aside: what stands at its path now.
class FileToSetAside {
 public:
  explicit FileToSetAside(std::string path) : path_(std::move(path)) { made_ = lstat(path_.c_str(), &before_) == 0; }

  // Checks that it was reported as unreadable for `why` (one E line) and kept whole beside itself,
  // never removed, under the `n`th name: ".unreadable", then "-2", "-3", ...
  void expectSetAside(const LogCapture& log, const std::string& why, int n) const {
    ASSERT_TRUE(made_) << "nothing stood at " << path_;
    std::string aside = path_ + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : "");
    EXPECT_EQ(log.count('E', "Unable to read " + path_ + ": " + why), 1) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(log.countExact('W', "Kept " + path_ + " aside as " + aside), 1);
    struct stat after;
    ASSERT_EQ(lstat(aside.c_str(), &after), 0) << "kept, never removed";
    EXPECT_EQ(after.st_ino, before_.st_ino);
    EXPECT_EQ(after.st_size, before_.st_size);
  }

 private:
  std::string path_;
  struct stat before_ = {};
  bool made_ = false;
};

class LibraryTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    makeHelper();
    files = home + "/files";
    mkdir(files.c_str(), 0700);
    log.clear();
  }

  // Runs the dispatcher on an application bundle of the test's own, whose resources the test lays
  // out (with empty "scripts" and "scripts/img" folders); answers the resources folder.
  std::string useOwnBundle() {
    helper.reset();
    std::string bundle = home + "/MiroVale.app";
    std::string resources = bundle + "/Contents/Resources";
    for (const auto& level : {bundle, bundle + "/Contents", resources, resources + "/scripts", resources + "/scripts/img"}) {
      mkdir(level.c_str(), 0700);
    }
    platform = std::make_unique<SimPlatform>(MainBundle(bundle));
    makeHelper();
    log.clear();
    return resources;
  }

  // Turns the loop until the paste under way has finished: its read, or the making of its picture,
  // ends on a thread of its own, which hands the rest to the loop. The bound only keeps a fault
  // from hanging the test.
  void finishPaste() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (library().pasteWaiting() && std::chrono::steady_clock::now() < until) {
      loop().runFor(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(library().pasteWaiting());
  }

  SimFilePanels& panels() { return platform->sim.filePanels(); }
  SimApplication& application() { return platform->sim.application(); }
  std::string tempFolder() { return *tempLocation(); }
  std::string dataFolder() { return *xmlFolder(); }
  std::string storePath() { return dataFolder() + "/Store.xml"; }

  // Files of the user's own, outside the per-user folders.
  std::string files;
};

}  // namespace mirovale::test
