// The shared file operations against what stands where a file is expected: FIFOs, devices,
// folders, links to them; trees deeper than there are descriptors; the user's videos folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/Xml.h"
#include "support/EnvScope.h"
#include "support/Faults.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// Each test gets a new temporary folder. TearDown removes it with removeTree, the same call the
// depth test below puts under a descriptor limit.
class FileReadsTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::makeTempFolder(); }
  void TearDown() override { removeTree(folder); }
  std::string folder;
};

// Four things stand where a file is expected: a FIFO, a link to the zero device, a link to the
// FIFO and a folder. Each one must be refused by every reader and by the copy. A read that opened
// the FIFO would block until a writer came.
TEST_F(FileReadsTest, ReadsTakeRegularFilesOnlyAndNeverWait) {
  test::Fifo fifo(folder + "/fifo");
  ASSERT_TRUE(fifo.made());
  ASSERT_EQ(symlink("/dev/zero", (folder + "/zero link").c_str()), 0);
  ASSERT_EQ(symlink(fifo.path().c_str(), (folder + "/fifo link").c_str()), 0);
  ASSERT_EQ(mkdir((folder + "/folder").c_str(), 0700), 0);
  for (std::string name : {"fifo", "zero link", "fifo link", "folder"}) {
    std::string path = folder + "/" + name;
    std::string error;
    EXPECT_FALSE(readFile(path, &error)) << name;
    EXPECT_EQ(error, "not a regular file") << name;
    // Cleared so the check below sees only the message from openRegularFile, not the one left by
    // readFile.
    error.clear();
    EXPECT_EQ(openRegularFile(path, Links::follow, &error), -1) << name;
    EXPECT_EQ(error, "not a regular file") << name;
    EXPECT_FALSE(XmlDocument::load(path)) << name;
    EXPECT_FALSE(readPropertyListDictionary(path)) << name;
    EXPECT_FALSE(copyRegularFile(path, folder + "/copy", true)) << name;
    // A refused copy must not leave an empty or partial file at the destination.
    EXPECT_FALSE(pathExists(folder + "/copy")) << name;
  }
  // Devices named directly, not through a link, are refused as well.
  for (const char* device : {"/dev/zero", "/dev/null"}) EXPECT_FALSE(readFile(device)) << device;
  // Checked only after every read above has returned.
  EXPECT_FALSE(fifo.fired()) << "a read waited for a writer";
}

TEST_F(FileReadsTest, ReadsAreBounded) {
  std::ofstream(folder + "/big") << std::string(2000, 'x');
  std::string error;
  // The bound is inclusive. A 2000-byte file fails with a limit of 1999 and is read whole with a
  // limit of 2000.
  EXPECT_FALSE(readRegularFile(folder + "/big", 1999, &error));
  EXPECT_EQ(error, "file too large");
  EXPECT_EQ(readRegularFile(folder + "/big", 2000, &error)->size(), 2000u);
}

TEST_F(FileReadsTest, TreesOfAnyDepthAreRemovedWithAFewDescriptors) {
  // 1100 levels, a file on each: more levels than the process may have descriptors below.
  std::string top = folder + "/deep";
  ASSERT_EQ(mkdir(top.c_str(), 0700), 0);
  ASSERT_TRUE(test::makeDeepTree(top, 1100, "file"));
  // The limit is set only after the tree is built, so only removeTree runs under it.
  test::DescriptorLimit limit(8);
  ASSERT_TRUE(limit.set());
  std::string error;
  EXPECT_TRUE(removeTree(top, &error)) << error;
  EXPECT_FALSE(pathExists(top));
}

TEST_F(FileReadsTest, WorkFilesLeftBesideAFolderAreRemovedAndNothingElse) {
  std::string media = folder + "/Temp";
  // Each name is a folder with a file inside, so any removal must be recursive. Only
  // ".Temp-a1b2c3" and ".Temp-x9y8z7.zip" are removed, because each has ".Temp-" and more after
  // it. ".Temp-" has nothing after the dash, ".Tempest" has no dash, and "Temp-a1b2c3" has no
  // leading dot.
  for (std::string name : {"Temp", ".Temp-a1b2c3", ".Temp-x9y8z7.zip", ".Temp-", ".Tempest", "Temp-a1b2c3"}) {
    ASSERT_EQ(mkdir((folder + "/" + name).c_str(), 0700), 0) << name;
    std::ofstream(folder + "/" + name + "/inside") << "x";
  }
  // The pattern for "Temp" is its dotted name, a dash, six X's and then the suffix.
  EXPECT_EQ(lastPathComponent(workFilePattern(media, ".zip")), ".Temp-XXXXXX.zip");
  auto removed = removeWorkFiles(media);
  // The removed entries come back as full paths, in sorted order.
  EXPECT_EQ(removed, (std::vector<std::string>{folder + "/.Temp-a1b2c3", folder + "/.Temp-x9y8z7.zip"}));
  EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{".Temp-", ".Tempest", "Temp", "Temp-a1b2c3"}));
}

TEST_F(FileReadsTest, TheVideosFolderIsTheOneTheUserDirsConfigurationNames) {
  test::EnvScope home("HOME", folder.c_str());
  test::EnvScope config("XDG_CONFIG_HOME", (folder + "/config").c_str());
  ASSERT_EQ(mkdir((folder + "/config").c_str(), 0700), 0);
  std::string dirs = folder + "/config/user-dirs.dirs";
  // With no user-dirs file, the videos folder falls back to $HOME/Videos, and that folder is
  // created.
  EXPECT_EQ(videosFolder(), folder + "/Videos");
  EXPECT_TRUE(isDirectory(folder + "/Videos"));

  // "$HOME" in the value is expanded. The comment line and the other keys are ignored.
  std::ofstream(dirs) << "# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/My Films\"\nXDG_MUSIC_DIR=\"$HOME/M\"\n";
  EXPECT_EQ(videosFolder(), folder + "/My Films");
  // An absolute path is taken as it stands.
  std::ofstream(dirs) << "XDG_VIDEOS_DIR=\"" << folder << "/elsewhere/clips\"\n";
  EXPECT_EQ(videosFolder(), folder + "/elsewhere/clips");
  // A relative path is rejected, and the folder falls back to $HOME/Videos.
  std::ofstream(dirs) << "XDG_VIDEOS_DIR=\"relative/clips\"\n";
  EXPECT_EQ(videosFolder(), folder + "/Videos");

  // A FIFO in its place is not waited for.
  unlink(dirs.c_str());
  // The FIFO takes the configuration file's place and has no writer. The fallback still comes
  // back.
  test::Fifo fifo(dirs);
  EXPECT_EQ(videosFolder(), folder + "/Videos");
  EXPECT_FALSE(fifo.fired());
}

}  // namespace
}  // namespace mirovale
