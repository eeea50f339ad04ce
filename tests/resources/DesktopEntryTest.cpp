// The desktop entry and the file types the build writes, so that file managers open lessons and
// recordings with MiroVale.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/Spawn.h"
#include "support/RunningProgram.h"
#include "support/TempFolder.h"

namespace mirovale::test {
namespace {

// The generated desktop entry and MIME package are read from the build folder's share tree, not
// from an installed location.
const std::string kShare = std::string(MV_BUILD_DIR) + "/share";

TEST(DesktopEntry, StartsTheBundlesProgramWithTheFiles) {
  std::string entry = kShare + "/applications/com.bramtel.mirovale.desktop";
  auto text = readFile(entry);
  ASSERT_TRUE(text) << entry;
  std::string execLine, mimeLine;
  // Searching with the leading newline matches only a key named exactly Exec at the start of a
  // line, not one that merely ends in Exec.
  size_t at = text->find("\nExec=");
  ASSERT_NE(at, std::string::npos);
  // The value starts six characters past the match, just after "\nExec=", and runs to the next
  // newline: with the match at 40, it starts at 46.
  execLine = text->substr(at + 6, text->find('\n', at + 1) - at - 6);
  // The parsed command must be the bundle's program alone, while the %F is checked in the raw line
  // below.
  EXPECT_EQ(parseDesktopExec(execLine), std::vector<std::string>{programPath()});
  // %F hands the opened files to the program as separate arguments.
  EXPECT_NE(execLine.find(" %F"), std::string::npos);
  EXPECT_NE(text->find("\nMimeType=application/x-mirovale-lesson;video/x-mirovale-recording;\n"), std::string::npos);

  auto validate = findOnPath("desktop-file-validate");
  // The validator is optional, so skipping here still leaves the content checks above in force.
  if (!validate) GTEST_SKIP() << "desktop-file-validate is not installed";
  std::string output;
  EXPECT_EQ(runProgram({*validate, entry}, &output), 0) << output;
}

TEST(DesktopEntry, LessonsAndRecordingsHaveTheirFileTypes) {
  auto update = findOnPath("update-mime-database");
  if (!update) GTEST_SKIP() << "update-mime-database is not installed";
  std::string folder = makeTempFolder();
  std::string mime = folder + "/mime";
  // A private MIME tree lets update-mime-database write its globs2 file there instead of in a
  // shared database.
  mkdir(mime.c_str(), 0700);
  mkdir((mime + "/packages").c_str(), 0700);
  ASSERT_TRUE(copyRegularFile(kShare + "/mime/packages/com.bramtel.mirovale.xml", mime + "/packages/mirovale.xml", true));
  ASSERT_EQ(runProgram({*update, mime}), 0);
  auto globs = readFile(mime + "/globs2");
  ASSERT_TRUE(globs);
  EXPECT_NE(globs->find("application/x-mirovale-lesson:*.mrz"), std::string::npos) << *globs;
  EXPECT_NE(globs->find("video/x-mirovale-recording:*.bxv"), std::string::npos) << *globs;
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale::test
