/*
 * RunningProgram spawns a program by path. Its standard input comes from a pipe the object writes
 * to, its standard output goes to a file or to a pipe, and its standard error goes to a file. The
 * environment is the inherited one or an empty one, with the given changes applied and
 * MIROVALE_LOG_FILE pointed at a per-object log unless the caller set it. wait polls for exit and
 * kills the program once the time runs out. The output, errors and log readers reread their files
 * on each call, and waitForOutput and waitForLog poll them for a text. The destructor closes both
 * pipes and then waits up to 10 s.
 */
#include "support/RunningProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/Files.h"

extern char** environ;

namespace mirovale::test {

namespace {

// Each change replaces the inherited entry of that name; a change without a value only removes it.
// For example, {HOME: none, A: "1"} over an inherited environment drops HOME and adds "A=1".
std::vector<std::string> environmentWith(const RunningProgram::Environment& changes, RunningProgram::Base base) {
  std::vector<std::string> out;
  // With any base other than inherited, the loop starts at nullptr and copies nothing.
  for (char** entry = base == RunningProgram::Base::inherited ? environ : nullptr; entry && *entry; ++entry) {
    std::string text = *entry;
    // An entry with no '=' is taken whole as its name.
    std::string name = text.substr(0, text.find('='));
    if (!changes.count(name)) out.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// The pointers point into texts, so texts must stay alive and unresized until the spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string programPath() { return std::string(MV_APP_DIR) + "/Contents/MacOS/MiroVale"; }

std::string keyboardProgramPath() {
  return std::string(MV_APP_DIR) + "/Contents/Resources/MiroValeKeyboard.app/Contents/MacOS/MiroValeKeyboard";
}

// Suffixing each path with the object's address keeps the files of objects that live at the same
// time apart in one folder.
RunningProgram::RunningProgram(const std::vector<std::string>& arguments, const Environment& environment,
                               const std::string& folder, Base base, const std::string& program, Output output)
    : outputPath_(folder + "/stdout-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))),
      errorPath_(folder + "/stderr-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))),
      logPath_(folder + "/log-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  int outputFds[2] = {-1, -1};
  if (output == Output::pipe && pipe2(outputFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads the pipe as its standard input; the O_CLOEXEC originals close in it at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  if (output == Output::pipe) {
    posix_spawn_file_actions_adddup2(&actions, outputFds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto changes = environment;
  // The program puts its standard error on this log file once it has started.
  if (!changes.count("MIROVALE_LOG_FILE")) changes["MIROVALE_LOG_FILE"] = logPath_;
  auto env = environmentWith(changes, base);
  auto argp = pointers(argv);
  auto envp = pointers(env);
  // posix_spawn does no PATH search, so program must be a path to the file.
  if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Only the write end stays in the parent, as input_.
  close(fds[0]);
  input_ = fds[1];
  if (output == Output::pipe) {
    // The parent drops its copy of the write end so that reads of output_ end once the child
    // closes its side.
    close(outputFds[1]);
    output_ = outputFds[0];
  }
}

RunningProgram::~RunningProgram() {
  // Closing input first gives a program that reads its standard input to the end the chance to
  // exit before the wait.
  closeInput();
  closeOutput();
  if (pid_ > 0 && !status_) wait(10);
}

void RunningProgram::write(const std::string& text) {
  if (input_ < 0) return;
  // A program that has ended must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(input_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void RunningProgram::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void RunningProgram::closeOutput() {
  if (output_ >= 0) close(output_);
  output_ = -1;
}

std::optional<int> RunningProgram::wait(double seconds) {
  // Once a status is known it is returned at once, without polling again.
  if (status_ || pid_ <= 0) return status_;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A program killed by a signal gets 128 plus the signal number, for example 137 for SIGKILL
      // (9).
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      // After a timeout this call returns nothing, but later calls return this -1.
      status_ = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

bool waitForText(const std::function<std::string()>& read, const std::string& text, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The text is read at least once and then every 20 ms until the deadline.
  while (read().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

bool RunningProgram::waitForOutput(const std::string& text, double seconds) const {
  return waitForText([this] { return output(); }, text, seconds);
}

bool RunningProgram::waitForLog(const std::string& text, double seconds) const {
  return waitForText([this] { return log(); }, text, seconds);
}

// With Output::pipe no output file is made, so this is empty and outputSize gives 0.
std::string RunningProgram::output() const { return readFile(outputPath_).value_or(""); }
std::size_t RunningProgram::outputSize() const {
  struct stat info {};
  return stat(outputPath_.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

std::string RunningProgram::errors() const { return readFile(errorPath_).value_or(""); }

std::string RunningProgram::log() const { return readFile(logPath_).value_or(""); }

}  // namespace mirovale::test
