// The log file: taken only when it is safe, put in place of standard error, and closed into
// /dev/null.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "app/Controller.h"
#include "app/LogFile.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace mirovale::test {
namespace {

// SetUp saves a copy of standard error and TearDown puts it back, because LogFile::open replaces
// descriptor 2 and each test must leave it as it found it.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = makeTempFolder();
    saved = dup(STDERR_FILENO);
  }
  void TearDown() override {
    dup2(saved, STDERR_FILENO);
    close(saved);
    removeTree(folder);
  }
  // Flushing at once puts the bytes in the file before the test reads it.
  static void writeToStandardError(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
  }
  std::string folder;
  int saved = -1;
};

TEST_F(LogFileTest, StandardErrorLandsInAPrivateFileUntilClosed) {
  std::string path = folder + "/mirovale.log";
  std::string old = "older start's lines";
  // An older file with other content and mode 0644: opening must empty it and narrow its mode to
  // 0600.
  ASSERT_TRUE(writeFileAtomically(path, old));
  chmod(path.c_str(), 0644);

  std::string error;
  auto file = LogFile::open(path, &error);
  ASSERT_TRUE(file) << error;
  writeToStandardError("first line\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(path), "first line\n");

  // Closing twice must be harmless, and after the close, writes to standard error no longer reach
  // the file.
  file->close();
  file->close();
  writeToStandardError("after the close\n");
  EXPECT_EQ(readFile(path), "first line\n");
  EXPECT_FALSE(file->isOpen());
}

TEST_F(LogFileTest, NewFileIsReadableByTheUserAlone) {
  // With umask 022 a plain create would give 0644, yet the file still comes out as 0600.
  umask(022);
  std::string path = folder + "/new.log";
  auto file = LogFile::open(path, nullptr);
  ASSERT_TRUE(file);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, RefusesWhatIsNotAPlainFileOfThisUser) {
  std::string target = folder + "/target";
  ASSERT_TRUE(writeFileAtomically(target, "precious"));
  std::string link = folder + "/link.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = folder + "/fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string hard = folder + "/hard.log";
  ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
  mkdir((folder + "/dir.log").c_str(), 0700);

  // Every name is refused with some error text, and the link and the second hard link must give
  // these exact reasons. The FIFO must be refused without open blocking on it.
  const std::pair<std::string, const char*> cases[] = {
      {link, "the name is a link"},
      {fifo, nullptr},  // never waited for: refused at once
      {hard, "the file has other names"},
      {folder + "/dir.log", nullptr},
      {folder + "/missing/x.log", nullptr},
  };
  for (const auto& [path, reason] : cases) {
    std::string error;
    EXPECT_FALSE(LogFile::open(path, &error)) << path;
    if (reason) {
      EXPECT_EQ(error, reason) << path;
    }
    EXPECT_FALSE(error.empty()) << path;
  }
  // The target was not written through either the symlink or the hard link.
  EXPECT_EQ(readFile(target), "precious");
  // Standard error was left alone.
  struct stat now, before;
  fstat(STDERR_FILENO, &now);
  fstat(saved, &before);
  // The same inode for descriptor 2 and the saved copy shows that a refusal leaves standard error
  // unchanged.
  EXPECT_EQ(now.st_ino, before.st_ino);
}

TEST_F(LogFileTest, RefusesAFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  std::string path = folder + "/other.log";
  ASSERT_TRUE(writeFileAtomically(path, "theirs"));
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(LogFile::open(path, &error));
  EXPECT_EQ(error, "owned by another user");
  // The refused file keeps its content.
  EXPECT_EQ(readFile(path), "theirs");
}

TEST(LogFileName, StartTimeInHoursMinutesSeconds) {
  // tm_year counts from 1900 and tm_mon from 0, and tm_isdst -1 lets mktime decide daylight
  // saving. Only the time of day, zero-padded and separated by dots, goes into the name.
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 9;
  local.tm_min = 4;
  local.tm_sec = 3;
  local.tm_isdst = -1;
  EXPECT_EQ(Controller::logFileName(std::mktime(&local)), "/tmp/mirovale_09.04.03.log");
}

}  // namespace
}  // namespace mirovale::test
