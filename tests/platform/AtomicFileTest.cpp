// Whole-file writes killed at any moment: the target keeps its old content, and nothing of the
// write outlives the next write in its folder. Each kill falls where the test wants it: the
// writing child waits at each moment of its write until the test lets it on, and its rename
// stops before it happens.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "support/SteeredChild.h"
#include "support/SyscallFaults.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

using test::SteeredChild;

// The moments of a write at which the child waits, in their order.
enum Moment { kOpened = 1, kHalfWritten, kWritten, kRenaming };

// The child's write: the new bytes in two halves, then the commit, waiting at each moment (the
// rename's only when `stopAtRename`: it then never happens). On a file system without unnamed
// files when `named`.
int steeredWrite(const std::string& path, const std::string& bytes, bool named, bool stopAtRename) {
  if (named && !test::refuseUnnamedFiles()) return 2;
  if (stopAtRename && !test::trapRenames(SteeredChild::reached)) return 2;
  auto file = AtomicFile::create(path);
  if (!file) return 3;
  SteeredChild::reached();
  file->write(std::string_view(bytes).substr(0, bytes.size() / 2));
  SteeredChild::reached();
  file->write(std::string_view(bytes).substr(bytes.size() / 2));
  SteeredChild::reached();
  return file->commit() ? 0 : 4;
}

std::vector<std::string> temporaryNames(const std::string& folder) {
  auto names = folderEntries(folder);
  std::erase_if(names, [](const std::string& name) { return !isTemporaryFileName(name); });
  return names;
}

TEST(AtomicFileKilled, TheOldFileStaysWholeAndTheNextWriteLeavesNothingBesideIt) {
  const std::string before(300 << 10, 'o'), after(2 << 20, 'n');
  struct Case {
    Moment moment;
    bool named;       // a file system without unnamed files
    size_t leftOver;  // temporary names beside the file after the kill
  };
  const Case cases[] = {
      {kOpened, false, 0},   {kHalfWritten, false, 0}, {kWritten, false, 0}, {kRenaming, false, 1},
      {kOpened, true, 1},    {kHalfWritten, true, 1},  {kWritten, true, 1},  {kRenaming, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "killed at moment " << c.moment << (c.named ? ", named" : ", unnamed"));
    std::string folder = test::makeTempFolder();
    std::string lesson = folder + "/lesson.mrz";
    ASSERT_TRUE(writeFileAtomically(lesson, before));
    SteeredChild child([&] { return steeredWrite(lesson, after, c.named, c.moment == kRenaming); });
    ASSERT_TRUE(child.started());
    for (int moment = kOpened; moment < c.moment; ++moment) {
      ASSERT_TRUE(child.nextMoment());
      child.goOn();
    }
    ASSERT_TRUE(child.nextMoment());
    // A write beside a writer that lives leaves its temporary file alone.
    ASSERT_TRUE(writeFileAtomically(folder + "/beside.xml", "beside"));
    EXPECT_EQ(temporaryNames(folder).size(), c.leftOver);
    child.kill();

    EXPECT_EQ(readFile(lesson), before);
    EXPECT_EQ(folderEntries(folder).size(), 2 + c.leftOver);
    EXPECT_EQ(temporaryNames(folder).size(), c.leftOver);
    ASSERT_TRUE(writeFileAtomically(folder + "/next.xml", "next"));
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"beside.xml", "lesson.mrz", "next.xml"}))
        << "the next write removes what the killed one left";
    removeTree(folder);
  }
}

TEST(AtomicFileKilled, AWriteThatLivesOnCommitsWhateverWasWrittenBesideIt) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    std::string folder = test::makeTempFolder();
    std::string lesson = folder + "/lesson.mrz";
    ASSERT_TRUE(writeFileAtomically(lesson, "before"));
    SteeredChild child([&] { return steeredWrite(lesson, "after", named, false); });
    ASSERT_TRUE(child.started());
    // A write beside it at each moment.
    for (int moment = kOpened; moment < kRenaming; ++moment) {
      ASSERT_TRUE(child.nextMoment());
      ASSERT_TRUE(writeFileAtomically(folder + "/beside.xml", "beside"));
      child.goOn();
    }
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(readFile(lesson), "after");
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"beside.xml", "lesson.mrz"}));
    removeTree(folder);
  }
}

}  // namespace
}  // namespace mirovale
