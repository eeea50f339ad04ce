#include "support/PulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "support/Programs.h"

extern char** environ;

namespace mirovale::test {

PulseServer::PulseServer(int sampleRate, Tone tone, Spare spare) : sampleRate_(sampleRate), tone_(tone) {
  if (!haveProgram("pulseaudio")) {
    failure_ = "pulseaudio is not installed";
    return;
  }
  char pattern[] = "/tmp/mirovale-pulse-XXXXXX";
  if (!mkdtemp(pattern)) {
    failure_ = "cannot make a runtime folder";
    return;
  }
  folder_ = pattern;
  std::string socket = folder_ + "/native";
  server_ = "unix:" + socket;

  // The daemon gets a home and runtime folder of its own, so it touches no user's settings.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("PULSE_", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + folder_);
  env.push_back("XDG_RUNTIME_DIR=" + folder_);
  env.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
  env.push_back("PULSE_RUNTIME_PATH=" + folder_ + "/runtime");
  env.push_back("PULSE_STATE_PATH=" + folder_ + "/state");
  // Modules may be unloaded after the start (removeSource), but by nobody else than this process:
  // the socket lies in a folder of its own.
  std::vector<std::string> args = {"pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1",
                                   "--disallow-exit", "--use-pid-file=no",
                                   "--log-target=stderr", "--realtime=false", "--high-priority=false",
                                   "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket, "-L",
                                   tone == Tone::Blocks
                                       ? "module-sine-source source_name=tone frequency=440 rate=" + std::to_string(sampleRate)
                                       : "module-pipe-source source_name=tone file=" + folder_ + "/tone format=s16le rate=" +
                                             std::to_string(sampleRate) + " channels=1"};
  if (spare == Spare::nullSink) {
    args.push_back("-L");
    args.push_back("module-null-sink sink_name=spare");
  }
  std::string logFile = folder_ + "/log";
  ProgramOptions options;
  options.standardErrorFile = logFile;
  options.environment = env;
  options.ownProcessGroup = true;  // freeze() stops it
  pid_ = startProgram(args, options);
  if (pid_ < 0) {
    failure_ = "cannot run pulseaudio";
    return;
  }
  // Up to 10 s for the socket to appear and the server to answer.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const char* old = std::getenv("PULSE_SERVER");
  hadServer_ = old != nullptr;
  if (old) oldServer_ = old;
  setenv("PULSE_SERVER", server_.c_str(), 1);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      auto log = readFile(logFile);
      failure_ = "pulseaudio ended at start: " + log.value_or("");
      return;
    }
    struct stat info {};
    if (stat(socket.c_str(), &info) == 0 && runProgram({"pactl", "info"})) {
      if (tone == Tone::Blocks) return;
      // The server made the pipe and reads it; nobody else can write to it in this folder.
      int fd = open((folder_ + "/tone").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) break;
      feeder_ = std::thread([this, fd] { feed(fd); });
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  failure_ = "pulseaudio did not answer";
}

void PulseServer::feed(int fd) {
  // A small pipe: what nobody reads is lost, as a microphone's sound is, instead of piling up.
  fcntl(fd, F_SETPIPE_SZ, 4096);
  // Sample n belongs to the moment start + n / rate of the monotonic clock.
  const auto start = std::chrono::steady_clock::now();
  const double startSeconds = std::chrono::duration<double>(start.time_since_epoch()).count();
  std::int64_t written = 0;
  std::vector<std::int16_t> chunk;
  while (!stopping_) {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto due = static_cast<std::int64_t>(elapsed * sampleRate_);
    chunk.clear();
    for (; written < due; ++written) {
      double at = startSeconds + static_cast<double>(written) / sampleRate_;
      bool sounding = tone_ == Tone::Steady || at - std::floor(at) < 0.5;
      double value = sounding ? 8000 * std::sin(2 * M_PI * 440 * written / sampleRate_) : 0;
      chunk.push_back(static_cast<std::int16_t>(value));
    }
    if (!chunk.empty()) {
      // A full pipe drops the chunk.
      [[maybe_unused]] ssize_t n = write(fd, chunk.data(), chunk.size() * sizeof chunk[0]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(fd);
}

void PulseServer::freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PulseServer::thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

bool PulseServer::removeSource() {
  // Only the server's own sine source: the pipe's feeder would write into a pipe nobody reads.
  if (pid_ <= 0 || tone_ != Tone::Blocks) return false;
  return runProgram({"pactl", "unload-module", "module-sine-source"}).has_value();
}

void PulseServer::killNow() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PulseServer::~PulseServer() {
  stopping_ = true;
  if (feeder_.joinable()) feeder_.join();
  if (pid_ > 0) {
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (hadServer_) {
    setenv("PULSE_SERVER", oldServer_.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  if (!folder_.empty()) removeTree(folder_);
}

}  // namespace mirovale::test
