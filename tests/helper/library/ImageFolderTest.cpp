/*
 * Tests the "selectimagefolder" message and the image folder mirror. Choosing a folder writes
 * MyImageCategory.xml in the data folder, with an ImageLibrary whose nested Category elements
 * follow subfolders and whose Media entries list pictures chosen by extension. A refresh rescans
 * the stored file, keeping identifiers and places and appending what is new. Helpers make pictures
 * under "My Photos", turn the stored file into an indented outline or a map from FileName or
 * "[label]" to ID, and queue panel answers. Standalone tests cover the walk over an unreadable
 * folder and isPictureName.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "helper/library/ImageFolderMirror.h"
#include "helper/library/PictureFolderWalk.h"
#include "LibraryTest.h"
#include "platform/Xml.h"
#include "support/LogCapture.h"
#include "support/LongNames.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

using test::LibraryTest;
using test::readBytes;
using test::writeBytes;
using Event = SimMovieView::Event;

// The one event the view expects after each selectimagefolder, whether or not anything changed.
const Event kRefreshMyIm{"refreshMyIm", "refreshMyIm", ""};

class ImageFolderTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    photos = files + "/My Photos";
    mkdir(photos.c_str(), 0700);
  }

  std::string filePath() { return dataFolder() + "/MyImageCategory.xml"; }
  // Rereads and parses the stored file on every call. A file that does not parse gives an empty
  // pointer.
  std::unique_ptr<XmlDocument> document() { return XmlDocument::parse(readBytes(filePath())); }

  void touch(const std::string& relative) {
    std::string path = photos + "/" + relative;
    // Makes each missing parent folder, starting below photos. For "Trip/Beach/sea.gif" it makes
    // Trip, then Trip/Beach, then writes the empty file.
    for (size_t slash = path.find('/', photos.size() + 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0700);
    }
    writeBytes(path, "");
  }
  // Makes one folder level only, with no file in it.
  void folder(const std::string& relative) { mkdir((photos + "/" + relative).c_str(), 0700); }

  // The mirror as text: each category "[label]" and entry "label" with its depth, and the
  // FileName relative to the mirrored folder where it differs from the path of its place.
  static void outline(const XmlNode& node, const std::string& indent, std::vector<std::string>& out) {
    // Prints only each child element's label, in document order. A missing label shows as "?".
    for (XmlNode child : node.childElements()) {
      out.push_back(indent + (child.name() == "Category" ? "[" + child.attribute("label").value_or("?") + "]"
                                                         : child.attribute("label").value_or("?")));
      outline(child, indent + "  ", out);
    }
  }
  std::vector<std::string> outline() {
    std::vector<std::string> out;
    auto doc = document();
    // An unparseable or missing file gives an empty outline.
    if (doc) outline(doc->root(), "", out);
    return out;
  }
  // Each entry's FileName with its ID.
  std::map<std::string, std::string> identifiers() {
    std::map<std::string, std::string> out;
    auto doc = document();
    for (XmlNode media : doc->root().descendantElements("Media")) {
      out[media.attribute("FileName").value_or("")] = media.attribute("ID").value_or("");
    }
    for (XmlNode category : doc->root().descendantElements("Category")) {
      // Categories are keyed by "[label]", so two categories with one label share a key and the
      // later one's ID wins. Entries with one FileName overwrite each other likewise.
      out["[" + category.attribute("label").value_or("") + "]"] = category.attribute("ID").value_or("");
    }
    return out;
  }

  // Queues the folder as the panel's answer, then sends a value that opens the panel.
  bool choose(const std::string& path) {
    panels().answer(path);
    return send("selectimagefolder", "TRUE");
  }
  // An empty value asks for a refresh of the stored file.
  bool refresh() { return send("selectimagefolder", ""); }

  std::string photos;
};

TEST_F(ImageFolderTest, TheValueChoosesBetweenTheFolderPanelAndARefresh) {
  struct Case {
    std::optional<std::string> value;
    bool panel;
  };
  // Without an image-folder file a refresh opens the panel too, so each case runs with one.
  const Case cases[] = {{"TRUE", true}, {"yes", true}, {"1", true}, {"no", false}, {"", false},
                        {std::nullopt, false}, {"true ", false}};
  // "TRUE", "yes" and "1" open the panel. "true " with a trailing space, "no", an empty value and
  // no value do not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    // A fresh stored file each time keeps a refresh from opening the panel on its own.
    writeBytes(filePath(), "<ImageLibrary location=\"" + photos + "\"/>");
    size_t before = panels().requests.size();
    EXPECT_TRUE(send("selectimagefolder", c.value));
    EXPECT_EQ(panels().requests.size() - before, c.panel ? 1u : 0u);
    EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefreshMyIm});
  }
  // The last panel chooses a single folder, with an empty title, starting in the home folder.
  const auto& request = std::get<OpenPanelRequest>(panels().requests.back());
  EXPECT_TRUE(request.chooseFolders);
  EXPECT_FALSE(request.multipleSelection);
  EXPECT_EQ(request.title, "");
  EXPECT_EQ(request.directory, homeFolder());
}

// A refresh with no stored file opens the panel. Cancelling it still returns true and sends the
// event, but writes no file.
TEST_F(ImageFolderTest, ARefreshWithoutAFileOpensThePanelAndACancelChangesNothing) {
  panels().cancel();
  EXPECT_TRUE(refresh());
  EXPECT_EQ(panels().requests.size(), 1u);
  EXPECT_FALSE(pathExists(filePath()));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefreshMyIm});

  // A file of three bytes or less holds nothing: it goes, and the panel opens.
  writeBytes(filePath(), "");
  panels().cancel();
  EXPECT_TRUE(refresh());
  EXPECT_EQ(panels().requests.size(), 2u);
  EXPECT_FALSE(pathExists(filePath()));
}

// Of five files, three are listed. A hidden name counts, the extension match ignores case, and
// notes.txt and a name with no extension are not pictures.
TEST_F(ImageFolderTest, AChosenFolderIsMirroredByNames) {
  touch("a.jpg");
  touch("B.PNG");
  touch("notes.txt");
  touch(".hidden.gif");
  touch("noextension");
  ASSERT_TRUE(choose(photos));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefreshMyIm});

  std::string text = readBytes(filePath());
  // rfind with position 0 equal to 0 is a prefix check on the whole declaration and opening tags.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ImageLibrary location=\"" +
                           photos + "\"><Category label=\"My Photos\" ID=\"", 0), 0u) << text;
  // Entries are ordered by bytes: '.' before 'B' before 'a'.
  EXPECT_EQ(outline(), (std::vector<std::string>{"[My Photos]", "  .hidden.gif", "  B.PNG", "  a.jpg"}));
  auto doc = document();
  auto entries = doc->root().descendantElements("Media");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].attribute("FileName"), photos + "/a.jpg");
  EXPECT_EQ(entries[2].toXml().rfind("<Media label=\"a.jpg\" FileName=\"", 0), 0u);
  // Each ID is 36 characters long.
  EXPECT_EQ(entries[2].attribute("ID").value_or("").size(), 36u);
}

// Folders with no pictures anywhere below them get no category. "Only folders" stays because inner
// holds x.bmp, and pictures are listed before subfolders.
TEST_F(ImageFolderTest, SubfoldersNestAndEmptyOnesLeaveNoTrace) {
  touch("top.jpg");
  touch("Trip/day1.png");
  touch("Trip/Beach/sea.gif");
  folder("Empty");
  touch("Only folders/inner/x.bmp");
  touch("Only folders/notes.txt");
  ASSERT_TRUE(choose(photos));
  EXPECT_EQ(outline(), (std::vector<std::string>{"[My Photos]", "  top.jpg", "  [Only folders]", "    [inner]",
                                                 "      x.bmp", "  [Trip]", "    day1.png", "    [Beach]",
                                                 "      sea.gif"}));
}

// Names holding bytes that XML text cannot hold are dropped. A dropped folder takes its contents
// with it, so inside.jpg gets no warning of its own.
TEST_F(ImageFolderTest, NamesThatXmlCannotHoldAreLeftOutWithALineEach) {
  touch("caf\xe9.jpg");
  touch("red\x1b[31m.png");
  touch("good.jpg");
  touch("Trip\xff/inside.jpg");
  touch("Trip/day1.png");
  ASSERT_TRUE(choose(photos));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefreshMyIm});
  EXPECT_EQ(outline(), (std::vector<std::string>{"[My Photos]", "  good.jpg", "  [Trip]", "    day1.png"}))
      << readBytes(filePath());
  const std::string leftOut = "Left out, the name cannot be written as XML text: " + photos + "/";
  // The warnings show the bad bytes as \x escapes.
  for (const char* name : {"caf\\xe9.jpg", "red\\x1b[31m.png", "Trip\\xff"}) {
    EXPECT_EQ(log.countExact('W', leftOut + name), 1) << name;
  }
  // Exactly three warnings, one per dropped name.
  EXPECT_EQ(log.count('W', ""), 3);

  // The refresh reads what the choice wrote.
  log.clear();
  EXPECT_TRUE(refresh());
  EXPECT_EQ(log.count('W', "Unable to parse"), 0);
  // The refresh parses the stored file without a warning and keeps the same four lines.
  EXPECT_EQ(outline().size(), 4u);

  // A chosen folder whose own name cannot be written leaves the file as it was.
  std::string before = readBytes(filePath());
  // Choosing a folder whose own name cannot be written logs it and keeps the old file, yet the
  // send still returns true.
  folder("Old\xe9");
  EXPECT_TRUE(choose(photos + "/Old\xe9"));
  EXPECT_EQ(log.countExact('W', leftOut + "Old\\xe9"), 1);
  EXPECT_EQ(readBytes(filePath()), before);
}

TEST_F(ImageFolderTest, FoldersDeeperThanAReaderTakesAreLeftOutWithOneLine) {
  // A picture at each of 300 levels; the parser takes documents 256 elements deep.
  std::string path = photos;
  for (int level = 0; level < 300; ++level) {
    path += "/d";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    writeBytes(path + "/p.jpg", "");
  }
  ASSERT_TRUE(choose(photos));
  auto doc = document();
  ASSERT_TRUE(doc) << "the file reads back";
  // ImageLibrary, then a category per level: each level's picture one deeper than its category.
  int levels = 0;
  // Follows the last child at each level for as long as it is a category, counting the levels.
  for (XmlNode node = doc->root();;) {
    auto children = node.childElements();
    if (children.empty() || children.back().name() != "Category") break;
    node = children.back();
    ++levels;
  }
  // With kMaxDepth at 256, 254 categories sit between ImageLibrary above and a Media entry below,
  // which fills the depth the parser takes.
  EXPECT_EQ(levels, XmlDocument::kMaxDepth - 2);
  // One warning names the first folder left out, and all deeper ones go with it.
  EXPECT_EQ(log.count('W', "Folder too deep to be listed, left out: " + photos + "/d/d/"), 1);
  EXPECT_EQ(log.count('W', ""), 1);
}

// A folder that cannot be read (its mode, for a user other than root) is reported by name and the
// pictures beside it are kept. Run in a child process that is not root, as a teacher is not.
TEST(PictureFolderWalk, AFolderThatCannotBeReadIsReported) {
  std::string root = test::makeTempFolder();
  // 0755 lets the child, running as another user, enter the root and list a.jpg.
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/Locked").c_str(), 0755), 0);
  writeBytes(root + "/Locked/inside.jpg", "");
  writeBytes(root + "/a.jpg", "");
  ASSERT_EQ(chmod((root + "/Locked").c_str(), 0), 0);
  struct Pictures : PictureFolderVisitor {
    void enterFolder(const std::string&, const std::string&) override {}
    void leaveFolder() override {}
    void picture(const std::string& name, const std::string&) override { names.push_back(name); }
    std::vector<std::string> names;
  };
  // Runs in a child process. A root child drops to user 65534 or exits with 2. The child exits
  // with 0 only if the unreadable folder was reported once and only a.jpg was visited.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
        test::LogCapture log;
        Pictures pictures;
        walkPictureFolder(root, 10, pictures);
        bool reported = log.count('W', "Unable to read folder " + root + "/Locked (") == 1;
        _exit(reported && pictures.names == std::vector<std::string>{"a.jpg"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Gives the locked folder its mode back so removeTree can delete it.
  chmod((root + "/Locked").c_str(), 0755);
  removeTree(root);
}

// A refresh keeps a.jpg listed although it was deleted, and only cleaning drops it. New pictures
// and folders are appended at the end of their category, as t.png in Sub and b.swf and New at the
// top show.
TEST_F(ImageFolderTest, ARescanKeepsIdentifiersAndPlacesAndAppendsWhatIsNew) {
  touch("a.jpg");
  touch("c.jpg");
  touch("Sub/s.png");
  ASSERT_TRUE(choose(photos));
  auto before = identifiers();

  unlink((photos + "/a.jpg").c_str());
  touch("b.swf");
  touch("Sub/t.png");
  touch("New/n.gif");
  EXPECT_TRUE(refresh());
  EXPECT_EQ(outline(), (std::vector<std::string>{"[My Photos]", "  a.jpg", "  c.jpg", "  [Sub]", "    s.png",
                                                 "    t.png", "  b.swf", "  [New]", "    n.gif"}));
  auto after = identifiers();
  for (const auto& [key, id] : before) EXPECT_EQ(after[key], id) << key;
  // A refresh with a stored file opens no panel, so only the first choice's panel was recorded.
  EXPECT_EQ(panels().requests.size(), 1u);

  // A new choice of the same folder starts afresh: new identifiers everywhere.
  ASSERT_TRUE(choose(photos));
  // A new choice does not reuse any identifier from the first mirror.
  for (const auto& [key, id] : identifiers()) EXPECT_NE(before[key], id) << key;
}

// Two folders named B at different depths each keep their own category, both when first chosen and
// after a refresh.
TEST_F(ImageFolderTest, FoldersOfOneNameAtTwoDepthsKeepTheirOwnCategories) {
  touch("A/B/deep.jpg");
  touch("B/shallow.jpg");
  ASSERT_TRUE(choose(photos));
  std::vector<std::string> expected = {"[My Photos]", "  [A]", "    [B]", "      deep.jpg", "  [B]", "    shallow.jpg"};
  EXPECT_EQ(outline(), expected);
  EXPECT_TRUE(refresh());
  EXPECT_EQ(outline(), expected);
}

// The up and self loops end without being listed. Linked is followed, and Sub/again, naming the
// same folder, is not listed again. A dangling link with a picture extension is still listed by
// its name.
TEST_F(ImageFolderTest, LinksToFoldersAreFollowedOnceAndALoopEnds) {
  touch("a.jpg");
  touch("Sub/s.png");
  std::string outside = files + "/Outside";
  mkdir(outside.c_str(), 0700);
  writeBytes(outside + "/o.gif", "");
  ASSERT_EQ(symlink("..", (photos + "/Sub/up").c_str()), 0);        // back to the mirrored folder
  ASSERT_EQ(symlink(".", (photos + "/Sub/self").c_str()), 0);       // to itself
  ASSERT_EQ(symlink(outside.c_str(), (photos + "/Linked").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (photos + "/Sub/again").c_str()), 0);  // the same folder again
  ASSERT_EQ(symlink("missing", (photos + "/dangling.jpg").c_str()), 0);
  ASSERT_TRUE(choose(photos));
  EXPECT_EQ(outline(), (std::vector<std::string>{"[My Photos]", "  a.jpg", "  dangling.jpg", "  [Linked]", "    o.gif",
                                                 "  [Sub]", "    s.png"}));
}

// Quotes, markup characters and brackets in names are escaped when written and unescaped when
// read, so the refresh matches the same entries and keeps every ID.
TEST_F(ImageFolderTest, QuotesAndMarkupInNamesMatchLikeAnyOtherCharacter) {
  std::string odd = "it's \"odd\" <&> [1]";
  touch(odd + "/" + odd + ".jpg");
  ASSERT_TRUE(choose(photos));
  auto before = identifiers();
  EXPECT_TRUE(refresh());
  EXPECT_EQ(identifiers(), before);
  EXPECT_EQ(outline(), (std::vector<std::string>{"[My Photos]", "  [" + odd + "]", "    " + odd + ".jpg"}));
}

// After the mirrored folder vanishes, the refresh logs it and leaves the file unchanged. The view
// still gets an event from the choice and another from the refresh.
TEST_F(ImageFolderTest, AVanishedFolderLeavesTheContentAsItWas) {
  touch("a.jpg");
  ASSERT_TRUE(choose(photos));
  std::string before = readBytes(filePath());
  removeTree(photos);
  EXPECT_TRUE(refresh());
  EXPECT_EQ(log.countExact('W', photos + " does not exist"), 1);
  EXPECT_EQ(readBytes(filePath()), before);
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{kRefreshMyIm, kRefreshMyIm}));

  // No location: the panel decides.
  writeBytes(filePath(), "<ImageLibrary location=\"\"/>");
  // An empty location counts as none, so the refresh opens the panel, which is cancelled here.
  panels().cancel();
  EXPECT_TRUE(refresh());
  EXPECT_EQ(panels().requests.size(), 2u);
}

// Names of each length up to the 255-byte limit are listed without warnings, and a refresh keeps
// all their identifiers.
TEST_F(ImageFolderTest, PicturesAndFoldersWithNamesUpToTheLimitAreListed) {
  std::vector<std::string> expected = {"[My Photos]"};
  for (std::size_t length : test::kNameLengths) {
    std::string name = test::nameOfLength(length);
    touch(name);
    expected.push_back("  " + name);
  }
  // A folder and a picture inside it, both named at the full 255 bytes.
  std::string folderName = test::nameOfLength(255, "");
  touch(folderName + "/" + test::nameOfLength(255));
  expected.push_back("  [" + folderName + "]");
  expected.push_back("    " + test::nameOfLength(255));
  ASSERT_TRUE(choose(photos));
  EXPECT_EQ(log.count('W', ""), 0) << ::testing::PrintToString(log.lines());
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(outline()), sorted(expected));
  auto before = identifiers();
  EXPECT_TRUE(refresh());
  EXPECT_EQ(identifiers(), before);
  // Only the mirror file remains in the data folder after the choice and the refresh.
  EXPECT_EQ(folderEntries(dataFolder()), std::vector<std::string>{"MyImageCategory.xml"}) << "no temporary file is left";
}

// Each stored file that cannot be read is set aside with its reason. The queued answer then
// chooses photos again, giving a fresh mirror.
TEST_F(ImageFolderTest, AFileThatCannotBeReadIsSetAsideAndTheFolderChosenAgain) {
  touch("a.jpg");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"no longer XML", [](const std::string& path) { writeBytes(path, "<ImageLibrary location="); }, "not XML"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"500 MB",
       [](const std::string& path) {
         writeBytes(path, "<ImageLibrary location=\"/x\">");
         // 500 << 20 is 524288000 bytes. truncate makes the file that long without writing the
         // bytes.
         ASSERT_EQ(truncate(path.c_str(), 500 << 20), 0);
       },
       "file too large"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "not a regular file"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    unlink(filePath().c_str());
    c.make(filePath());
    // FileToSetAside checks that the file was set aside with the given reason, counting this case
    // as the n-th.
    test::FileToSetAside file(filePath());
    log.clear();
    panels().answer(photos);
    EXPECT_TRUE(refresh());
    file.expectSetAside(log, c.why, n);
    EXPECT_EQ(outline(), (std::vector<std::string>{"[My Photos]", "  a.jpg"})) << "the folder chosen again";
    EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefreshMyIm});
  }
}

// Without a file path both scans return false and log "Invalid location". A file that does not
// exist returns false too.
TEST_F(ImageFolderTest, TheInnerOperationsAnswerAndLogAsTheySay) {
  std::string file = dataFolder() + "/other.xml";
  EXPECT_FALSE(library().scanImageFolder(photos, std::nullopt));
  EXPECT_FALSE(library().scanNewImageFolder(photos, std::nullopt));
  EXPECT_EQ(log.countExact('W', "Invalid location"), 2);
  EXPECT_FALSE(library().scanImageFolder(photos, file));
  EXPECT_EQ(log.countExact('W', file + " does not exist"), 1);

  // A file of three bytes or less is replaced by a new scan, and the answer is still NO.
  touch("a.jpg");
  writeBytes(file, "<a>");
  // The too-short file is replaced by a new scan holding a.jpg, yet the call still returns false.
  EXPECT_FALSE(library().scanImageFolder(photos, file));
  EXPECT_EQ(XmlDocument::parse(readBytes(file))->root().descendantElements("Media").size(), 1u);

  // No ImageLibrary element: a new document.
  writeBytes(file, "<Other/>");
  // Text without an ImageLibrary element is replaced by a new document whose root is ImageLibrary,
  // and the call returns true.
  EXPECT_TRUE(library().scanImageFolder(photos, file));
  EXPECT_EQ(XmlDocument::parse(readBytes(file))->root().name(), "ImageLibrary");

  // A write that cannot happen: the folder of the file is missing.
  EXPECT_FALSE(library().scanNewImageFolder(photos, files + "/missing/x.xml"));
  EXPECT_EQ(log.count('W', "Unable to write out to " + files + "/missing/x.xml"), 1);
}

// cleanFilesFrom drops the entry of the deleted a.jpg and writes the file, which the outline then
// reads, while returning false here.
TEST_F(ImageFolderTest, CleaningDropsTheEntriesOfVanishedFiles) {
  touch("a.jpg");
  touch("b.jpg");
  ASSERT_TRUE(choose(photos));
  unlink((photos + "/a.jpg").c_str());
  auto doc = document();
  EXPECT_FALSE(library().cleanFilesFrom(*doc, doc->root(), filePath()));
  EXPECT_EQ(outline(), (std::vector<std::string>{"[My Photos]", "  b.jpg"}));
}

// Only the last extension counts, case is ignored, and a name that is only ".gif" is a picture.
TEST(PictureFolderWalk, PictureNamesByExtension) {
  for (const char* name : {"a.jpg", "a.JPG", "a.b.Png", ".gif", "x.bmp", "movie.swf"}) {
    EXPECT_TRUE(isPictureName(name)) << name;
  }
  // jpeg and tiff are not among the extensions, and a name with no dot, an empty extension or an
  // empty name is not a picture.
  for (const char* name : {"a.jpeg", "a.tiff", "jpg", "a.jpg.txt", "a.", ""}) {
    EXPECT_FALSE(isPictureName(name)) << name;
  }
}

}  // namespace
}  // namespace mirovale
