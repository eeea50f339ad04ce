#pragma once
// A stand-in application for tests that start programs: an application bundle whose program
// is a copy of this test program. Run with MV_STANDIN_MARKER set, the copy appends one line to
// that file (its process id and arguments), waits until the file named by MV_STANDIN_RELEASE
// exists and ends, before any test runs (StandIn.cpp).

#include <string>
#include <vector>

namespace mirovale::test {

class StandInBundle {
 public:
  // Lays out folder/Stand.app with the program Contents/MacOS/Stand; the marker and release
  // files are folder/marker and folder/release. Sets the environment the copies read.
  explicit StandInBundle(const std::string& folder);
  ~StandInBundle();

  const std::string& bundlePath() const { return bundle_; }
  const std::string& programPath() const { return program_; }

  // The lines the copies wrote so far: "<pid> <arguments...>".
  std::vector<std::string> lines() const;
  // Waits (at most 20 s) until the copies wrote that many lines; answers whether they did.
  bool waitForLines(size_t count) const;
  // Lets every copy end, those running and those still to come.
  void release() const;

 private:
  std::string folder_;
  std::string bundle_;
  std::string program_;
};

}  // namespace mirovale::test
