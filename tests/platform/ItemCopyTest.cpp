// Copying items to a fixed name: the whole item or nothing appears there, nothing is followed,
// and a failure says which item failed and why.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/Files.h"
#include "platform/ItemCopy.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// Each test works in a fresh temporary folder holding an empty source folder and an empty target
// folder named Add-Ins; TearDown removes the whole tree, so links and FIFOs made by one test never
// reach the next.
class ItemCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::makeTempFolder();
    source = folder + "/source";
    target = folder + "/Add-Ins";
    // ASSERT inside SetUp stops the test before its body runs if either folder cannot be made.
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  }
  void TearDown() override { removeTree(folder); }
  std::string folder, source, target;
};

TEST_F(ItemCopyTest, FilesFoldersAndLinksAreCopiedAsTheyAre) {
  ASSERT_TRUE(writeFileAtomically(source + "/MiroVale.xlam", "add-in"));
  // A mode other than the usual one is set so the later check shows that the permission bits
  // travel with the copy; the mask of 0777 leaves the file-type bits out of the comparison.
  chmod((source + "/MiroVale.xlam").c_str(), 0640);
  std::string error;
  ASSERT_TRUE(copyItem(source + "/MiroVale.xlam", target + "/MiroVale.xlam", &error)) << error;
  EXPECT_EQ(readFile(target + "/MiroVale.xlam"), "add-in");
  struct stat st;
  ASSERT_EQ(stat((target + "/MiroVale.xlam").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A bundle: its link is copied as a link, not as the file it names.
  std::string bundle = source + "/Bundle";
  ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((bundle + "/Contents").c_str(), 0755), 0);
  ASSERT_TRUE(writeFileAtomically(bundle + "/Contents/code", "macro"));
  // The link names a real file outside the temporary folder; a copy that followed it would hold
  // that file's text, while isSymbolicLink below shows the link itself was copied.
  ASSERT_EQ(symlink("/etc/passwd", (bundle + "/Contents/link").c_str()), 0);
  ASSERT_TRUE(copyItem(bundle, target + "/Bundle", &error)) << error;
  EXPECT_EQ(readFile(target + "/Bundle/Contents/code"), "macro");
  EXPECT_TRUE(isSymbolicLink(target + "/Bundle/Contents/link"));
  // Exactly these two entries must remain, so a temporary name left behind by either copy makes
  // the comparison fail.
  EXPECT_EQ(folderEntries(target), (std::vector<std::string>{"Bundle", "MiroVale.xlam"}))
      << "no temporary name is left";
}

// Each case: what stands in the way, and what the failure must name. Nothing outside changes.
TEST_F(ItemCopyTest, HostileOrMissingPlacesFailClearlyAndChangeNothing) {
  ASSERT_TRUE(writeFileAtomically(source + "/MiroVale.xlam", "add-in"));
  std::string victim = folder + "/victim";
  ASSERT_TRUE(writeFileAtomically(victim, "keep"));
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string from, to;
    std::string failure;  // the error's whole text
  };
  std::string xlam = source + "/MiroVale.xlam";
  std::string added = target + "/MiroVale.xlam";
  std::string deep = folder + "/Office/Add-Ins/MiroVale.xlam";
  // Three cases put something at the destination, and each expects "already exists": a link counts
  // as present even when what it names does not exist.
  std::vector<Case> cases = {
      {"a file already there", [&] { writeFileAtomically(added, "old"); }, xlam, added, added + ": already exists"},
      {"a link to another file", [&] { symlink(victim.c_str(), added.c_str()); }, xlam, added,
       added + ": already exists"},
      {"a dangling link", [&] { symlink((folder + "/nowhere").c_str(), added.c_str()); }, xlam, added,
       added + ": already exists"},
      {"a missing source", [] {}, source + "/missing.xlam", added, source + "/missing.xlam: no such file or folder"},
      {"a FIFO as the source", [&] { mkfifo((source + "/fifo").c_str(), 0600); }, source + "/fifo", added,
       source + "/fifo: not a file, folder or link"},
      {"a missing folder", [] {}, xlam, deep, deep + ": no such file or folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is rebuilt before prepare runs, so each case starts from an empty folder, and the
    // snapshot taken after prepare must survive the failed copy.
    removeTree(target);
    mkdir(target.c_str(), 0755);
    c.prepare();
    std::vector<std::string> before = folderEntries(target);
    std::string error;
    EXPECT_FALSE(copyItem(c.from, c.to, &error));
    EXPECT_EQ(error, c.failure);
    EXPECT_EQ(folderEntries(target), before);
    // The victim is checked in every case; a copy written through the link at the destination
    // would replace its text.
    EXPECT_EQ(readFile(victim), "keep");
  }
}

// A folder holding an item that cannot be copied: the handler decides; without one nothing appears.
TEST_F(ItemCopyTest, TheHandlerDecidesWhetherAFolderCopyGoesOnPastAFailure) {
  std::string bundle = source + "/Bundle";
  ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
  ASSERT_TRUE(writeFileAtomically(bundle + "/a", "A"));
  ASSERT_EQ(mkfifo((bundle + "/pipe").c_str(), 0600), 0);

  std::string error;
  // With no handler, the copy of the whole folder fails at the FIFO, and the error names the pipe
  // inside the bundle rather than the bundle.
  EXPECT_FALSE(copyItem(bundle, target + "/none", &error));
  EXPECT_EQ(error, bundle + "/pipe: not a file, folder or link");
  std::vector<std::string> told;
  // This handler records each path it is told about and answers false, which stops the copy.
  auto stop = [&](const ItemCopyError& e) {
    told.push_back(e.path);
    return false;
  };
  EXPECT_FALSE(copyItem(bundle, target + "/stopped", nullptr, stop));
  // Neither failed copy leaves its partly built folder behind.
  EXPECT_EQ(folderEntries(target), std::vector<std::string>{}) << "a failed copy leaves nothing";
  EXPECT_EQ(told, std::vector<std::string>{bundle + "/pipe"});

  // A handler that answers true lets the copy go on; it succeeds, and the pipe is left out of the
  // result.
  EXPECT_TRUE(copyItem(bundle, target + "/Bundle", nullptr, [](const ItemCopyError&) { return true; }));
  EXPECT_EQ(folderEntries(target + "/Bundle"), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace mirovale
