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
  kill(keyboard.pid(), SIGTERM);
  EXPECT_EQ(keyboard.wait(30), 128 + SIGTERM);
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
  main.write("keyboard\n#wait 0.5\nquit\n");
  EXPECT_EQ(main.wait(60), 0) << main.errors();
  EXPECT_TRUE(waitFor([&] { return commandLine(started[0]).empty(); }, 30)) << "the keyboard ended with the main program";
  std::string log = readFile(folder + "/keyboard.log").value_or("");
  EXPECT_NE(log.find("Plug-in " + resources + "/Flash Player.plugin"), std::string::npos) << log;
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

TEST_F(KeyboardProgramTest, ALanguageChangeRestartsItWithTheSameOptionsInTheNewLanguage) {
  std::string resources = copyKeyboardBundle(folder);
  std::string program = resources + "/MiroValeKeyboard.app/Contents/MacOS/MiroValeKeyboard";
  std::string data = folder + "/data";
  mkdir(data.c_str(), 0700);
  std::vector<std::string> options = {"-settings", data, "-restart", resources + "/Restart"};
  RunningProgram keyboard(options, environment(), folder, RunningProgram::Base::inherited, program);
  ASSERT_TRUE(keyboard.waitForOutput("@loadMovie", 60)) << keyboard.errors();
  keyboard.write("language de\n");
  // The restart tool ends this keyboard and starts a new one with the same options.
  EXPECT_EQ(keyboard.wait(60), 128 + SIGTERM);
  EXPECT_EQ(fileText(data + "/kbSettings.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bramtel><langRef><xml>de</xml></langRef></bramtel>\n");
  std::vector<pid_t> again;
  ASSERT_TRUE(waitFor([&] { return !(again = processesOf(program)).empty(); }, 30));
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), options.begin(), options.end());
  EXPECT_EQ(commandLine(again[0]), expected);
  for (pid_t pid : again) kill(pid, SIGTERM);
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
