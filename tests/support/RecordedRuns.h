#pragma once
// Stand-in programs that record how they were started, for tests of what starts programs: each
// run writes its arguments (after its working folder, when asked), each ended by a NUL, to a file
// of its own that appears whole. The records and the stand-ins live in a fresh folder that goes
// with the object.

#include <cstddef>
#include <string>
#include <vector>

namespace mirovale::test {

class RecordedRuns {
 public:
  RecordedRuns();
  ~RecordedRuns();
  RecordedRuns(const RecordedRuns&) = delete;
  RecordedRuns& operator=(const RecordedRuns&) = delete;

  // The folder, for the stand-ins and whatever else a test puts beside them.
  const std::string& folder() const { return folder_; }
  // Writes an executable stand-in at the path (its folder made when missing). After recording,
  // it runs `then`, shell lines in which $$ is its process id.
  void writeStandIn(const std::string& path, bool recordFolder = false, const std::string& then = "") const;
  // The records, oldest name first, once `count` runs have written theirs; with none expected,
  // those written within a short time. Each record is handed out once.
  std::vector<std::vector<std::string>> take(std::size_t count) const;

 private:
  std::string folder_;
};

}  // namespace mirovale::test
