/*
 * Runs the openssl program as a separate process to encrypt or decrypt a string with DES-CBC, as
 * the reference for the cipher tests. find looks for the program on PATH. desCbc writes the input
 * to a file in a fresh temporary folder, starts the program with an argument vector and no shell,
 * sends its standard error to a file in that folder, and waits for it. Once the process has exited
 * with status 0, desCbc reads back its output file. The folder and all its files are removed when
 * desCbc returns.
 */
#include "OpensslEnc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace mirovale::test {
namespace {

std::string readFile(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private folder for the command's files, removed with its contents.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mv-openssl-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder with owner-only access. On
    // failure path_ stays empty, which desCbc checks and the destructor skips.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing out of a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::optional<std::string> OpensslEnc::find() {
  const char* path = getenv("PATH");
  // An unset PATH falls back to /usr/bin and /bin; empty entries are skipped rather than taken as
  // the current folder.
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / "openssl";
    // The first executable candidate wins, in PATH order.
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

std::optional<std::string> OpensslEnc::desCbc(const std::string& program, std::string_view keyHex,
                                              std::string_view ivHex, std::string_view input,
                                              const std::vector<std::string>& options,
                                              std::string* errors) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    // errors is written only on failure, and only when it is not null.
    if (errors != nullptr) *errors = why;
    return std::nullopt;
  };
  ScratchFolder scratch;
  if (scratch.path().empty()) return fail("no scratch folder");
  const auto inPath = scratch.path() / "in";
  const auto outPath = scratch.path() / "out";
  const auto errPath = scratch.path() / "err";
  {
    std::ofstream in(inPath, std::ios::binary);
    in.write(input.data(), static_cast<std::streamsize>(input.size()));
    // The stream closes at the end of the block, before openssl starts, so the input is on disk by
    // then.
    if (!in) return fail("cannot write the input file");
  }

  std::vector<std::string> args = {program, "enc", "-des-cbc", "-provider", "legacy", "-provider",
                                   "default", "-K", std::string(keyHex), "-iv", std::string(ivHex),
                                   "-a", "-A"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-in", inPath.string(), "-out", outPath.string()});
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay alive until posix_spawn has
  // returned.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No input and discarded standard output: only the out file carries the result. Standard error
  // goes to err, created with mode 0600.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawn takes program as a path and does not search PATH, so program must be a full path
  // such as find returns.
  int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) return fail("cannot start " + program);

  int status = 0;
  // Waits again when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("waitpid failed");
  }
  // Death by a signal or a non-zero exit both count as failure; the message is whatever openssl
  // wrote to standard error.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(readFile(errPath));
  return readFile(outPath);
}

}  // namespace mirovale::test
