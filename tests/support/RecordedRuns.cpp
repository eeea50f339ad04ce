#include "support/RecordedRuns.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Files.h"
#include "support/TempFolder.h"

namespace mirovale::test {

namespace {

// Runs expected are waited for this long; a stand-in that has not recorded by then did not run.
constexpr auto kRunTimeout = std::chrono::seconds(10);
// With none expected: long enough for a program started by mistake to record its run.
constexpr auto kQuietTime = std::chrono::milliseconds(300);

}  // namespace

RecordedRuns::RecordedRuns() : folder_(makeTempFolder()) { std::filesystem::create_directories(folder_ + "/runs"); }

RecordedRuns::~RecordedRuns() { removeTree(folder_); }

void RecordedRuns::writeStandIn(const std::string& path, bool recordFolder, const std::string& then) const {
  std::filesystem::create_directories(parentPath(path));
  // The record is written to "<pid>.tmp" and then renamed to "<pid>.run" in the same folder. take
  // only collects ".run" names, so it never reads a half-written record. With recordFolder, the
  // physical working folder (pwd -P) comes before the arguments, and every field ends with a NUL.
  std::ofstream(path) << "#!/bin/sh\nout='" << folder_ << "/runs/'$$\n{\n"
                      << (recordFolder ? "  printf '%s\\0' \"$(pwd -P)\"\n" : "")
                      << "  for a in \"$@\"; do printf '%s\\0' \"$a\"; done\n} > \"$out.tmp\"\n"
                      << "mv \"$out.tmp\" \"$out.run\"\n"
                      << then;
  chmod(path.c_str(), 0755);
}

std::vector<std::vector<std::string>> RecordedRuns::take(std::size_t count) const {
  // With count 0 the loop always runs to the short quiet deadline, since only the deadline can end
  // it.
  auto deadline = std::chrono::steady_clock::now() + (count == 0 ? std::chrono::milliseconds(kQuietTime) : kRunTimeout);
  std::vector<std::string> files;
  while (true) {
    files.clear();
    for (const auto& name : folderEntries(folder_ + "/runs"))
      if (name.ends_with(".run")) files.push_back(folder_ + "/runs/" + name);
    // Once count is reached, every record present is taken, which may be more than count. At the
    // deadline, fewer may be returned.
    if ((count > 0 && files.size() >= count) || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::vector<std::string>> runs;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> record;
    // getline with a NUL delimiter does not yield an empty field after the trailing NUL, but an
    // empty argument still gives an empty string.
    for (std::string a; std::getline(in, a, '\0');) record.push_back(a);
    runs.push_back(record);
    // Deleting the file is what makes each record come out of take only once.
    std::filesystem::remove(file);
  }
  return runs;
}

}  // namespace mirovale::test
