#pragma once
// A bundle tree in a temporary folder whose keyboard program is a stand-in: it writes its working
// folder and arguments to "started" in the resources folder (its process id to "pid" just before)
// and runs until a file "stop" appears there.

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/keys/KeyboardStart.h"
#include "platform/MainBundle.h"

namespace mirovale::test {

namespace fs = std::filesystem;

class KeyboardStandIn {
 public:
  KeyboardStandIn() {
    char pattern[] = "/tmp/mv-keys-XXXXXX";
    root_ = mkdtemp(pattern);
    resources_ = root_ / "MiroVale.app/Contents/Resources";
    fs::create_directories(resources_);
    fs::create_directories(executable().parent_path());
    std::ofstream(executable()) << "#!/bin/sh\n"
                                   "echo $$ > pid.tmp\n"
                                   "mv pid.tmp pid\n"
                                   "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > started.tmp\n"
                                   "mv started.tmp started\n"
                                   "while [ ! -e stop ]; do sleep 0.02; done\n"
                                   "rm -f stop\n";
    fs::permissions(executable(), fs::perms::owner_all);
    std::ofstream(resources_ / "Restart") << "";
  }
  ~KeyboardStandIn() { fs::remove_all(root_); }

  MainBundle bundle() const { return MainBundle((root_ / "MiroVale.app").string()); }
  fs::path executable() const { return resources_ / keys::kKeyboardExecutable; }
  fs::path resources() const { return resources_; }
  // The lines the stand-in wrote, once it has written them.
  std::vector<std::string> started() const {
    for (int i = 0; i < 500 && !fs::exists(resources_ / "started"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(resources_ / "started");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(resources_ / "started");
    return lines;
  }
  // The process id the stand-in wrote, once it has written it.
  pid_t pid() const {
    for (int i = 0; i < 500 && !fs::exists(resources_ / "pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(resources_ / "pid");
    pid_t pid = 0;
    in >> pid;
    fs::remove(resources_ / "pid");
    return pid;
  }
  void stop() const { std::ofstream(resources_ / "stop") << ""; }

 private:
  fs::path root_;
  fs::path resources_;
};

}  // namespace mirovale::test
