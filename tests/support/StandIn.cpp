/*
 * A global object whose constructor runs before main in every copy of the test program. When
 * either variable is missing it returns at once and the program goes on normally. In a copy
 * started with both set, it appends its process id and arguments to the marker file, waits for the
 * release file, and exits without running any test. StandInBundle builds the bundle around a copy
 * of the running executable and sets both variables, so programs started afterwards inherit them.
 */
#include "support/StandIn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace mirovale::test {

namespace {

// Runs before main: a copy started as the stand-in application does its part and ends.
struct StandInProgram {
  StandInProgram() {
    const char* marker = std::getenv("MV_STANDIN_MARKER");
    const char* release = std::getenv("MV_STANDIN_RELEASE");
    if (!marker || !release) return;
    std::string line = std::to_string(getpid());
    std::ifstream cmdline("/proc/self/cmdline");
    std::string argument;
    // Drops the program path, so a copy started with "-x y" writes "1234 -x y".
    std::getline(cmdline, argument, '\0');  // the program itself
    while (std::getline(cmdline, argument, '\0')) line += " " + argument;
    line += "\n";
    // Append mode with one write per line keeps lines from several copies whole.
    int fd = open(marker, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] ssize_t written = write(fd, line.data(), line.size());
      close(fd);
    }
    // The deadline ends a copy whose test never releases it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends on the release, or when the test's folder is gone.
    while (access(release, F_OK) != 0 && access(marker, F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // _exit skips main, atexit handlers and static destructors.
    _exit(0);
  }
} standInProgram;

}  // namespace

StandInBundle::StandInBundle(const std::string& folder)
    : folder_(folder), bundle_(folder + "/Stand.app"), program_(bundle_ + "/Contents/MacOS/Stand") {
  std::filesystem::create_directories(bundle_ + "/Contents/MacOS");
  std::filesystem::create_directories(bundle_ + "/Contents/Resources");
  std::ofstream(bundle_ + "/Contents/Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Stand</string>"
         "<key>CFBundleIdentifier</key><string>com.example.stand</string></dict></plist>";
  // A copy of the running executable carries this same constructor.
  std::filesystem::copy_file("/proc/self/exe", program_);
  chmod(program_.c_str(), 0755);
  // Overwritten on each bundle; the destructor unsets them.
  setenv("MV_STANDIN_MARKER", (folder_ + "/marker").c_str(), 1);
  setenv("MV_STANDIN_RELEASE", (folder_ + "/release").c_str(), 1);
}

StandInBundle::~StandInBundle() {
  // Released before unsetting, so copies still waiting end now rather than at their deadline.
  release();
  unsetenv("MV_STANDIN_MARKER");
  unsetenv("MV_STANDIN_RELEASE");
}

std::vector<std::string> StandInBundle::lines() const {
  std::vector<std::string> result;
  std::ifstream marker(folder_ + "/marker");
  std::string line;
  while (std::getline(marker, line)) result.push_back(line);
  return result;
}

bool StandInBundle::waitForLines(size_t count) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each poll rereads the whole marker file.
  while (lines().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Only the file's existence is checked, never its contents.
void StandInBundle::release() const { std::ofstream(folder_ + "/release") << "go"; }

}  // namespace mirovale::test
