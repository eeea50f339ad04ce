/*
 * Checks how programs are found and started on Linux desktops. Exec lines of desktop entries
 * become argument vectors with no shell expansion. Applications are looked up by id or by name
 * across the XDG data folders, with user entries first. Workspace commands resolve bundles and
 * PATH programs and refuse relative or odd names. The last test puts a fake xdg-open first on PATH
 * to show how SpawnWorkspace turns the opener's exit into an answer within its patience, and how
 * it logs a failure that comes after that answer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Files.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/SpawnWorkspace.h"
#include "platform/linux/ZenityAlerts.h"
#include "support/EnvScope.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

using Arguments = std::vector<std::string>;

TEST(DesktopApplications, ExecLinesBecomeArgumentVectors) {
  struct Case {
    const char* exec;
    std::optional<Arguments> arguments;
  };
  // Field codes such as %U, %f, %i and %c vanish, and %% leaves one %. Quotes keep spaces and take
  // backslash escapes, while \s splits like a space. Runs of spaces count as one, and an unclosed
  // quote fails the whole line.
  const Case cases[] = {
      {"editor %U", Arguments{"editor"}},
      {"editor --new-window %f", Arguments{"editor", "--new-window"}},
      {"\"/opt/My Apps/run\" -x", Arguments{"/opt/My Apps/run", "-x"}},
      {"run \"a \\\"quoted\\\" \\$HOME \\\\ \\`x\\`\"", Arguments{"run", "a \"quoted\" $HOME \\ `x`"}},
      {"run 100%% --icon=%i%c", Arguments{"run", "100%", "--icon="}},
      {"run a\\sb", Arguments{"run", "a", "b"}},
      {"sh -c \"rm -rf $HOME; x\"", Arguments{"sh", "-c", "rm -rf $HOME; x"}},
      {"run  two   spaces ", Arguments{"run", "two", "spaces"}},
      {"run \"unclosed", std::nullopt},
      {"", Arguments{}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDesktopExec(c.exec), c.arguments) << c.exec;
}

TEST(DesktopApplications, UserEntriesHideSystemOnesAndHiddenOnesDoNotCount) {
  std::string home = test::makeTempFolder();
  auto entry = [](const std::string& path, const std::string& body) {
    std::filesystem::create_directories(parentPath(path));
    std::ofstream(path) << "[Desktop Entry]\n" << body;
  };
  entry(home + "/user/applications/org.example.Edit.desktop", "Type=Application\nName=Edit\nExec=user-edit %F\n");
  entry(home + "/sys/applications/org.example.Edit.desktop", "Type=Application\nName=Edit\nExec=sys-edit\n");
  entry(home + "/sys/applications/gone.desktop", "Type=Application\nHidden=true\nExec=gone\n");
  entry(home + "/sys/applications/link.desktop", "Type=Link\nName=Link\nURL=x\n");
  entry(home + "/sys/applications/view.desktop",
        "Type=Application\nName=Picture Viewer\nExec=viewer\n[Desktop Action New]\nExec=other\n");
  // User entries come from XDG_DATA_HOME and system ones from XDG_DATA_DIRS, so the user's
  // org.example.Edit hides the system entry with the same id.
  setenv("XDG_DATA_HOME", (home + "/user").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home + "/sys").c_str(), 1);
  EXPECT_EQ(desktopApplicationCommand("org.example.Edit"), Arguments{"user-edit"});
  // Names match without regard to case, and the field codes of the matched Exec line are dropped.
  EXPECT_EQ(desktopApplicationCommand("edit"), Arguments{"user-edit"});
  EXPECT_EQ(desktopApplicationCommand("picture viewer"), Arguments{"viewer"});
  // An entry with Hidden=true does not count, and neither does a Link entry nor the Exec of a
  // desktop action section.
  EXPECT_FALSE(desktopApplicationCommand("gone"));
  EXPECT_FALSE(desktopApplicationCommand("Link"));
  // These were set directly, so they must be cleared here for later tests.
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  removeTree(home);
}

TEST(SpawnWorkspace, FindsBundleProgramsAndRefusesTheRest) {
  std::string home = test::makeTempFolder();
  // A bundle's program sits under Contents/MacOS with the bundle's own name.
  std::string program = home + "/Tool.app/Contents/MacOS/Tool";
  std::filesystem::create_directories(parentPath(program));
  std::ofstream(program) << "#!/bin/sh\n";
  chmod(program.c_str(), 0755);
  std::string error;
  // No Info.plist: the program is named after the bundle.
  EXPECT_EQ(SpawnWorkspace::applicationCommand(home + "/Tool.app", &error), Arguments{program});
  ASSERT_TRUE(findOnPath("sh"));
  // A bare name is looked up on PATH and given back as the absolute path found there.
  EXPECT_EQ(SpawnWorkspace::applicationCommand("sh", &error), Arguments{*findOnPath("sh")});
  // Relative paths are refused even where they would name a program from the current folder.
  std::string folder = std::filesystem::current_path();
  // From the root folder, bin/sh and its variants would name a real program, so refusing them
  // shows that relative names are refused as such.
  std::filesystem::current_path("/");
  for (std::string bad : {"", "a; b", "..", "$(x)", "bin/sh", "./bin/sh", "usr/../bin/sh"}) {
    EXPECT_FALSE(SpawnWorkspace::applicationCommand(bad, &error)) << bad;
  }
  // Restores the working folder for the tests that follow.
  std::filesystem::current_path(folder);
  SpawnWorkspace workspace;
  EXPECT_FALSE(workspace.openFile("relative/file", &error));
  // A relative file and a URL that begins with a dash are both refused.
  EXPECT_FALSE(workspace.openURL("--help", &error));
  removeTree(home);
}

TEST(SpawnWorkspace, AnOpenerThatFindsNoApplicationFailsTheOpen) {
  std::string home = test::makeTempFolder();
  std::string file = home + "/guide.pdf";
  std::ofstream(file) << "%PDF";
  mkdir((home + "/bin").c_str(), 0700);
  // Puts the fake xdg-open ahead of the system one for this test only.
  test::EnvScope path("PATH", (home + "/bin:/usr/bin:/bin").c_str());
  // An opener that ends is waited for however slow the machine; one that keeps running (showing
  // the file itself) until the test lets it go is taken as started once the patience ends.
  // Each waiting opener has a release of its own, and also ends once the test's folder is gone,
  // so none outlives the test (holding the output of whoever ran it) whenever it looks.
  int releases = 0;
  // Each call names a new release file; the loop it returns ends when that file appears or when
  // the test folder is removed.
  auto waitForRelease = [&](std::string& release) {
    release = home + "/release" + std::to_string(++releases);
    return "while [ ! -e '" + release + "' ] && [ -d '" + home + "' ]; do sleep 0.05; done";
  };
  std::string release;
  struct Case {
    const char* name;
    std::string script;  // the opener's stand-in
    std::chrono::milliseconds patience;
    bool opened;
    const char* error;
  };
  // A failing exit puts its status, or the signal, into the error. An exit of 0, or an opener
  // still running when the patience ends, counts as opened with no error.
  const Case cases[] = {
      {"no application for the type", "echo 'no method available' >&2; exit 3", std::chrono::seconds(60), false,
       "xdg-open ended with status 3"},
      {"ended by a signal", "kill -9 $$", std::chrono::seconds(60), false, "xdg-open was ended by a signal"},
      {"handed over and ended", "exit 0", std::chrono::seconds(60), true, ""},
      {"still showing the file", waitForRelease(release), std::chrono::milliseconds(300), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string opener = home + "/bin/xdg-open";
    // Unlinking first gives a new file, so an opener still running from an earlier case keeps
    // reading its own script.
    unlink(opener.c_str());
    std::ofstream(opener) << "#!/bin/sh\n" << c.script << "\n";
    chmod(opener.c_str(), 0755);
    SpawnWorkspace workspace(c.patience);
    std::string error;
    EXPECT_EQ(workspace.openFile(file, &error), c.opened);
    EXPECT_EQ(error, c.error);
    if (!c.opened) {
      // With the same failing opener, opening a URL fails too.
      EXPECT_FALSE(workspace.openURL("https://example.org/guide", &error));
    }
  }
  // Lets the last case's opener, which is still waiting, end.
  std::ofstream(release) << "";

  // A failure that comes after the answer is still logged: the opener fails only once the test,
  // holding the answer, lets it.
  test::LogCapture log;
  unlink((home + "/bin/xdg-open").c_str());
  std::ofstream(home + "/bin/xdg-open") << "#!/bin/sh\n" << waitForRelease(release) << "\nexit 3\n";
  chmod((home + "/bin/xdg-open").c_str(), 0755);
  // The opener is still waiting after 100 ms, so openFile answers true before the opener fails.
  SpawnWorkspace workspace(std::chrono::milliseconds(100));
  std::string error;
  EXPECT_TRUE(workspace.openFile(file, &error));
  std::ofstream(release) << "";
  // Polls for the warning for up to 30 seconds, 600 times 50 ms.
  for (int i = 0; i < 600 && log.count('W', "Could not open " + file + ": xdg-open ended with status 3") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The late failure is logged exactly once.
  EXPECT_EQ(log.count('W', "Could not open " + file + ": xdg-open ended with status 3"), 1);
  removeTree(home);
}

}  // namespace
}  // namespace mirovale
