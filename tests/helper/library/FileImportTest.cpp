/*
 * Tests the "openfile" and "copyimagetemp" messages through the LibraryTest fixture. A scripted
 * panel either answers with a path or cancels. The code under test may then copy the chosen file
 * into the temporary media folder. Each test checks the bytes on disk, the OpenFileRequest event
 * the view receives, the log lines, the recorded panel request and the window level. Every test
 * queues the panel's answer before the send that opens the panel, because the panel takes the
 * queued answer when it runs.
 */
#include <gtest/gtest.h>

#include "LibraryTest.h"
#include "support/Faults.h"
#include "support/LongNames.h"

namespace mirovale {
namespace {

using test::LibraryTest;
using test::readBytes;
using test::writeBytes;
using Event = SimMovieView::Event;

class FileImportTest : public LibraryTest {
 protected:
  // Writes a small photo whose bytes every copy check compares against. It also hooks the panel
  // run so that each panel shown adds one entry to levelsDuringPanels.
  void SetUp() override {
    LibraryTest::SetUp();
    photo = files + "/photo.jpg";
    writeBytes(photo, "jpeg bytes");
    // The window level while each panel is up.
    panels().onRun = [this] { levelsDuringPanels.push_back(application().windowLevel()); };
  }
  // Reads the most recent recorded panel request. std::get throws if that request is not an
  // OpenPanelRequest, so call it only after a send that opened a file panel.
  const OpenPanelRequest& lastOpenRequest() { return std::get<OpenPanelRequest>(panels().requests.back()); }
  std::string location(const std::string& path) { return "file://" + path; }

  std::string photo;
  // One entry per panel shown, in order. Its size counts the panels, and each value is the level
  // seen while that panel was up.
  std::vector<WindowLevel> levelsDuringPanels;
};

// The copy is named after the kind followed by the file's own name, so "image" and "photo.jpg"
// give imagephoto.jpg in the media folder.
TEST_F(FileImportTest, AnImageIsCopiedIntoTheMediaFolderUnderItsKind) {
  panels().answer(photo);
  EXPECT_TRUE(send("openfile", "image"));
  std::string target = tempFolder() + "/imagephoto.jpg";
  EXPECT_EQ(readBytes(target), "jpeg bytes");
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"OpenFileRequest", "Location", location(target)}}));
  EXPECT_EQ(log.count('D', "Copied " + photo + " to " + target), 1);

  const auto& request = lastOpenRequest();
  EXPECT_EQ(request.title, "Select Image File");
  EXPECT_EQ(request.allowedTypes, (std::vector<std::string>{"jpg", "gif", "png", "jpeg", "swf"}));
  EXPECT_FALSE(request.multipleSelection);
  EXPECT_EQ(request.directory, homeFolder());
  // Exactly one panel ran, and it ran at Normal level. After the send the level is ScreenSaver.
  EXPECT_EQ(levelsDuringPanels, std::vector<WindowLevel>{WindowLevel::Normal});
  EXPECT_EQ(application().windowLevel(), WindowLevel::ScreenSaver);
}

TEST_F(FileImportTest, APictureWithANameNearTheLimitIsCopiedUnderANameThatFits) {
  for (std::size_t length : test::kNameLengths) {
    SCOPED_TRACE(length);
    std::string name = test::nameOfLength(length);
    std::string picture = files + "/" + name;
    writeBytes(picture, "photo " + std::to_string(length));
    panels().answer(picture);
    EXPECT_TRUE(send("openfile", "image"));
    auto events = view->takeEvents();
    ASSERT_EQ(events.size(), 1u) << ::testing::PrintToString(log.lines());
    std::string target = events[0].value.substr(std::string("file://").size());
    EXPECT_EQ(parentPath(target), tempFolder());
    std::string copied = lastPathComponent(target);
    // "image" and the name while that fits; past it the name is shortened, its start and
    // extension kept.
    if (length + 5 <= 255) {
      // 255 bytes is the limit for one file name. For example, a 250-byte name plus the 5 bytes of
      // "image" gives exactly 255, so it must be kept whole.
      EXPECT_EQ(copied, "image" + name);
    }
    EXPECT_LE(copied.size(), 255u);
    // Whether the name was shortened or not, the copy starts with the kind and the same leading
    // bytes as the generated names, and it still ends in the original ".jpg".
    EXPECT_TRUE(copied.starts_with("image\xe5\x86\x99")) << copied;
    EXPECT_TRUE(copied.ends_with(".jpg")) << copied;
    EXPECT_EQ(readBytes(target), "photo " + std::to_string(length));
  }
  // Shortening a long name must not log any warning.
  EXPECT_EQ(log.count('W', ""), 0);
}

// The value is "kind[,copy flag]". In these cases "false", "FALSE" and "0" send the chosen path
// without a copy, while "true", "yes", "1" or no flag at all make a copy, and a third field is
// ignored. Plural kinds allow multiple selection, and unknown kinds get the generic title.
TEST_F(FileImportTest, TheCopyFlagAndTheKindChooseThePanelAndTheLocation) {
  struct Case {
    const char* value;
    const char* copyName;  // nullptr: no copy, the chosen path itself is sent
    const char* title;
    bool multiple;
  };
  const Case cases[] = {
      {"video,false", nullptr, "Select Video File", false},
      {"videos,FALSE", nullptr, "Select Video File(s)", true},
      {"audio,0", nullptr, "Select Audio File", false},
      {"image,true", "imagephoto.jpg", "Select Image File", false},
      {"image,yes,ignored", "imagephoto.jpg", "Select Image File", false},
      {"images,1", "imagesphoto.jpg", "Select Image File(s)", true},
      {"audios", "audiosphoto.jpg", "Select Audio File(s)", true},
      {"pdf", "pdfphoto.jpg", "Select File(s)", true},
      {"Image,false", nullptr, "Select File(s)", true},  // the kind is compared with case
  };
  for (const Case& c : cases) {
    // Empties the media folder before each case. Otherwise the second "image" copy would fail as a
    // repeat copy (see the next test), and the empty-folder check would see earlier copies.
    removeTree(tempFolder());
    panels().answer(photo);
    EXPECT_TRUE(send("openfile", c.value)) << c.value;
    std::string sent = c.copyName ? tempFolder() + "/" + c.copyName : photo;
    EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"OpenFileRequest", "Location", location(sent)}})) << c.value;
    if (c.copyName) {
      EXPECT_EQ(readBytes(sent), "jpeg bytes") << c.value;
    } else {
      EXPECT_TRUE(test::tree(tempFolder()).empty()) << c.value;
    }
    EXPECT_EQ(lastOpenRequest().title, c.title) << c.value;
    EXPECT_EQ(lastOpenRequest().multipleSelection, c.multiple) << c.value;
  }
  // The last case is an unknown kind, and its panel has no list of allowed types.
  EXPECT_TRUE(lastOpenRequest().allowedTypes.empty());
}

// Copying onto a copy that already exists fails. It logs a warning, sends no event and leaves the
// first copy's bytes unchanged, and the window level still ends at ScreenSaver.
TEST_F(FileImportTest, ASecondCopyOfTheSameFileFailsAndKeepsTheFirst) {
  panels().answer(photo);
  ASSERT_TRUE(send("openfile", "image"));
  view->takeEvents();
  writeBytes(photo, "changed");
  panels().answer(photo);
  EXPECT_FALSE(send("openfile", "image"));
  EXPECT_EQ(log.count('W', "Failed to copy " + photo), 1);
  EXPECT_TRUE(view->takeEvents().empty());
  EXPECT_EQ(readBytes(tempFolder() + "/imagephoto.jpg"), "jpeg bytes");
  EXPECT_EQ(application().windowLevel(), WindowLevel::ScreenSaver);
}

TEST_F(FileImportTest, CancelNoValueAndBadKindsSendNothing) {
  panels().cancel();
  EXPECT_FALSE(send("openfile", "image"));
  // Even a cancelled panel shows exactly once, and the cancel logs no warning.
  EXPECT_EQ(levelsDuringPanels.size(), 1u);
  EXPECT_EQ(application().windowLevel(), WindowLevel::ScreenSaver);
  EXPECT_EQ(log.count('W', ""), 0);

  // A kind that would put the copy elsewhere shows no panel.
  for (const char* value : {"../../x", "a/b,1", "..", ",true"}) {
    EXPECT_FALSE(send("openfile", value)) << value;
  }
  // All four values are refused, including ",true", whose kind is empty.
  EXPECT_EQ(log.count('W', "Not a file kind"), 4);
  EXPECT_FALSE(send("openfile"));
  // Only the panel from the cancel above was recorded, so neither the refused kinds nor the
  // missing value opened a panel.
  EXPECT_EQ(panels().requests.size(), 1u);
  EXPECT_TRUE(view->takeEvents().empty());

  // Without a copy the kind only chooses the panel.
  panels().answer(photo);
  // The same kind that is refused with a copy is accepted here, because "false" makes no copy.
  EXPECT_TRUE(send("openfile", "a/b,false"));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"OpenFileRequest", "Location", location(photo)}}));
}

// A symbolic link chosen in the panel is copied as a regular file holding the target's bytes, but
// under the link's own name: imageshortcut.jpg.
TEST_F(FileImportTest, ALinkChosenInThePanelIsCopiedAsTheFileItNames) {
  std::string link = files + "/shortcut.jpg";
  ASSERT_EQ(symlink(photo.c_str(), link.c_str()), 0);
  panels().answer(link);
  EXPECT_TRUE(send("openfile", "image"));
  std::string target = tempFolder() + "/imageshortcut.jpg";
  EXPECT_TRUE(isRegularFile(target));
  EXPECT_EQ(readBytes(target), "jpeg bytes");
}

// A FIFO and a link to the endless /dev/zero are both refused, before their contents are read, by
// openfile and by copyimagetemp alike.
TEST_F(FileImportTest, WhatIsNotARegularFileIsNeverCopiedNorWaitedFor) {
  test::Fifo fifo(files + "/pipe.jpg");
  ASSERT_EQ(symlink("/dev/zero", (files + "/zero.jpg").c_str()), 0);
  for (std::string name : {"pipe.jpg", "zero.jpg"}) {
    log.clear();
    panels().answer(files + "/" + name);
    EXPECT_FALSE(send("openfile", "image")) << name;
    EXPECT_EQ(log.count('W', "Failed to copy " + files + "/" + name), 1) << name;
    EXPECT_FALSE(pathExists(tempFolder() + "/image" + name)) << name;
    // copyimagetemp copies under the plain name, so it is checked for that name as well.
    EXPECT_FALSE(send("copyimagetemp", files + "/" + name)) << name;
    EXPECT_FALSE(pathExists(tempFolder() + "/" + name)) << name;
  }
  EXPECT_TRUE(view->takeEvents().empty());
  // The Fifo helper reports whether anything waited on the pipe. No copy may have done so.
  EXPECT_FALSE(fifo.fired()) << "a copy waited on the FIFO";
}

// copyimagetemp copies a regular file under its own name, replacing an older file of that name in
// the media folder.
TEST_F(FileImportTest, CopyTempImageCopiesRegularFilesUnderTheirOwnName) {
  std::string pic = files + "/pic & co.png";
  writeBytes(pic, "new");
  writeBytes(tempFolder() + "/pic & co.png", "older");
  EXPECT_TRUE(send("copyimagetemp", pic));  // arrives escaped, names the file decoded
  EXPECT_EQ(readBytes(tempFolder() + "/pic & co.png"), "new");

  // Already in the media folder: kept as it is.
  std::string inside = tempFolder() + "/inside.png";
  writeBytes(inside, "inside");
  // A path already inside the media folder succeeds and leaves the file as it is.
  EXPECT_TRUE(send("copyimagetemp", inside));
  EXPECT_EQ(readBytes(inside), "inside");

  std::string link = files + "/link.png";
  ASSERT_EQ(symlink(pic.c_str(), link.c_str()), 0);
  log.clear();
  // A missing file fails without any warning in the log.
  EXPECT_FALSE(send("copyimagetemp", files + "/missing.png"));
  EXPECT_FALSE(log.contains("Failed") || log.contains("Not a regular"));  // silently
  EXPECT_FALSE(send("copyimagetemp", files));
  // Unlike openfile, copyimagetemp refuses a link. Neither the folder nor the link leaves anything
  // in the media folder.
  EXPECT_FALSE(send("copyimagetemp", link));
  EXPECT_FALSE(pathExists(tempFolder() + "/link.png"));
  EXPECT_FALSE(pathExists(tempFolder() + "/files"));
  EXPECT_TRUE(view->takeEvents().empty());

  // A failure names the file.
  std::string temp = tempFolder();
  // Puts a plain file where the media folder should be, so the copy fails with the exact warning
  // naming the file.
  removeTree(temp);
  writeBytes(temp, "a file where the folder belongs");
  log.clear();
  EXPECT_FALSE(send("copyimagetemp", pic));
  EXPECT_EQ(log.countExact('W', "Failed to copy " + pic + ": no temporary media folder"), 1);
}

}  // namespace
}  // namespace mirovale
