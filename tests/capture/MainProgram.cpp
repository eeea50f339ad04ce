/*
 * Runs the built program as a child process through posix_spawn, with standard input on a pipe and
 * standard output and error sent to files in the folder. A log file path is passed so the
 * program's later errors can be read as well. send writes lines to the pipe. events reads the
 * whole output file again on each call and rebuilds movie events from its invoke lines, and
 * waitForEvent polls that every 20 ms until a deadline. finish closes the input and waits for the
 * child, killing it once the time is up; the destructor calls it.
 */
#include "MainProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "helper/bridge/Serializer.h"
#include "platform/Files.h"

namespace mirovale::test {

MainProgram::MainProgram(const std::vector<std::string>& environment, const std::string& folder)
    : output_(folder + "/program.out"), errors_(folder + "/program.err"), log_(folder + "/program.log") {
  int pipe[2];
  // On failure pid_ stays -1, so running() answers false. Both ends are close-on-exec; the dup2
  // onto descriptor 0 gives the child a copy without that flag, while the write end stays out of
  // the child, so closing it here ends the child's input.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = MV_APP_DIR "/Contents/MacOS/MiroVale";
  std::vector<char*> argv = {program.data(), nullptr};
  std::vector<std::string> env = environment;
  // The program puts its standard error on this log file once it has started.
  env.push_back("MIROVALE_LOG_FILE=" + log_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // pid_ is set only when the spawn succeeds.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[0]);
  input_ = pipe[1];
}

MainProgram::~MainProgram() {
  // The destructor waits at most 5 seconds before killing the child.
  if (pid_ > 0) finish(5);
  if (input_ >= 0) ::close(input_);
}

void MainProgram::send(const std::string& lines) {
  std::string text = lines + "\n";
  for (size_t done = 0; done < text.size();) {
    // write can take only part of the text, so the loop goes on from where it stopped; an error or
    // a zero write ends it silently.
    ssize_t n = ::write(input_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::vector<SimMovieView::Event> MainProgram::events() const {
  SimMovieView reader;
  std::string text = readFile(output_).value_or("");
  size_t start = 0;
  // Only lines ended by a line break are read; an unfinished last line waits for a later call.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string name;
    CallList arguments;
    std::string error;
    if (!Serializer::readFunction(text.substr(start, end - start), &name, &arguments, &error)) continue;
    // Lines whose first argument is not a string are skipped.
    const std::string* argument = arguments.empty() ? nullptr : std::get_if<std::string>(&arguments[0].value);
    if (argument) reader.invocations.push_back({name, *argument});
  }
  return reader.events();
}

std::optional<SimMovieView::Event> MainProgram::waitForEvent(const std::string& name, int count, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    int seen = 0;
    std::optional<SimMovieView::Event> last;
    for (const auto& event : events()) {
      // Only the count-th match is kept: with count 2 the second match is stored, and later
      // matches leave it alone because seen has already passed 2.
      if (event.name == name && ++seen == count) last = event;
    }
    if (last) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::string MainProgram::errorOutput() const {
  return readFile(errors_).value_or("") + readFile(log_).value_or("");
}

int MainProgram::finish(double seconds) {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  // WNOHANG makes waitpid answer 0 while the child is still running.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  // An exit status is given only for a normal exit; a child ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace mirovale::test
