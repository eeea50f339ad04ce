// Whole-file writes as the per-user files, lessons and pictures use them: an existing file keeps
// its mode, a new one takes the file mode creation mask's, and a link standing at the name is
// written through only when it is the user's own in a folder others cannot write to.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/ItemCopy.h"
#include "support/LongNames.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

unsigned modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class WholeFileWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::makeTempFolder();
    chmod(folder.c_str(), 0700);
    savedMask = umask(022);
  }
  void TearDown() override {
    umask(savedMask);
    removeTree(folder);
  }
  std::string folder;
  mode_t savedMask = 022;
};

TEST_F(WholeFileWrites, AReplacedFileKeepsItsModeAndANewOneTakesTheMasksMode) {
  std::string lesson = folder + "/lesson.mrz";
  ASSERT_TRUE(writeFileAtomically(lesson, "first"));
  EXPECT_EQ(modeOf(lesson), 0644u);
  chmod(lesson.c_str(), 0640);
  ASSERT_TRUE(writeFileAtomically(lesson, "second"));
  EXPECT_EQ(readFile(lesson), "second");
  EXPECT_EQ(modeOf(lesson), 0640u) << "a 0640 lesson stays 0640";

  umask(027);
  ASSERT_TRUE(writeFileAtomically(folder + "/new.png", "picture"));
  EXPECT_EQ(modeOf(folder + "/new.png"), 0640u);
  ASSERT_TRUE(copyRegularFile(lesson, folder + "/copy.mrz", false));
  EXPECT_EQ(modeOf(folder + "/copy.mrz"), 0640u);
  EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"copy.mrz", "lesson.mrz", "new.png"}))
      << "no temporary file is left";
}

using test::nameOfLength;

TEST_F(WholeFileWrites, EveryNameTheFolderTakesIsWrittenAndCopied) {
  // The temporary file beside a name is longer than the name: near the limit it is cut.
  for (std::size_t length : {1u + 4u, 247u, 248u, 250u, 255u}) {
    SCOPED_TRACE(length);
    std::string name = nameOfLength(length);
    ASSERT_EQ(name.size(), length);
    std::string path = folder + "/" + name;
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "second", &error)) << error;
    EXPECT_EQ(readFile(path), "second");
    std::string copies = test::makeTempFolder();
    EXPECT_TRUE(copyRegularFile(path, copies + "/" + name, false, &error)) << error;
    EXPECT_FALSE(copyRegularFile(path, copies + "/" + name, false)) << "an existing copy is kept";
    EXPECT_TRUE(copyItem(path, copies + "/" + name.substr(1), &error)) << error;
    EXPECT_EQ(folderEntries(copies), (std::vector<std::string>{name.substr(1), name})) << "no temporary file is left";
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{name});
    removeTree(copies);
    unlink(path.c_str());
  }
}

TEST(FileNames, ALongNameIsShortenedToOneOfItsOwnKeepingItsStartAndExtension) {
  std::string a = "image" + nameOfLength(255), b = a;
  b[100] = 'y';
  ASSERT_EQ(a.size(), 260u);
  for (const std::string& name : {a, b}) {
    std::string shortened = shortenedName(name, 255);
    EXPECT_LE(shortened.size(), 255u);
    EXPECT_TRUE(shortened.starts_with("image\xe5\x86\x99")) << shortened;
    EXPECT_TRUE(shortened.ends_with(".jpg")) << shortened;
  }
  EXPECT_NE(shortenedName(a, 255), shortenedName(b, 255)) << "names that begin alike stay apart";
  EXPECT_EQ(shortenedName("photo.jpg", 255), "photo.jpg");
  // A cut never splits a character: "a" and the first of four three-byte characters would fit
  // the room of 3 bytes but for the character's last byte.
  std::string cut = shortenedName("a\xe5\x86\x99\xe5\x86\x99\xe5\x86\x99\xe5\x86\x99", 12);
  EXPECT_EQ(cut.substr(0, 2), "a~");
  EXPECT_EQ(cut.size(), 10u);
}

TEST_F(WholeFileWrites, ALinkOfTheUsersOwnIsWrittenThroughOthersAreRefused) {
  std::string elsewhere = folder + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  std::string open = folder + "/open";  // a folder everyone may write to
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  chmod(open.c_str(), 01777);

  struct Case {
    const char* name;
    std::string link;    // where the link stands
    std::string target;  // what it names
    bool otherUser;
    bool written;
    const char* reason;
  };
  const Case cases[] = {
      {"own link", folder + "/own.xml", elsewhere + "/own.xml", false, true, ""},
      {"relative link", folder + "/relative.xml", "elsewhere/relative.xml", false, true, ""},
      {"link to nothing yet", folder + "/new.xml", elsewhere + "/new.xml", false, true, ""},
      {"in a folder everyone may write to", open + "/planted.xml", elsewhere + "/planted.xml", false, false,
       "a link in a folder everyone may write to"},
      {"of another user", folder + "/theirs.xml", elsewhere + "/theirs.xml", true, false, "a link of another user"},
      {"to a link", folder + "/chain.xml", folder + "/own.xml", false, false, "a link to a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUser && geteuid() != 0) continue;  // only root can give a link to another user
    std::string target = c.target[0] == '/' ? c.target : folder + "/" + c.target;
    bool existed = c.target != elsewhere + "/new.xml";
    if (existed && !isSymbolicLink(target)) {
      ASSERT_TRUE(writeFileAtomically(target, "before"));
      chmod(target.c_str(), 0600);
    }
    ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);
    if (c.otherUser) {
      ASSERT_EQ(lchown(c.link.c_str(), 65534, 65534), 0);
    }

    std::string error;
    EXPECT_EQ(writeFileAtomically(c.link, std::string("by ") + c.name, &error), c.written);
    EXPECT_EQ(error, c.reason);
    EXPECT_TRUE(isSymbolicLink(c.link)) << "the link stays a link";
    if (c.written) {
      EXPECT_EQ(readFile(target), std::string("by ") + c.name);
      EXPECT_EQ(modeOf(target), existed ? 0600u : 0644u);
    } else if (!isSymbolicLink(target)) {
      EXPECT_EQ(readFile(target), "before");
    }
  }
  EXPECT_EQ(readFile(elsewhere + "/own.xml"), "by own link") << "nothing went through the chain";
}

// A fixed name in a folder everyone may write to (/tmp): whatever stands there is replaced by a
// new file, never written through, and another user's name is left alone.
TEST_F(WholeFileWrites, AFixedNameInASharedFolderIsReplacedNeverFollowed) {
  std::string shared = folder + "/tmp";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  chmod(shared.c_str(), 01777);
  std::string victim = folder + "/victim";
  ASSERT_TRUE(writeFileAtomically(victim, "keep"));
  std::string name = shared + "/path.txt";

  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* reason;  // empty: replaced
  };
  const Case cases[] = {
      {"nothing there", [] {}, ""},
      {"the user's own file", [&] { writeFileAtomically(name, "older"); }, ""},
      {"a link to another file", [&] { symlink(victim.c_str(), name.c_str()); }, ""},
      {"a FIFO", [&] { mkfifo(name.c_str(), 0600); }, ""},
      {"a folder", [&] { mkdir(name.c_str(), 0700); }, "a folder stands where a file is expected"},
      {"another user's file",
       [&] {
         writeFileAtomically(name, "theirs");
         lchown(name.c_str(), 65534, 65534);
       },
       "a file of another user"},
      {"another user's link",
       [&] {
         symlink(victim.c_str(), name.c_str());
         lchown(name.c_str(), 65534, 65534);
       },
       "a file of another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name).find("another user") != std::string::npos && geteuid() != 0) continue;
    removeTree(name);
    c.plant();
    std::string error;
    bool replaced = replaceFileAtFixedName(name, "R100|{}|", &error);
    EXPECT_EQ(replaced, *c.reason == 0);
    EXPECT_EQ(error, c.reason);
    if (replaced) {
      EXPECT_TRUE(isRegularFile(name));
      EXPECT_EQ(readFile(name), "R100|{}|");
    }
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(folderEntries(shared).size(), pathExists(name) ? 1u : 0u) << "no temporary file is left";
  }
}

}  // namespace
}  // namespace mirovale
