// The keyboard program as it is started: on its own with its movie on standard input and output,
// by the main program's "keyboard" event, and again by the restart tool after a language change.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "KeyboardFixture.h"
#include "support/RunningProgram.h"

namespace mirovale::test {
namespace {

namespace fs = std::filesystem;
using Environment = RunningProgram::Environment;

// The arguments of a running process; empty once it has ended.
std::vector<std::string> commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// The processes of this user that run the program, other than the ones given.
std::vector<pid_t> processesOf(const std::string& program) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program) found.push_back(std::stoi(name));
  }
  return found;
}

class KeyboardProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = makeTempFolder(); }
  void TearDown() override { removeTree(folder); }

  // A desktop without a display: the simulated panel, real child processes.
  Environment environment() {
    return {{"XDG_CONFIG_HOME", folder + "/config"},
            {"MIROVALE_PLATFORM", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"MIROVALE_KEYBOARD_LOG_FILE", folder + "/keyboard.log"},
            {"ASAN_OPTIONS", "detect_leaks=1"}};
  }

  std::string folder;
};

TEST_F(KeyboardProgramTest, StartedWithoutOptionsItPlaysItsMovieInEnglishUntilClosed) {
  for (const char* close : {"closekeyboard", "CloseKeyboard", "CLOSEKEYBOARD"}) {
    RunningProgram keyboard({}, environment(), folder, RunningProgram::Base::inherited, keyboardProgramPath());
    ASSERT_TRUE(keyboard.waitForOutput("@loadMovie", 60)) << keyboard.errors();
    std::string output = keyboard.output();
    EXPECT_NE(output.find("@startupVariables lang=en\n"), std::string::npos) << output;
    EXPECT_NE(output.find("keyboardC.swf"), std::string::npos);
    // "language" and "restart" without options store and restart nothing; the program runs on.
    keyboard.write("language de\nrestart\n#wait 0.3\n");
    keyboard.write(std::string(close) + "\n");
    EXPECT_EQ(keyboard.wait(30), 0) << close << "\n" << keyboard.errors();
    EXPECT_FALSE(pathExists(folder + "/config/Bramtel/Bramtel/MiroVale/kbSettings.xml"));
    std::string log = readFile(folder + "/keyboard.log").value_or("");
    EXPECT_NE(log.find("<I>: checkForPlugin"), std::string::npos) << log;
  }
}

TEST_F(KeyboardProgramTest, TheEndOfItsInputDoesNotEndIt) {
  RunningProgram keyboard({}, environment(), folder, RunningProgram::Base::inherited, keyboardProgramPath());
  ASSERT_TRUE(keyboard.waitForOutput("@loadMovie", 60)) << keyboard.errors();
  keyboard.closeInput();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(kill(keyboard.pid(), 0), 0) << "still running";
  // The main program's quit ends it as "closekeyboard" does.
  kill(keyboard.pid(), SIGTERM);
  EXPECT_EQ(keyboard.wait(30), 0);
  std::string log = readFile(folder + "/keyboard.log").value_or("");
  EXPECT_NE(log.find("Ending: received SIGTERM"), std::string::npos) << log;
}

// The main program's "quit" may come while the keyboard it has just started is still starting,
// before the keyboard's loop runs: the keyboard ends all the same.
TEST_F(KeyboardProgramTest, AQuitWhileTheKeyboardIsStartingEndsIt) {
  auto ours = [&] {
    std::vector<pid_t> found;
    for (pid_t pid : processesOf(keyboardProgramPath())) {
      auto line = commandLine(pid);
      if (line.size() > 2 && line[2].rfind(folder, 0) == 0) found.push_back(pid);
    }
    return found;
  };
  for (const char* wait : {"0", "0.05", "0.2"}) {
    RunningProgram main({}, environment(), folder);
    ASSERT_TRUE(main.waitForOutput("@loadMovie", 60)) << main.errors();
    main.write(std::string("keyboard\n#wait ") + wait + "\nquit\n");
    EXPECT_EQ(main.wait(60), 0) << main.errors();
    EXPECT_TRUE(waitFor([&] { return ours().empty(); }, 10)) << "quit " << wait << " s after the start";
    for (pid_t pid : ours()) kill(pid, SIGKILL);
  }
}

TEST_F(KeyboardProgramTest, TheMainProgramsKeyboardEventStartsItWithBothOptionsAndQuitEndsIt) {
  Environment env = environment();
  RunningProgram main({}, env, folder);
  ASSERT_TRUE(main.waitForOutput("@loadMovie", 60)) << main.errors();
  main.write("keyboard\n");
  std::vector<pid_t> started;
  ASSERT_TRUE(waitFor(
      [&] {
        started.clear();
        for (pid_t pid : processesOf(keyboardProgramPath()))
          if (commandLine(pid).size() > 1 && commandLine(pid)[2].rfind(folder, 0) == 0) started.push_back(pid);
        return !started.empty();
      },
      30))
      << main.log();
  ASSERT_EQ(started.size(), 1u);
  std::string resources = std::string(MV_APP_DIR) + "/Contents/Resources";
  EXPECT_EQ(commandLine(started[0]),
            (std::vector<std::string>{keyboardProgramPath(), "-settings", folder + "/config/Bramtel/Bramtel/MiroVale",
                                      "-restart", resources + "/Restart"}));
  std::error_code error;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(started[0]) + "/cwd", error), resources);

  // A second "keyboard" while it runs starts none.
  std::string plugin = "Plug-in " + resources + "/Flash Player.plugin";
  EXPECT_TRUE(waitFor([&] { return readFile(folder + "/keyboard.log").value_or("").find(plugin) != std::string::npos; }, 30));
  main.write("keyboard\n#wait 0.5\nquit\n");
  EXPECT_EQ(main.wait(60), 0) << main.errors();
  EXPECT_TRUE(waitFor([&] { return commandLine(started[0]).empty(); }, 30)) << "the keyboard ended with the main program";
}

// A copy of the bundle's resources, so that the restart tool finds only this test's keyboard.
std::string copyKeyboardBundle(const std::string& folder) {
  fs::path built = std::string(MV_APP_DIR) + "/Contents/Resources";
  fs::path resources = folder + "/MiroVale.app/Contents/Resources";
  fs::create_directories(resources);
  fs::copy(built / "MiroValeKeyboard.app", resources / "MiroValeKeyboard.app", fs::copy_options::recursive);
  fs::copy(built / "Flash Player.plugin", resources / "Flash Player.plugin", fs::copy_options::recursive);
  fs::copy_file(built / "keyboardC.swf", resources / "keyboardC.swf");
  fs::copy_file(built / "Restart", resources / "Restart");
  return resources.string();
}

// The value of a variable in the environment a process was started with.
std::optional<std::string> environmentValue(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, name.size() + 1, name + "=") == 0) return text.substr(start + name.size() + 1, end - start - name.size() - 1);
    start = end + 1;
  }
  return std::nullopt;
}

// Two keyboards run (two users' sessions may share a machine; a teacher may start one by hand).
// The first changes its language: the restart tool ends only that one and brings it back with its
// own options and in its own lineage (so that the main program that started it still finds it);
// the second runs on untouched.
TEST_F(KeyboardProgramTest, ARestartEndsOnlyTheKeyboardThatAskedAndBringsItBackAsItRan) {
  std::string resources = copyKeyboardBundle(folder);
  std::string program = resources + "/MiroValeKeyboard.app/Contents/MacOS/MiroValeKeyboard";
  std::string first = folder + "/first", second = folder + "/second";
  mkdir(first.c_str(), 0700);
  mkdir(second.c_str(), 0700);
  std::vector<std::string> firstOptions = {"-settings", first, "-restart", resources + "/Restart"};
  Environment env = environment();
  env["MIROVALE_LINEAGE"] = "started-by-the-test";
  RunningProgram keyboard(firstOptions, env, folder, RunningProgram::Base::inherited, program);
  env["MIROVALE_LINEAGE"] = std::nullopt;
  env["MIROVALE_KEYBOARD_LOG_FILE"] = folder + "/other.log";
  RunningProgram other({"-settings", second, "-restart", resources + "/Restart"}, env, folder,
                       RunningProgram::Base::inherited, program);
  ASSERT_TRUE(keyboard.waitForOutput("@loadMovie", 60)) << keyboard.errors();
  ASSERT_TRUE(other.waitForOutput("@loadMovie", 60)) << other.errors();

  keyboard.write("language de\n");
  EXPECT_EQ(keyboard.wait(60), 0) << "ended by the restart tool, in order";
  EXPECT_EQ(fileText(first + "/kbSettings.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bramtel><langRef><xml>de</xml></langRef></bramtel>\n");
  pid_t again = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        // A program in the middle of its start shows its path before its arguments.
        for (pid_t pid : processesOf(program))
          if (pid != other.pid() && pid != keyboard.pid() && !commandLine(pid).empty()) again = pid;
        return again != 0;
      },
      30));
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), firstOptions.begin(), firstOptions.end());
  EXPECT_EQ(commandLine(again), expected);
  EXPECT_EQ(environmentValue(again, "MIROVALE_LINEAGE"), "started-by-the-test");
  EXPECT_EQ(kill(other.pid(), 0), 0) << "the other keyboard runs on";
  EXPECT_EQ(processesOf(program).size(), 2u);

  kill(again, SIGTERM);
  other.write("closekeyboard\n");
  EXPECT_EQ(other.wait(30), 0);
  EXPECT_TRUE(waitFor([&] { return processesOf(program).empty(); }, 30));
}

TEST_F(KeyboardProgramTest, ARestartToolThatCannotStartAnswersNoAndTheKeyboardRunsOn) {
  RunningProgram keyboard({"-restart", folder + "/no such tool"}, environment(), folder,
                          RunningProgram::Base::inherited, keyboardProgramPath());
  ASSERT_TRUE(keyboard.waitForOutput("@loadMovie", 60)) << keyboard.errors();
  keyboard.write("restart\nclosekeyboard\n");
  EXPECT_EQ(keyboard.wait(30), 0);
  std::string log = readFile(folder + "/keyboard.log").value_or("");
  EXPECT_NE(log.find("<W>: restart"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to start the restart tool " + folder + "/no such tool"), std::string::npos) << log;
}

}  // namespace
}  // namespace mirovale::test
