// scripts/run as a person starts it: the build's progress while it builds, then the demo, each of
// whose steps says what it did. The build is a stand-in (the test's own build is used as it is),
// so that the test builds nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/Files.h"
#include "support/Programs.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"
#include "support/Xvfb.h"

extern char** environ;

namespace mirovale::test {
namespace {

// A stand-in cmake: configuring does nothing; building prints the lines a build prints (the
// progress of each file, the built targets) and, when BUILD_FAILS is set, fails.
constexpr char kCmake[] = R"sh(#!/bin/sh
[ "$1" = --build ] || exit 0
echo "[  5%] Building CXX object helper/CMakeFiles/MiroValeHelper.dir/bridge/Helper.cpp.o"
echo "[ 50%] Linking CXX shared library libMiroValeHelper.so"
echo "[ 50%] Built target MiroValeHelper"
[ -z "$BUILD_FAILS" ] || { echo "Helper.cpp:1: error: expected something" >&2; exit 2; }
echo "[100%] Built target MiroVale"
)sh";

struct ScriptRun {
  int status = -1;
  std::string output;
  std::string errors;
};

class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = makeTempFolder();
    std::string bin = folder + "/bin";
    mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/cmake") << kCmake;
    chmod((bin + "/cmake").c_str(), 0755);
    variables["PATH"] = bin + ":" + std::getenv("PATH");
    variables["MIROVALE_CONFIG_HOME"] = folder + "/config";
  }
  void TearDown() override { removeTree(folder); }

  ScriptRun run(const std::vector<std::string>& arguments = {}) {
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      environment[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    // The run chooses its services as a person's run does.
    environment.erase("MIROVALE_PLATFORM");
    for (const auto& [name, value] : variables) environment[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<std::string> argv = {"/bin/bash", std::string(MV_SOURCE_DIR) + "/scripts/run"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string out = folder + "/out", err = folder + "/err";
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = startProgram(argv, {fd, err, entries});
    close(fd);
    ScriptRun result;
    if (pid > 0 && waitpid(pid, &result.status, 0) == pid && WIFEXITED(result.status)) {
      result.status = WEXITSTATUS(result.status);
    }
    result.output = readFile(out).value_or("");
    result.errors = readFile(err).value_or("");
    return result;
  }

  std::string folder;
  std::map<std::string, std::string> variables;
};

TEST_F(RunScriptTest, AFirstBuildShowsItsProgressAndAFailedOneStopsTheRun) {
  // A build folder of its own, as on a fresh clone, with a program that plays nothing.
  std::string build = folder + "/build";
  std::string program = build + "/MiroVale.app/Contents/MacOS/MiroVale";
  std::filesystem::create_directories(parentPath(program));
  std::ofstream(program) << "#!/bin/sh\ncat >/dev/null\necho @stop\n";
  chmod(program.c_str(), 0755);
  variables["MIROVALE_BUILD_DIR"] = build;
  variables["DISPLAY"] = ":0";  // the stand-in program shows nothing

  ScriptRun built = run({"/dev/null"});
  EXPECT_EQ(built.status, 0) << built.errors;
  EXPECT_NE(built.output.find("== building in " + build + ": the first build takes a few minutes\n"
                              "   [5%] Building helper/bridge/Helper.cpp\n"
                              "   [50%] Linking libMiroValeHelper.so\n"
                              "== built\n"),
            std::string::npos)
      << built.output;
  EXPECT_EQ(built.output.find("Built target"), std::string::npos);
  EXPECT_NE(built.output.find("== playing /dev/null"), std::string::npos);

  variables["BUILD_FAILS"] = "1";
  ScriptRun failed = run({"/dev/null"});
  EXPECT_NE(failed.status, 0);
  EXPECT_NE(failed.errors.find("error: expected something"), std::string::npos) << "the compiler's message is shown";
  EXPECT_EQ(failed.output.find("== playing"), std::string::npos) << failed.output;
}

TEST_F(RunScriptTest, EachStepOfTheDemoSaysWhatItDid) {
  Xvfb server;
  if (!server.available()) GTEST_SKIP() << server.reason();
  PulseServer sound;  // a microphone for the recording
  if (!sound.running()) GTEST_SKIP() << sound.failure();
  variables["DISPLAY"] = server.display();
  variables["PULSE_SERVER"] = sound.server();
  variables["MIROVALE_BUILD_DIR"] = MV_BUILD_DIR;  // built already: the stand-in build leaves it
  ScriptRun demo = run();
  ASSERT_EQ(demo.status, 0) << demo.errors;

  // Every "#echo" of the demo, in order, after the replies of its step.
  std::ifstream script(std::string(MV_SOURCE_DIR) + "/examples/demo.movie");
  std::vector<std::string> said;
  for (std::string line; std::getline(script, line);) {
    if (line.rfind("#echo ", 0) == 0) said.push_back("== " + line.substr(6));
  }
  ASSERT_GE(said.size(), 10u);
  size_t at = 0;
  for (std::string line : said) {
    size_t demoFolder = line.find("${DEMO}");
    if (demoFolder != std::string::npos) line = line.substr(0, demoFolder);  // the run's own folder
    size_t found = demo.output.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << demo.output;
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(demo.output.find("<- Store / StoreData / Refresh\n== two seconds of the screen were recorded"),
            std::string::npos)
      << "a step's replies come before what it says";
  EXPECT_EQ(demo.output.find("(but the log shows"), std::string::npos) << "every step did what it says";
  EXPECT_NE(demo.output.find("== warnings and errors in the log: 0\n"), std::string::npos) << demo.output;
}

}  // namespace
}  // namespace mirovale::test
