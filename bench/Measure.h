#pragma once
// What the benchmarks share: wall time and peak memory of MiroVale's own work in this process,
// and of the command-line peers run from a small process forked before the benchmark grows, so
// that the peak memory reported for them is theirs and not an inherited share of this process.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace mirovale::bench {

struct Measure {
  double seconds = 0;
  double peakMiB = 0;
  double startMiB = 0;  // resident memory when the work began
  double cpuSeconds = 0;  // user and system time of the work
};

inline double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

// The process's peak resident memory since the last reset, in KiB.
inline long peakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double cpuSeconds(const struct rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class ScriptRunner {
 public:
  ScriptRunner() {
    int toRunner[2], fromRunner[2];
    if (pipe(toRunner) != 0 || pipe(fromRunner) != 0) std::exit(1);
    pid_ = fork();
    if (pid_ == 0) {
      close(toRunner[1]);
      close(fromRunner[0]);
      serve(toRunner[0], fromRunner[1]);
      _exit(0);
    }
    close(toRunner[0]);
    close(fromRunner[1]);
    to_ = toRunner[1];
    from_ = fromRunner[0];
  }
  ~ScriptRunner() {
    close(to_);
    close(from_);
    waitpid(pid_, nullptr, 0);
  }
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // A fixed shell script's time and the largest peak memory of its commands.
  Measure run(const std::string& script) {
    std::uint64_t size = script.size();
    if (write(to_, &size, sizeof size) != sizeof size ||
        write(to_, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
      std::exit(1);
    }
    Measure m;
    int ok = 0;
    if (read(from_, &m, sizeof m) != sizeof m || read(from_, &ok, sizeof ok) != sizeof ok) std::exit(1);
    if (!ok) {
      std::fprintf(stderr, "command line failed:\n%s\n", script.c_str());
      std::exit(1);
    }
    return m;
  }

 private:
  static void serve(int in, int out) {
    std::uint64_t size = 0;
    while (read(in, &size, sizeof size) == sizeof size) {
      std::string script(size, '\0');
      size_t got = 0;
      while (got < size) {
        ssize_t n = read(in, script.data() + got, size - got);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      std::vector<std::string> argv = {"/bin/sh", "-ec", script};
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      auto start = std::chrono::steady_clock::now();
      pid_t pid = 0;
      int status = 1 << 8;
      struct rusage usage {};
      if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, args.data(), environ) == 0) wait4(pid, &status, 0, &usage);
      Measure m;
      m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      m.peakMiB = usage.ru_maxrss / 1024.0;
      m.cpuSeconds = cpuSeconds(usage);
      int ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (write(out, &m, sizeof m) != sizeof m || write(out, &ok, sizeof ok) != sizeof ok) return;
    }
  }

  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
};

template <typename Work>
Measure runOurs(Work work) {
  resetPeak();
  double startMiB = peakKiB() / 1024.0;
  struct rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  if (!work()) {
    std::fprintf(stderr, "MiroVale's own run failed\n");
    std::exit(1);
  }
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  m.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
  m.peakMiB = peakKiB() / 1024.0;
  m.startMiB = startMiB;
  return m;
}

// The median time; the largest peak.
inline Measure median(std::vector<Measure> runs) {
  std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  Measure m = runs[runs.size() / 2];
  for (const auto& r : runs) m.peakMiB = std::max(m.peakMiB, r.peakMiB);
  return m;
}

// A path as one word of a shell script.
inline std::string quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A new folder below TMPDIR (else /tmp).
inline std::string makeScratchFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) std::exit(1);
  return name.data();
}

}  // namespace mirovale::bench
