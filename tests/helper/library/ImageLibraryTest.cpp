/*
 * Exercises the image library helper from end to end. The tests lay out a template, a stored
 * library or a user image list in the test's resource and data folders. They then drive the helper
 * through the file panel and messages such as addimage, startup and updatecategoryxml, and read
 * back the written XML, the thumbnails, the log and the events the movie view received.
 * ImageLibraryTest holds the paths and picture writers the tests share, and UserImagesTest adds
 * the user image list for the deletion tests. Many pixel coordinates below rest on the 102 by 76
 * thumbnail canvas the tests check.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "helper/library/ImageLibrary.h"
#include "helper/library/LibraryThumbnail.h"
#include "LibraryTest.h"
#include "platform/Xml.h"
#include "platform/image/BitmapImage.h"
#include "support/Faults.h"
#include "support/LongNames.h"
#include "support/Pictures.h"

namespace mirovale {
namespace {

using test::LibraryTest;
using test::readBytes;
using test::writeBytes;
using Event = SimMovieView::Event;
namespace lib = imagelibrary;

// The tests expect this once per successful batch of additions; an empty event list after a failed
// addition shows that no refresh went out.
const Event kRefresh{"ImageLibrary", "StoreData", "Refresh"};
// Expected after updateCategoryXML replaces a library that already existed; the first write of a
// library sends a location event instead.
const Event kUpdate{"ImagesLibrary", "Images", "Update"};
// Expected once for each deleteImage call that rewrites the user image list.
const Event kListUpdate{"ImageLibrary", "Images", "Update"};
// The IDs come from the library code itself, so these tests follow any change to them; the anchor
// category marks where My Images is inserted.
const std::string kRoot = lib::kRootCategoryID;
const std::string kMine = lib::kMyImagesCategoryID;
const std::string kAnchor = lib::kAnchorCategoryID;

// 8-4-4-4-12 upper-case hexadecimal digits.
bool isIdentifier(const std::string& id) {
  // Any length other than 36 fails at once, so the loop below only has to check the characters.
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    // 8, 13, 18 and 23 are the hyphens between groups of 8, 4, 4, 4 and 12 digits: 8, then
    // 8+1+4=13, 13+1+4=18, 18+1+4=23.
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    bool digit = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'A' && id[i] <= 'F');
    // A hyphen elsewhere, a lower-case digit, or any other character where a hyphen belongs
    // rejects the ID.
    if (hyphen ? id[i] != '-' : !digit) return false;
  }
  return true;
}

// A picture file of one colour, in the type its name's extension gives (PNG for others).
void writePicture(const std::string& path, std::uint8_t r, std::uint8_t g, std::uint8_t b, int w = 300, int h = 200) {
  // Each pixel takes four bytes, set here in red, green, blue, alpha order with an opaque alpha.
  auto image = BitmapImage::create(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = image->row(y) + x * 4;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
  // libraryThumbnailType picks the encoding from the path's extension, with PNG for names it does
  // not map; 0.9 is the quality passed in ImageProperties.
  auto data = image->representationUsingType(libraryThumbnailType(path), ImageProperties{0.9});
  writeBytes(path, std::string(data->begin(), data->end()));
}

// Decodes a file written to disk; callers treat a null result as no readable picture.
std::unique_ptr<BitmapImage> readPicture(const std::string& path) {
  std::string data = readBytes(path);
  return BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

// An application bundle of the test's own, whose resources the tests lay out.
class ImageLibraryTest : public LibraryTest {
 protected:
  // The panel hook records the window level each time a panel runs. This lets a test show that the
  // level drops to Normal while the panel is up and returns to ScreenSaver afterwards.
  void SetUp() override {
    LibraryTest::SetUp();
    // The test gets a resource folder of its own, so the template that is written or copied never
    // touches the one that ships.
    resources = useOwnBundle();
    panels().onRun = [this] { levelsDuringPanels.push_back(application().windowLevel()); };
  }

  // The helper writes a minimal template here when none exists and copies it to libraryPath when
  // there is no library yet, as the tests on templates and failed copies show.
  std::string templatePath() { return resources + "/scripts/img/Category.xml"; }
  std::string libraryPath() { return dataFolder() + "/Category.xml"; }
  std::string thumbPath(const std::string& name) { return dataFolder() + "/thumbs/" + name; }
  // Returns whatever parse gives, so the tests assert on the result before they use it.
  std::unique_ptr<XmlDocument> library() { return XmlDocument::parse(readBytes(libraryPath())); }

  // The labels of a category's child categories and entries, in order.
  static std::vector<std::string> labels(const XmlNode& category) {
    std::vector<std::string> out;
    // A child without a label appears as "?", so a missing attribute still fails a comparison in a
    // visible way.
    for (XmlNode child : category.childElements()) out.push_back(child.attribute("label").value_or("?"));
    return out;
  }

  // Red by default. A name holding a slash puts the file in a subfolder, and that subfolder must
  // already exist.
  std::string picture(const std::string& name, std::uint8_t r = 200, std::uint8_t g = 30, std::uint8_t b = 30) {
    std::string path = files + "/" + name;
    writePicture(path, r, g, b);
    return path;
  }

  bool addImages(const std::vector<std::string>& paths) {
    // The answer is queued before the send, so the open panel that addimage raises returns these
    // paths; the result is what the helper's add reports.
    panels().answer(paths);
    return send("addimage");
  }

  std::string resources;
  std::vector<WindowLevel> levelsDuringPanels;
};

TEST_F(ImageLibraryTest, CancellingThePanelTouchesNoFile) {
  panels().cancel();
  // With the panel cancelled, the add reports false, and it must neither create the template or
  // the library nor send any event.
  EXPECT_FALSE(helper->area<LibraryArea>()->addImage());
  // std::get throws if the last request was not an open-panel request.
  const auto& request = std::get<OpenPanelRequest>(panels().requests.back());
  EXPECT_EQ(request.title, "Select Image File(s)");
  EXPECT_EQ(request.allowedTypes, (std::vector<std::string>{"jpg", "gif", "png", "tiff"}));
  EXPECT_TRUE(request.multipleSelection);
  EXPECT_FALSE(request.chooseFolders);
  EXPECT_EQ(request.directory, homeFolder());
  // One level is recorded because the panel ran once, at Normal level; the level is raised back to
  // ScreenSaver afterwards.
  EXPECT_EQ(levelsDuringPanels, std::vector<WindowLevel>{WindowLevel::Normal});
  EXPECT_EQ(application().windowLevel(), WindowLevel::ScreenSaver);
  EXPECT_FALSE(pathExists(libraryPath()));
  EXPECT_FALSE(pathExists(templatePath()));
  EXPECT_TRUE(view->events().empty());
}

TEST_F(ImageLibraryTest, MyImagesIsMadeInThePlaceOfTheAnchorCategory) {
  struct Case {
    const char* name;
    std::string children;  // the root category's children in the template
    std::vector<std::string> labels;
  };
  auto category = [](const std::string& id, const std::string& label, const std::string& inner = "") {
    return "<Category ID=\"" + id + "\" label=\"" + label + "\">" + inner + "</Category>";
  };
  // The anchor's index among its own siblings becomes the insertion index among the root's
  // children. In the third case that index is 1, so My Images lands before Art. In the fourth it
  // is 2, past the root's single child, so My Images is appended. With no anchor at all it is
  // appended too.
  const Case cases[] = {
      {"anchor among the root's children", category("A1", "Maths") + category(kAnchor, "Anchor") + category("B1", "Art"),
       {"Maths", "My Images", "Anchor", "Art"}},
      {"no anchor", category("A1", "Maths") + category("B1", "Art"), {"Maths", "Art", "My Images"}},
      {"anchor deeper, its place within the root's children",
       category("A1", "Maths", category("X", "x") + category(kAnchor, "Anchor")) + category("B1", "Art"),
       {"Maths", "My Images", "Art"}},
      {"anchor deeper, its place past the root's children",
       category("A1", "Maths", category("X", "x") + category("Y", "y") + category(kAnchor, "Anchor")),
       {"Maths", "My Images"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no library, so the template, which is overwritten on the next line, is
    // copied afresh.
    unlink(libraryPath().c_str());
    writeBytes(templatePath(), "<?xml version=\"1.0\"?>\n" + category(kRoot, "Library", c.children));
    // The first addition creates the library from this template.
    ASSERT_TRUE(addImages({picture("a.png")}));
    auto doc = library();
    ASSERT_TRUE(doc);
    EXPECT_EQ(labels(doc->root()), c.labels);
    XmlNode mine = lib::findCategory(doc->root(), kMine);
    EXPECT_EQ(mine.attribute("label"), "My Images");
    EXPECT_EQ(labels(mine), std::vector<std::string>{"a.png"});
  }
}

TEST_F(ImageLibraryTest, AddedPicturesGetEntriesAndThumbnailsAndTheMovieIsToldOnce) {
  std::string jpg = picture("Photo.JPG", 250, 0, 0);
  // A .png name over text bytes: the extension is accepted but decoding fails, and that must log
  // once and skip the file without stopping the others.
  std::string text = files + "/notes.png";
  writeBytes(text, "not a picture at all");
  std::string gif = picture("diagram.gif", 0, 0, 250);
  // The template that ships is installed here, so the test also covers its real anchor placement.
  ASSERT_TRUE(copyRegularFile(MV_SOURCE_DIR "/resources/scripts/img/Category.xml", templatePath(), false));

  ASSERT_TRUE(addImages({jpg, text, gif}));
  // One refresh for the whole batch of three, not one per picture.
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefresh});
  EXPECT_EQ(log.countExact('E', "Unable to load path " + text + ", invalid format?"), 1);
  // A count with empty text matches every error line, so this shows the bad file caused the only
  // error.
  EXPECT_EQ(log.count('E', ""), 1);

  auto doc = library();
  ASSERT_TRUE(doc);
  XmlNode mine = lib::findCategory(doc->root(), kMine);
  auto entries = mine.childElements();
  // Only the two pictures that decode get entries, in the order they were given, and the failed
  // file between them is skipped.
  ASSERT_EQ(entries.size(), 2u);
  const std::pair<std::string, std::string> expected[] = {{"Photo.JPG", jpg}, {"diagram.gif", gif}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].name(), "Media");
    EXPECT_EQ(entries[i].attribute("label"), expected[i].first);
    // FileName holds the full source path, while label is the base name with its case kept.
    EXPECT_EQ(entries[i].attribute("FileName"), expected[i].second);
    EXPECT_TRUE(isIdentifier(entries[i].attribute("ID").value_or(""))) << entries[i].attribute("ID").value_or("");
  }
  // The entry must be written with label as its first attribute.
  EXPECT_EQ(entries[0].toXml().find("<Media label=") , 0u);  // attributes in the written order
  // The delivered template's My Images stands right before its anchor category.
  auto rootLabels = labels(lib::findCategory(doc->root(), kRoot, true));
  auto mineAt = std::find(rootLabels.begin(), rootLabels.end(), "My Images");
  ASSERT_NE(mineAt, rootLabels.end());
  // In the shipped template the category right after My Images must be Backgrounds, the one it was
  // placed before.
  EXPECT_EQ(*(mineAt + 1), "Backgrounds");

  // Each thumbnail is named after its picture and encoded in the type that name maps to.
  EXPECT_EQ(readBytes(thumbPath("Photo.JPG")).substr(0, 3), "\xff\xd8\xff");
  EXPECT_EQ(readBytes(thumbPath("diagram.gif")).substr(0, 4), "GIF8");
  // The file that failed to decode gets no thumbnail.
  EXPECT_FALSE(pathExists(thumbPath("notes.png")));
  // Adding pictures copies the template but never alters it.
  EXPECT_EQ(readBytes(templatePath()), readBytes(MV_SOURCE_DIR "/resources/scripts/img/Category.xml"));
}

TEST_F(ImageLibraryTest, ThumbnailsStretchThePictureIntoTheLowerLeftOfTheCanvas) {
  struct Case {
    const char* name;
    const char* magic;
    int tolerance;  // JPEG at compression factor 0.5 blurs colour edges
  };
  const Case cases[] = {
      {"a.png", "\x89PNG", 4}, {"b.jpeg", "\x89PNG", 4}, {"c.Tiff", "II*", 4}, {"d.jpg", "\xff\xd8\xff", 30}};
  std::vector<std::string> paths;
  // A pure green of 160, so the checks below read byte 1 of each pixel.
  for (const Case& c : cases) paths.push_back(picture(c.name, 0, 160, 0));
  ASSERT_TRUE(addImages(paths));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readBytes(thumbPath(c.name)).substr(0, std::strlen(c.magic)), c.magic);
    auto thumb = readPicture(thumbPath(c.name));
    ASSERT_TRUE(thumb);
    // The canvas is 102 by 76. The 300 by 200 source is stretched to 100 by 68 in its lower left,
    // which leaves rows 0 to 7 and columns 100 and 101 empty.
    EXPECT_EQ(thumb->pixelsWide(), 102);
    EXPECT_EQ(thumb->pixelsHigh(), 76);
    auto pixel = [&](int x, int y) { return thumb->row(y) + x * 4; };
    EXPECT_NEAR(pixel(50, 40)[1], 160, c.tolerance);  // inside the picture
    EXPECT_NEAR(pixel(1, 74)[1], 160, c.tolerance);   // by its lower-left corner
    EXPECT_NEAR(pixel(98, 9)[1], 160, c.tolerance);   // by its upper-right corner
    // The strips above and to the right stay empty: clear, or black where the type has no alpha.
    EXPECT_LE(pixel(50, 7)[1], c.tolerance);
    EXPECT_LE(pixel(100, 40)[1], c.tolerance);
  }
}

TEST_F(ImageLibraryTest, ThumbnailsAverageFineDetailInsteadOfSamplingIt) {
  // One-pixel stripes, black and white, in large JPEG and PNG pictures: a thumbnail that samples
  // pixels comes out black, white or striped; one that averages them comes out an even grey.
  for (const char* name : {"stripes.jpg", "stripes.png"}) {
    SCOPED_TRACE(name);
    // 2400 by 1632 is 24 times the 100 by 68 area the picture fills, so each thumbnail pixel
    // covers 24 columns: 12 black and 12 white.
    auto image = BitmapImage::create(2400, 1632);
    for (int y = 0; y < image->pixelsHigh(); ++y) {
      for (int x = 0; x < image->pixelsWide(); ++x) {
        // Odd columns are white and even columns are black.
        std::uint8_t v = x % 2 ? 255 : 0;
        std::uint8_t* p = image->row(y) + x * 4;
        p[0] = p[1] = p[2] = v, p[3] = 255;
      }
    }
    // The thumbnail is built straight from the bitmap here, without going through a file.
    auto picture = libraryThumbnailImage(*image);
    ASSERT_TRUE(picture);
    int low = 255, high = 0;
    // Rows 8 to 75 and columns 0 to 99 are where the picture lies, so the empty strips are left
    // out.
    for (int y = 8; y < 76; ++y) {
      for (int x = 0; x < 100; ++x) {
        low = std::min<int>(low, picture->row(y)[x * 4]);
        high = std::max<int>(high, picture->row(y)[x * 4]);
      }
    }
    // The mean of 12 zeros and 12 values of 255 is about 128. The range 110 to 145 allows for
    // filtering yet rejects pure black, pure white or stripes.
    EXPECT_GE(low, 110);
    EXPECT_LE(high, 145);
  }
}

TEST_F(ImageLibraryTest, TwoPicturesOfOneNameGetTwoEntriesAndTheLaterOnesThumbnail) {
  // The subfolder lets a second picture carry the same base name.
  mkdir((files + "/other").c_str(), 0700);
  std::string first = picture("same.png", 255, 0, 0);
  std::string second = picture("other/same.png", 0, 0, 255);
  ASSERT_TRUE(addImages({first, second}));
  auto doc = library();
  auto entries = lib::findCategory(doc->root(), kMine).childElements();
  ASSERT_EQ(entries.size(), 2u);
  // Both entries carry the label same.png, yet their IDs differ.
  EXPECT_EQ(entries[0].attribute("label"), entries[1].attribute("label"));
  EXPECT_NE(entries[0].attribute("ID"), entries[1].attribute("ID"));
  EXPECT_EQ(entries[1].attribute("FileName"), second);
  // Thumbnails are keyed by base name only, so the second picture's thumbnail replaces the first.
  auto thumb = readPicture(thumbPath("same.png"));
  ASSERT_TRUE(thumb);
  // Pixel (50, 40) lies inside the picture area, and byte 2 is blue.
  EXPECT_GT(thumb->row(40)[50 * 4 + 2], 200);  // blue: the later picture
}

TEST_F(ImageLibraryTest, WithoutATemplateTheMinimalOneIsWrittenAndUsed) {
  ASSERT_TRUE(addImages({picture("a.png")}));
  auto templ = XmlDocument::parse(readBytes(templatePath()));
  ASSERT_TRUE(templ);
  // The minimal template is an empty root category labelled untitled.
  EXPECT_EQ(templ->root().toXml(), "<Category ID=\"" + kRoot + "\" label=\"untitled\"/>");
  // rfind from position 0 checks that the file begins with this declaration.
  EXPECT_EQ(readBytes(templatePath()).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  // The library copied from it holds only the new My Images, which is appended because there is no
  // anchor.
  EXPECT_EQ(labels(library()->root()), std::vector<std::string>{"My Images"});
}

TEST_F(ImageLibraryTest, AResourcesFolderThatCannotTakeTheTemplateEndsWithNoLibrary) {
  // A plain file where the scripts folder belongs makes both writing the template and copying it
  // fail.
  removeTree(resources + "/scripts");
  writeBytes(resources + "/scripts", "a file where the folder belongs");
  // Each failure is logged once; the add reports false, and no library and no event appear.
  EXPECT_FALSE(addImages({picture("a.png")}));
  EXPECT_EQ(log.countExact('E', "Error writing " + templatePath()), 1);
  EXPECT_EQ(log.countExact('E', "Failed to copy " + templatePath() + " to " + libraryPath()), 1);
  EXPECT_FALSE(pathExists(libraryPath()));
  EXPECT_TRUE(view->events().empty());
  EXPECT_EQ(application().windowLevel(), WindowLevel::ScreenSaver);
}

TEST_F(ImageLibraryTest, ALibraryWithoutARootCategoryIsLeftAlone) {
  // The stored library lacks the root category ID, so the add fails without logging an error and
  // leaves the file byte for byte unchanged.
  const std::string stored = "<Category ID=\"other\" label=\"x\"/>";
  writeBytes(libraryPath(), stored);
  EXPECT_FALSE(addImages({picture("a.png")}));
  EXPECT_EQ(readBytes(libraryPath()), stored);
  EXPECT_EQ(log.count('E', ""), 0);
  EXPECT_TRUE(view->events().empty());
}

TEST_F(ImageLibraryTest, TheRootCategoryMayLieBelowAWrapper) {
  // The root category is sought below the document element, so a Library wrapper around it is
  // accepted.
  writeBytes(libraryPath(), "<Library><Category ID=\"" + kRoot + "\" label=\"L\"/></Library>");
  ASSERT_TRUE(addImages({picture("a.png")}));
  EXPECT_EQ(labels(lib::findCategory(library()->root(), kRoot)), std::vector<std::string>{"My Images"});
}

TEST_F(ImageLibraryTest, FilesThatAreNoPicturesAreSkippedWithoutWaitingOnThem) {
  std::string fifo = files + "/pipe.png";
  // Opening a FIFO for reading blocks until a writer appears, so the helper has to reject it
  // without opening it, or the test hangs.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  mkdir((files + "/folder.png").c_str(), 0700);
  // /dev/zero never ends, and a folder and a missing path also carry a .png name; four of the five
  // paths are rejected and only ok.png is added.
  ASSERT_TRUE(addImages({fifo, "/dev/zero", files + "/folder.png", files + "/missing.png", picture("ok.png")}));
  EXPECT_EQ(log.count('E', "invalid format?"), 4);
  EXPECT_EQ(labels(lib::findCategory(library()->root(), kMine)), std::vector<std::string>{"ok.png"});
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefresh});
}

TEST_F(ImageLibraryTest, NamesThatXmlCannotHoldAreLeftOutAndTheOthersKept) {
  std::string latin1 = picture("caf\xe9.png");  // from an old USB stick
  // The escape character, like the Latin-1 byte above, cannot appear in XML text.
  std::string escape = picture("red\x1b[31m.png");
  std::string good = picture("good.png");
  ASSERT_TRUE(addImages({latin1, escape, good}));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefresh});
  const std::string leftOut = "Left out, the name cannot be written as XML text: " + files + "/";
  // Such names are logged as warnings, with the offending bytes shown as hex escapes, and they get
  // neither an entry nor a thumbnail.
  EXPECT_EQ(log.countExact('W', leftOut + "caf\\xe9.png"), 1);
  EXPECT_EQ(log.countExact('W', leftOut + "red\\x1b[31m.png"), 1);
  auto doc = library();
  ASSERT_TRUE(doc) << readBytes(libraryPath());
  EXPECT_EQ(labels(lib::findCategory(doc->root(), kMine)), std::vector<std::string>{"good.png"});
  EXPECT_FALSE(pathExists(thumbPath("caf\xe9.png")));

  // A later addition finds a library it can read.
  ASSERT_TRUE(addImages({picture("later.png")}));
  EXPECT_EQ(labels(lib::findCategory(library()->root(), kMine)), (std::vector<std::string>{"good.png", "later.png"}));
}

TEST_F(ImageLibraryTest, ALibraryThatCannotBeReadIsReportedAndLeftAsItIs) {
  std::string elsewhere = files + "/library.xml";
  writeBytes(elsewhere, "<Category ID=\"" + kRoot + "\" label=\"L\"/>");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"500 MB",
       [](const std::string& path) {
         writeBytes(path, "");
         // 500 << 20 is 524288000 bytes, that is 500 MiB; truncate extends the empty file to that
         // size.
         ASSERT_EQ(truncate(path.c_str(), 500 << 20), 0);
       }},
      {"another user's link",
       [&](const std::string& path) {
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         // lchown changes the owner of the link itself, not of its target.
         ASSERT_EQ(lchown(path.c_str(), 12345, 12345), 0);
       }},
      {"no longer XML", [](const std::string& path) { writeBytes(path, "<Category ID=\"x\"><Media label=\"caf\xe9"); }},
  };
  std::string picturePath = picture("a.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(libraryPath().c_str());
    c.make(libraryPath());
    struct stat before;
    // lstat does not follow the link, so the link itself is what gets compared.
    ASSERT_EQ(lstat(libraryPath().c_str(), &before), 0);
    log.clear();
    EXPECT_FALSE(addImages({picturePath}));
    // Exactly one error naming the library path per case, because the log is cleared before each
    // case.
    EXPECT_EQ(log.count('E', libraryPath()), 1) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(view->takeEvents().empty());
    struct stat after;
    ASSERT_EQ(lstat(libraryPath().c_str(), &after), 0);
    // The same inode and size before and after show that the file was neither replaced nor
    // rewritten.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
  }
  unlink(libraryPath().c_str());
}

TEST_F(ImageLibraryTest, AtStartALibraryThatCannotBeReadIsSetAsideAndTheLibraryStartsAgain) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"Latin-1 names", [](const std::string& path) { writeBytes(path, "<Category ID=\"x\"><Media label=\"caf\xe9\"/></Category>"); },
       "not XML"},
      {"truncated", [](const std::string& path) { writeBytes(path, "<Category ID=\"x\"><Media lab"); }, "not XML"},
      {"500 MB",
       [](const std::string& path) {
         writeBytes(path, "<Category ID=\"x\">");
         ASSERT_EQ(truncate(path.c_str(), 500 << 20), 0);
       },
       "file too large"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
  };
  std::string picturePath = picture("a.png");
  // n goes up by one per case and is passed, with the case's reason, to expectSetAside.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    unlink(libraryPath().c_str());
    c.make(libraryPath());
    test::FileToSetAside file(libraryPath());
    log.clear();
    send("startup");
    EXPECT_EQ(log.count('E', ""), 1) << ::testing::PrintToString(log.lines());
    file.expectSetAside(log, c.why, n);
    auto events = view->takeEvents();
    ASSERT_GE(events.size(), 2u);
    // With no readable library left, the second startup event points the movie at the template
    // path, which is relative to the resources.
    EXPECT_EQ(events[1], (Event{"ImagesXml", "Location", "scripts/img/Category.xml"})) << "the template";
    // Once the library is set aside, a fresh one is made from the template, so adding pictures
    // works again.
    EXPECT_TRUE(addImages({picturePath}));
    EXPECT_EQ(labels(lib::findCategory(library()->root(), kMine)), std::vector<std::string>{"a.png"});
    EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefresh});
  }
  // A library that reads stays where it is, and the movie is pointed at it.
  log.clear();
  // The last case left a library that reads, so a further startup logs no error and reports the
  // library's absolute path.
  send("startup");
  EXPECT_EQ(log.count('E', ""), 0);
  EXPECT_EQ(view->takeEvents()[1], (Event{"ImagesXml", "Location", libraryPath()}));
}

// A data folder that may not be written (its mode, binding root too): a library that does not
// parse cannot be set aside. It stays as it is, reported once, and the movie gets the template;
// adding pictures then answers NO without reporting it again.
TEST_F(ImageLibraryTest, AtStartALibraryThatCannotBeReadNorSetAsideStaysAndTheMovieGetsTheTemplate) {
  const std::string broken = "<Category ID=\"x\"><Media lab";
  writeBytes(libraryPath(), broken);
  std::string picturePath = picture("a.png");
  ASSERT_EQ(chmod(dataFolder().c_str(), 0500), 0);
  bool added = true;
  std::vector<Event> atStart;
  {
    // The binding lasts for this block only, so both the startup and the add run under it.
    test::PermissionsBindRoot permissions;
    send("startup");
    atStart = view->takeEvents();
    added = addImages({picturePath});
  }
  // Write permission is given back after the block and before the checks.
  ASSERT_EQ(chmod(dataFolder().c_str(), 0700), 0);
  EXPECT_EQ(log.count('E', ""), 1) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(log.count('E', "Unable to read " + libraryPath() + ": not XML"), 1);
  // The failure to set the library aside is a warning, not an error, so the error count above
  // stays at one.
  EXPECT_EQ(log.countExact('W', "Unable to set " + libraryPath() + " aside: permission denied"), 1);
  ASSERT_GE(atStart.size(), 2u);
  EXPECT_EQ(atStart[1], (Event{"ImagesXml", "Location", "scripts/img/Category.xml"})) << "the template";
  EXPECT_FALSE(added);
  EXPECT_TRUE(view->takeEvents().empty());
  EXPECT_EQ(readBytes(libraryPath()), broken);
  // The data folder still holds only the library: no set-aside copy and no thumbs folder.
  EXPECT_EQ(folderEntries(dataFolder()), std::vector<std::string>{"Category.xml"});
}

TEST_F(ImageLibraryTest, PrintAndVeryLargePhotosGetThumbnails) {
  std::string print = files + "/print.jpg";
  ASSERT_TRUE(copyRegularFile(MV_SOURCE_DIR "/tests/fixtures/pictures/ycck-adobe.jpg", print, false));
  // A 12000 x 9000 photo: 108 million pixels, more than any picture decoded whole.
  std::string data = test::encoded(*test::halves(16, 16), BitmapImageFileType::JPEG);
  std::size_t frame = data.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  // Four bytes at five past the found marker are replaced so that the header declares the size
  // given above, while the encoded data stays that of the 16 by 16 picture.
  data.replace(frame + 5, 4, "\x23\x28\x2e\xe0", 4);
  std::string photo = files + "/phone.jpg";
  writeBytes(photo, data);
  ASSERT_TRUE(addImages({print, photo}));
  // Neither picture may log an error, including the one whose header declares the huge size.
  EXPECT_EQ(log.count('E', ""), 0) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(labels(lib::findCategory(library()->root(), kMine)), (std::vector<std::string>{"print.jpg", "phone.jpg"}));
  for (const char* name : {"print.jpg", "phone.jpg"}) {
    auto thumb = readPicture(thumbPath(name));
    ASSERT_TRUE(thumb) << name;
    EXPECT_EQ(thumb->pixelsWide(), 102);
  }
  auto thumb = readPicture(thumbPath("print.jpg"));
  // These checks expect red at the top and blue at the bottom of the print's thumbnail.
  EXPECT_GT(thumb->row(12)[50 * 4], 200);      // red at the top
  EXPECT_GT(thumb->row(72)[50 * 4 + 2], 200);  // blue at the bottom
}

TEST_F(ImageLibraryTest, ThumbnailsKeepThePicturesTopAtTheTop) {
  auto halves = test::halves(300, 200);
  struct Case {
    const char* name;
    std::string data;
  };
  // Each format, including the three BMP layouts the test helpers produce, must come out with red
  // on top.
  const Case cases[] = {
      {"a.png", test::encoded(*halves, BitmapImageFileType::PNG)},
      {"b.jpg", test::encoded(*halves, BitmapImageFileType::JPEG)},
      {"c.gif", test::encoded(*halves, BitmapImageFileType::GIF)},
      {"d.tiff", test::encoded(*halves, BitmapImageFileType::TIFF)},
      {"e.bmp", test::bmpFileOf(*halves)},
      {"f.bmp", test::bmpFileOf(*halves, true)},
      {"g.bmp", test::rleBmpFile(*halves, 8)},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    paths.push_back(files + "/" + c.name);
    writeBytes(paths.back(), c.data);
  }
  ASSERT_TRUE(addImages(paths));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto thumb = readPicture(thumbPath(c.name));
    ASSERT_TRUE(thumb);
    // The picture fills rows 8 to 75 of the canvas: red in its upper half, blue in its lower.
    for (int y : {10, 38}) EXPECT_GT(thumb->row(y)[50 * 4], 200) << y;
    for (int y : {46, 74}) EXPECT_GT(thumb->row(y)[50 * 4 + 2], 200) << y;
  }
}

TEST_F(ImageLibraryTest, PicturesWithNamesUpToTheLimitGetEntriesAndThumbnails) {
  std::vector<std::string> paths, names;
  // Names of each length in test::kNameLengths, each ending in .png.
  for (std::size_t length : test::kNameLengths) {
    names.push_back(test::nameOfLength(length, ".png"));
    paths.push_back(picture(names.back()));
  }
  ASSERT_TRUE(addImages(paths));
  EXPECT_EQ(log.count('E', ""), 0) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(labels(lib::findCategory(library()->root(), kMine)), names);
  for (const auto& name : names) EXPECT_TRUE(readPicture(thumbPath(name))) << name.size();
  // Only the thumbnails themselves may remain, so any temporary file left beside them fails this
  // check.
  EXPECT_EQ(folderEntries(dataFolder() + "/thumbs"), (std::vector<std::string>{names[0], names[1], names[2]}))
      << "no temporary file is left";
}

TEST_F(ImageLibraryTest, PhoneAndCameraPhotosAndScansGetUprightThumbnails) {
  // A landscape-stored photo or scan green, red / blue, white, with the orientation its camera or
  // scanner recorded: in a JPEG's EXIF data, or a TIFF's own tag. Each case: where the green
  // quarter is on the thumbnail, as viewers show the picture.
  auto stored = test::quarters(200, 100);
  const std::string jpeg = test::encoded(*stored, BitmapImageFileType::JPEG);
  struct Case {
    const char* name;
    std::string data;
    std::uint32_t corners[4];  // top left, top right, bottom left, bottom right
  };
  // Orientation 6 turns the stored picture a quarter turn clockwise. Stored green, red over blue,
  // white then shows blue at top left, green at top right, white at bottom left and red at bottom
  // right. Orientation 3 is a half turn, and orientation 5 mirrors the picture across its main
  // diagonal.
  const Case cases[] = {
      {"portrait.jpg", test::withExifOrientation(jpeg, 6), {test::kBlue, test::kGreen, test::kWhite, test::kRed}},
      {"upside-down.jpg", test::withExifOrientation(jpeg, 3), {test::kWhite, test::kBlue, test::kRed, test::kGreen}},
      {"other-portrait.jpg", test::withExifOrientation(jpeg, 8), {test::kRed, test::kWhite, test::kGreen, test::kBlue}},
      {"scan.tiff", test::tiffFileWithOrientation(*stored, 6), {test::kBlue, test::kGreen, test::kWhite, test::kRed}},
      {"mirrored-scan.tiff", test::tiffFileWithOrientation(*stored, 5),
       {test::kGreen, test::kBlue, test::kRed, test::kWhite}},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    paths.push_back(files + "/" + c.name);
    writeBytes(paths.back(), c.data);
  }
  ASSERT_TRUE(addImages(paths));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto thumb = readPicture(thumbPath(c.name));
    ASSERT_TRUE(thumb);
    // The photo fills columns 0 to 99 and rows 8 to 75.
    std::uint32_t seen[4] = {test::quarterColourAt(*thumb, 25, 25), test::quarterColourAt(*thumb, 75, 25),
                             test::quarterColourAt(*thumb, 25, 59), test::quarterColourAt(*thumb, 75, 59)};
    EXPECT_TRUE(std::equal(seen, seen + 4, c.corners)) << std::hex << seen[0] << " " << seen[1] << " " << seen[2]
                                                       << " " << seen[3];
  }
}

// ---- The movie's library ----

std::string libraryXml(const std::string& myImagesEntries, bool wrapped = true) {
  // Builds a library whose root category holds only My Images. With wrapped set it sits under a
  // Library element; otherwise the root category is the document element.
  std::string root = "<Category ID=\"" + kRoot + "\" label=\"L\"><Category ID=\"" + kMine + "\" label=\"My Images\">" +
                     myImagesEntries + "</Category></Category>";
  return wrapped ? "<Library>" + root + "</Library>" : root;
}
std::string media(const std::string& label) {
  // FileName and ID are both derived from the label, so the tests can pick entries out by ID.
  return "<Media label=\"" + label + "\" FileName=\"/p/" + label + "\" ID=\"" + label + "-id\"/>";
}

TEST_F(ImageLibraryTest, TheFirstStoreWritesTheMoviesLibraryAndTellsItWhere) {
  EXPECT_FALSE(send("updatecategoryxml", std::nullopt));  // no value: nothing parses
  EXPECT_EQ(log.countExact('E', "Error writing out to " + libraryPath()), 1);
  EXPECT_FALSE(pathExists(libraryPath()));

  helper->area<LibraryArea>()->updateCategoryXML(libraryXml(media("a")));
  // Both calls log the missing file at debug level, hence two.
  EXPECT_EQ(log.countExact('D', libraryPath() + " does not exist writing out"), 2);
  // On the first write the movie gets the library's location rather than an update event.
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"ImagesXml", "Location", libraryPath()}}));
  EXPECT_EQ(XmlDocument::parse(readBytes(libraryPath()))->root().toXml(), libraryXml(media("a")));
}

TEST_F(ImageLibraryTest, LaterStoresCarryTheStoredMyImagesEntriesOver) {
  writeBytes(libraryPath(), libraryXml(media("old1") + media("old2")));
  EXPECT_TRUE(helper->area<LibraryArea>()->updateCategoryXML(libraryXml(media("new"))));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kUpdate});
  auto doc = library();
  auto entries = lib::findCategory(doc->root(), kMine).childElements();
  std::vector<std::string> ids;
  for (XmlNode e : entries) ids.push_back(e.attribute("ID").value_or(""));
  // The new XML's own entries come first, followed by the stored My Images entries in their stored
  // order.
  EXPECT_EQ(ids, (std::vector<std::string>{"new-id", "old1-id", "old2-id"}));
  for (const char* line : {"exists", "xmlDoc is valid", "Loading Data with xml", "Loading xml document with data",
                           "oldRootNodes", "oldImageNodes", "oldNodes"}) {
    // Each debug line of the carry-over path appears exactly once.
    EXPECT_EQ(log.count('D', line), 1) << line;
  }

  // A root category that is the root element itself is not sought: the XML is written as given.
  EXPECT_TRUE(helper->area<LibraryArea>()->updateCategoryXML(libraryXml(media("solo"), false)));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kUpdate});
  EXPECT_EQ(library()->root().toXml(), libraryXml(media("solo"), false));
}

TEST_F(ImageLibraryTest, AnUnparsableStoreLeavesTheLibraryAsItWas) {
  writeBytes(libraryPath(), libraryXml(media("old")));
  EXPECT_FALSE(helper->area<LibraryArea>()->updateCategoryXML(std::string("<Category><unclosed></Category>")));
  // The parse error quotes the XML it was given.
  EXPECT_EQ(log.count('E', "Error parsing xml <Category><unclosed></Category> error:"), 1);
  EXPECT_EQ(readBytes(libraryPath()), libraryXml(media("old")));
  EXPECT_TRUE(view->events().empty());

  // A stored library that no longer parses is replaced; nothing is carried over from it.
  writeBytes(libraryPath(), "<broken");
  EXPECT_TRUE(helper->area<LibraryArea>()->updateCategoryXML(libraryXml(media("new"))));
  // The broken stored file is reported, and the new XML is written in its place.
  EXPECT_EQ(log.count('E', "Unable to parse " + libraryPath() + " error:"), 1);
  EXPECT_EQ(labels(lib::findCategory(library()->root(), kMine)), std::vector<std::string>{"new"});
}

// ---- The user image list ----

class UserImagesTest : public ImageLibraryTest {
 protected:
  std::string listPath() { return dataFolder() + "/images/UserImages.xml"; }
  void writeList(const std::string& images) {
    writeListText("<Root><ImageLibrary><UserImages>" + images + "</UserImages></ImageLibrary></Root>");
  }
  void writeListText(const std::string& text) {
    // mkdir fails once the folder exists, which is ignored, so writeListText can run more than
    // once.
    mkdir((dataFolder() + "/images").c_str(), 0700);
    writeBytes(listPath(), text);
  }
  // The path is escaped so that names holding quotes, ampersands or angle brackets still form
  // valid XML.
  static std::string image(const std::string& path) { return "<Image FileName=\"" + escapeXmlText(path) + "\"/>"; }
};

TEST_F(UserImagesTest, DeletingAPictureRemovesItsEntriesAndTheFile) {
  std::string odd = picture("it's \"odd\" <&>.png");
  std::string other = picture("other.png");
  // odd is listed twice, and one deletion removes both entries.
  writeList(image(odd) + image(other) + image(odd));
  // deleteImage gets the path in its escaped form and still matches the entries naming odd.
  EXPECT_TRUE(helper->area<LibraryArea>()->deleteImage(escapeXmlText(odd)));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kListUpdate});
  EXPECT_EQ(XmlDocument::parse(readBytes(listPath()))->root().toXml(),
            "<Root><ImageLibrary><UserImages>" + image(other) + "</UserImages></ImageLibrary></Root>");
  EXPECT_EQ(log.countExact('D', "Written data out to " + listPath()), 1);
  // Only the named file goes; the other picture stays.
  EXPECT_FALSE(pathExists(odd));
  EXPECT_TRUE(pathExists(other));
}

TEST_F(UserImagesTest, NothingIsWrittenOrDeletedWhenNoEntryMatches) {
  std::string kept = picture("kept.png");
  struct Case {
    const char* name;
    std::string list;
  };
  const Case cases[] = {
      {"no entry of that path", "<Root><ImageLibrary><UserImages>" + image(files + "/else.png") + "</UserImages></ImageLibrary></Root>"},
      {"the list's root is ImageLibrary itself", "<ImageLibrary><UserImages>" + image(kept) + "</UserImages></ImageLibrary>"},
      {"no UserImages", "<Root><ImageLibrary>" + image(kept) + "</ImageLibrary></Root>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeListText(c.list);
    std::string before = readBytes(listPath());
    EXPECT_FALSE(helper->area<LibraryArea>()->deleteImage(kept));
    EXPECT_EQ(readBytes(listPath()), before);
    EXPECT_TRUE(pathExists(kept));
  }
  unlink(listPath().c_str());
  // A missing list is logged at debug level, and the call reports false.
  EXPECT_FALSE(helper->area<LibraryArea>()->deleteImage(kept));
  EXPECT_EQ(log.countExact('D', listPath() + " does not exist"), 1);
  EXPECT_TRUE(view->events().empty());
}

TEST_F(UserImagesTest, AFolderIsNeverDeletedAndALinkGoesItself) {
  std::string folder = files + "/album";
  mkdir(folder.c_str(), 0700);
  std::string inside = picture("album/inside.png");
  std::string target = picture("target.png");
  std::string link = files + "/link.png";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  writeList(image(folder) + image(link));

  // A folder's entry is dropped with a warning while the folder and its contents stay, and
  // deleteImage still returns true.
  EXPECT_TRUE(helper->area<LibraryArea>()->deleteImage(folder));
  EXPECT_EQ(log.countExact('W', "Not a file, kept: " + folder), 1);
  EXPECT_TRUE(pathExists(inside));
  // The link itself is removed, not its target.
  EXPECT_TRUE(helper->area<LibraryArea>()->deleteImage(link));
  EXPECT_FALSE(pathExists(link));
  EXPECT_TRUE(pathExists(target));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{kListUpdate, kListUpdate}));
  // Both entries are gone, which leaves an empty UserImages element.
  EXPECT_EQ(XmlDocument::parse(readBytes(listPath()))->root().toXml(),
            "<Root><ImageLibrary><UserImages/></ImageLibrary></Root>");
}

}  // namespace
}  // namespace mirovale
