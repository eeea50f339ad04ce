// Clipboard exchange on the simulated pasteboard: what a paste hands the movie, what a copy
// leaves on the pasteboard, the clone of a copied record, bitmaps turned into JPEGs, and a paste
// whose read waits (the simulation holds it, as a slow owner would).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "LibraryTest.h"
#include "helper/library/ClipboardQueue.h"
#include "platform/Base64.h"
#include "platform/image/BitmapImage.h"
#include "platform/sim/SimPasteboard.h"
#include "support/LogCapture.h"
#include "support/LongNames.h"
#include "support/Pictures.h"

namespace mirovale {
namespace {

using test::readBytes;
using test::writeBytes;
using Event = SimMovieView::Event;

constexpr const char* kPrivate = "MiroValeFormat";
const std::string kSeparator = "!}-{!";

Event drop(const std::string& value) { return {"dataDrop", "value", value}; }

class ClipboardTest : public test::LibraryTest {
 protected:
  SimPasteboard& pasteboard() { return platform->sim.pasteboard(); }

  // What another program copied.
  void copied(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<std::string> types;
    for (const auto& item : items) types.push_back(item.first);
    pasteboard().declareTypes(types);
    for (const auto& item : items) pasteboard().setData(item.first, item.second);
    pasteboard().offerCopy();
  }

  // The PNG files in the temporary media folder.
  std::vector<std::string> pngFiles() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(tempFolder())) {
      if (entry.path().extension() == ".png") found.push_back(entry.path().filename());
    }
    return found;
  }

  std::unique_ptr<BitmapImage> pictureAt(const std::string& path) {
    std::string bytes = readBytes(path);
    return BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
};

TEST_F(ClipboardTest, PrivateTypeWinsOverTextAndTheValueChoosesObjectOrSlide) {
  copied({{Pasteboard::kStringType, "plain"}, {kPrivate, "<obj a=\"1\"/>"}});
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_TRUE(send("clipboardgetdata", std::string("False")));
  EXPECT_TRUE(send("clipboardgetdata", std::string("false")));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"pasteFlashObject", "value", "<obj a=\"1\"/>"},
                                                   {"pasteFlashObject", "value", "<obj a=\"1\"/>"},
                                                   {"pasteFlashSlide", "value", "<obj a=\"1\"/>"}}));
}

TEST_F(ClipboardTest, PastedFilesAreHandledByKindInTheirOrder) {
  std::string photo = files + "/photo.JPG", notes = files + "/notes.txt", clip = files + "/clip.bxv";
  copied({{Pasteboard::kFilenamesType, fileUriList({photo, notes, clip})}, {Pasteboard::kStringType, "names"}});
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{drop("0" + photo), {"PlayVideoFile", "FileName", clip}}));
  EXPECT_EQ(log.countExact('W', "Failed to handle file path '" + notes + "'"), 1);

  // The answer is the last file's.
  copied({{Pasteboard::kFilenamesType, fileUriList({photo, notes})}});
  EXPECT_FALSE(send("clipboardgetdata"));
  copied({{Pasteboard::kFilenamesType, ""}});
  EXPECT_FALSE(send("clipboardgetdata"));
}

TEST_F(ClipboardTest, PastedBitmapBecomesAJpegThatLoadBitmapUsesAgain) {
  std::string sketch = files + "/sketch.bmp";
  writeBytes(sketch, test::bmpFile(40, 30));
  copied({{Pasteboard::kFilenamesType, fileUriList({sketch})}});
  EXPECT_TRUE(send("clipboardgetdata"));
  std::string jpeg = tempFolder() + "/image_sketch.bmp.jpg";
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("3" + jpeg)});
  auto picture = pictureAt(jpeg);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelsWide(), 40);
  EXPECT_EQ(picture->pixelsHigh(), 30);

  // loadBitmap of the same file finds the JPEG and converts nothing.
  std::string before = readBytes(jpeg);
  writeBytes(sketch, test::bmpFile(8, 8));
  EXPECT_TRUE(send("loadbitmap", sketch));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("3" + jpeg)});
  EXPECT_EQ(readBytes(jpeg), before);

  // A paste replaces it.
  copied({{Pasteboard::kFilenamesType, fileUriList({sketch})}});
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_EQ(pictureAt(jpeg)->pixelsWide(), 8);
}

TEST_F(ClipboardTest, BitmapsWithNamesNearTheLimitGetJpegsOfTheirOwn) {
  // "image_" + name + ".jpg" passes the limit: the name is shortened, each keeping its own JPEG.
  std::vector<std::string> jpegs;
  for (std::size_t length : test::kNameLengths) {
    SCOPED_TRACE(length);
    std::string bitmap = files + "/" + test::nameOfLength(length, ".bmp");
    writeBytes(bitmap, test::bmpFile(10 + static_cast<int>(length) % 7, 9));
    EXPECT_TRUE(send("loadbitmap", bitmap));
    auto events = view->takeEvents();
    ASSERT_EQ(events.size(), 1u);
    std::string jpeg = events[0].value.substr(1);
    EXPECT_LE(lastPathComponent(jpeg).size(), 255u);
    EXPECT_TRUE(lastPathComponent(jpeg).starts_with("image_\xe5\x86\x99")) << jpeg;
    auto picture = pictureAt(jpeg);
    ASSERT_TRUE(picture) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(picture->pixelsWide(), 10 + static_cast<int>(length) % 7);
    jpegs.push_back(jpeg);
  }
  std::sort(jpegs.begin(), jpegs.end());
  EXPECT_EQ(std::unique(jpegs.begin(), jpegs.end()), jpegs.end());
}

TEST_F(ClipboardTest, LoadBitmapOfWhatIsNoPictureSendsNothing) {
  std::string fifo = files + "/pipe.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string broken = files + "/broken.bmp";
  writeBytes(broken, "BM not really");
  // A header that claims a large picture, and hardly any pixels.
  std::string truncated = files + "/truncated.bmp";
  writeBytes(truncated, test::bmpFile(4000, 3000).substr(0, 200));
  for (const auto& path : {files + "/missing.bmp", fifo, broken, truncated}) {
    EXPECT_FALSE(send("loadbitmap", path));
    std::string target = tempFolder() + "/image_" + lastPathComponent(path) + ".jpg";
    EXPECT_TRUE(view->takeEvents().empty()) << path;
    EXPECT_FALSE(pathExists(target)) << path;
    EXPECT_EQ(log.count('W', "Unable to convert bitmap '" + path + "'"), 1) << path;
  }
  // Top-down and RLE-compressed bitmaps, as other programs write them, are converted.
  for (const auto& [name, data] : {std::pair<std::string, std::string>{"top-down.bmp", test::bmpFileOf(*test::halves(40, 30), true)},
                                   {"rle8.bmp", test::rleBmpFile(*test::halves(40, 30), 8)}}) {
    writeBytes(files + "/" + name, data);
    EXPECT_TRUE(send("loadbitmap", files + "/" + name));
    std::string target = tempFolder() + "/image_" + name + ".jpg";
    EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("3" + target)}) << name;
    auto picture = pictureAt(target);
    ASSERT_TRUE(picture) << name;
    EXPECT_GT(picture->row(2)[20 * 4], 200) << name;         // red at the top
    EXPECT_GT(picture->row(27)[20 * 4 + 2], 200) << name;    // blue at the bottom
  }
  // A value that names no file cannot become a name in the media folder.
  EXPECT_FALSE(send("loadbitmap", "/"));
  EXPECT_FALSE(send("loadbitmap"));
  EXPECT_TRUE(view->takeEvents().empty());
}

TEST_F(ClipboardTest, PastedBitmapsThatFailAreWarnedAndSkipped) {
  std::string fifo = files + "/pipe.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string good = files + "/good.png";
  copied({{Pasteboard::kFilenamesType, fileUriList({fifo, good})}});
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("0" + good)});
  EXPECT_EQ(log.count('W', "Unable to build representation of bitmap '" + fifo + "'"), 1);
  EXPECT_EQ(log.countExact('W', "Failed to handle file path '" + fifo + "'"), 1);
}

TEST_F(ClipboardTest, PastedPictureIsWrittenAsPngNamedByTheMillisecondsSince2001) {
  std::string tiff = test::tiffData(test::gradient(64, 48));
  copied({{Pasteboard::kTIFFType, tiff}});
  EXPECT_TRUE(send("clipboardgetdata"));
  finishPaste();
  // The simulated clock stands at 820000000 s after the reference date.
  std::string first = tempFolder() + "/820000000000.png";
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("0" + first)});
  auto picture = pictureAt(first);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(test::samePixels(*picture, *test::gradient(64, 48)));

  // A second picture in the same millisecond takes the next one and leaves the first alone.
  std::string before = readBytes(first);
  copied({{Pasteboard::kTIFFType, test::tiffData(test::gradient(8, 8))}});
  EXPECT_TRUE(send("clipboardgetdata"));
  finishPaste();
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("0" + tempFolder() + "/820000000001.png")});
  EXPECT_EQ(readBytes(first), before);
}

TEST_F(ClipboardTest, APastedScanStoredTurnedIsWrittenUpright) {
  // Stored 200 x 100 green, red / blue, white; its orientation tag says the stored rows are the
  // picture's right side (turned a quarter clockwise to be shown).
  copied({{Pasteboard::kTIFFType, test::tiffFileWithOrientation(*test::quarters(200, 100), 6)}});
  EXPECT_TRUE(send("clipboardgetdata"));
  finishPaste();
  auto picture = pictureAt(tempFolder() + "/820000000000.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelsWide(), 100);
  EXPECT_EQ(picture->pixelsHigh(), 200);
  EXPECT_EQ(test::quarterColourAt(*picture, 25, 50), test::kBlue);
  EXPECT_EQ(test::quarterColourAt(*picture, 75, 50), test::kGreen);
  EXPECT_EQ(test::quarterColourAt(*picture, 25, 150), test::kWhite);
  EXPECT_EQ(test::quarterColourAt(*picture, 75, 150), test::kRed);
}

// A JPEG file whose header claims more pixels than a picture may have.
std::string jpegClaiming(int width, int height) {
  std::string jpeg = test::encoded(*test::gradient(16, 16), BitmapImageFileType::JPEG);
  size_t frame = jpeg.find("\xff\xc0");
  if (frame == std::string::npos) return {};
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width);
  return jpeg;
}

// What a paste that ends without a picture says: what was found, by its real kind, and nothing
// of a TIFF that was never offered.
TEST_F(ClipboardTest, APasteWithoutAPictureSaysWhatItFound) {
  struct Case {
    const char* name;
    std::optional<std::string> picture;  // on the pasteboard; nothing: the pasteboard empty
    std::vector<std::string> warnings;   // the W lines, in order
  };
  const std::string nothing = "Nothing pasted: no object, files, text or picture was found on the clipboard";
  const Case cases[] = {
      {"empty", std::nullopt, {nothing}},
      {"damaged TIFF", std::string("II*\0 damaged", 12),
       {"Failed to load representation of TIFF data", "Failed to get data for TIFF format"}},
      {"JPEG too large", jpegClaiming(9000, 8000),
       {"Failed to load representation of JPEG data", "Failed to get data for JPEG format"}},
      {"no picture at all", std::string("just bytes"),
       {"Failed to load representation of unrecognised picture data",
        "Failed to get data for unrecognised picture format"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.picture) copied({{Pasteboard::kTIFFType, *c.picture}});
    else copied({});
    test::LogCapture log;
    send("clipboardgetdata");
    finishPaste();
    EXPECT_TRUE(view->takeEvents().empty());
    // The paste's own lines; the decoders' (TIFF ..., JPEG: ...) say what they found wrong.
    std::vector<std::string> warnings;
    int tiff = 0;
    for (const auto& line : log.lines()) {
      if (line.find("<W>: ") == std::string::npos) continue;
      std::string message = line.substr(line.find(" - ") + 3);
      tiff += message.find("TIFF") != std::string::npos;
      if (message.rfind("TIFF ", 0) != 0 && message.rfind("JPEG: ", 0) != 0) warnings.push_back(message);
    }
    EXPECT_EQ(warnings, c.warnings);
    if (c.name != std::string("damaged TIFF")) {
      EXPECT_EQ(tiff, 0);
    }
    EXPECT_TRUE(pngFiles().empty());
  }
}

// A picture is made a PNG and written on a thread of its own (held here as a photo's size would
// keep it busy): the movie's other calls are answered meanwhile, the clipboard commands after the
// paste wait for it, and its drop comes first.
TEST_F(ClipboardTest, APastedPictureIsMadeWhileTheMovieGoesOn) {
  auto picture = test::gradient(64, 48);
  copied({{Pasteboard::kTIFFType, test::bmpFileOf(*picture)}});
  library().clipboardQueue().holdWork(true);
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_TRUE(send("clipboardclonedata", "after the paste"));
  send("settingslocation");
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"Settings", "Location", "false"}}));
  EXPECT_TRUE(library().pasteWaiting());

  library().clipboardQueue().holdWork(false);
  finishPaste();
  std::string png = tempFolder() + "/820000000000.png";
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{drop("0" + png), drop("2after the paste")}));
  auto written = pictureAt(png);
  ASSERT_TRUE(written);
  EXPECT_TRUE(test::samePixels(*written, *picture));
}

// The end comes while the picture is being made: the work is stopped, nothing is written or
// dropped. Quit and signals give the paste up at once with the commands behind it; the end of
// input gives it the grace of a read first.
TEST_F(ClipboardTest, TheEndStopsAPictureBeingMade) {
  enum class End { quit, endOfInput };
  struct Case {
    const char* name;
    End end;
    const char* warning;
    std::vector<Event> after;  // what the commands behind the paste sent
  };
  const Case cases[] = {
      {"quit", End::quit, "Paste of clipboardgetdata given up: the program is ending", {}},
      {"end of input", End::endOfInput, "Gave up finishing the paste of clipboardgetdata: the program is ending",
       {drop("2behind")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    copied({{Pasteboard::kTIFFType, test::tiffData(test::gradient(640, 480))}});
    library().clipboardQueue().holdWork(true);
    EXPECT_TRUE(send("clipboardgetdata"));
    EXPECT_TRUE(send("clipboardclonedata", "behind"));
    if (c.end == End::quit) {
      // Returns once the work has seen its stop and ended.
      library().abandonPastes();
    } else {
      library().finishPastesSoon();
      double start = loop().elapsed();
      loop().drain();
      EXPECT_DOUBLE_EQ(loop().elapsed() - start, ClipboardQueue::kEndingGraceSeconds);
    }
    EXPECT_FALSE(library().pasteWaiting());
    loop().drain();
    library().clipboardQueue().holdWork(false);
    EXPECT_EQ(view->takeEvents(), c.after);
    EXPECT_EQ(log.countExact('W', c.warning), 1) << ::testing::PrintToString(log.lines());
    // The stop came before a row was made: nothing is said of the picture, nothing written.
    EXPECT_EQ(log.count('W', "Failed to load representation"), 0);
    EXPECT_TRUE(pngFiles().empty());
  }
}

TEST_F(ClipboardTest, PastedTextIsDropTwo) {
  copied({{Pasteboard::kStringType, "Grüße <b> & \"quotes\"\nline two"}, {Pasteboard::kTIFFType, "x"}});
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("2Grüße <b> & \"quotes\"\nline two")});
}

// Each part is in place the moment the copy takes the pasteboard: a program that pastes as soon as
// it sees the new owner finds them all.
TEST_F(ClipboardTest, CopyPutsEachPresentPartOnThePasteboard) {
  std::string png = test::pngData(test::gradient(20, 10));
  EXPECT_TRUE(send("clipboardsetdata", "a<b" + kSeparator + base64::encode(png) + kSeparator + "<o/>"));
  EXPECT_EQ(pasteboard().declarations.back(),
            (std::vector<std::string>{Pasteboard::kStringType, Pasteboard::kTIFFType, kPrivate}));
  ASSERT_TRUE(pasteboard().lastOffer);
  const PasteboardContent& offered = *pasteboard().lastOffer;
  EXPECT_EQ(offered.types(), pasteboard().declarations.back());
  auto dataOffered = [&](const std::string& type) { return offered.data(type) ? *offered.data(type) : "(none)"; };
  EXPECT_EQ(dataOffered(Pasteboard::kStringType), "a<b");
  EXPECT_EQ(dataOffered(kPrivate), "<o/>");
  // A PNG goes as it came; another picture as TIFF.
  EXPECT_EQ(dataOffered(Pasteboard::kTIFFType), png);
  EXPECT_EQ(pasteboard().types(), offered.types());
  std::string gif = test::encoded(*test::gradient(20, 10), BitmapImageFileType::GIF);
  EXPECT_TRUE(send("clipboardsetdata", "null" + kSeparator + base64::encode(gif)));
  auto tiff = pasteboard().dataForType(Pasteboard::kTIFFType).value_or("");
  ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
  auto picture = BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(tiff.data()), tiff.size());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelsWide(), 20);
}

// A PNG that does not read whole is taken off again, with a word; the other parts stay.
TEST_F(ClipboardTest, ACopiedPngThatDoesNotReadWholeIsTakenOff) {
  test::LogCapture log;
  std::string png = test::pngData(test::gradient(20, 10));
  EXPECT_TRUE(send("clipboardsetdata", "text" + kSeparator + base64::encode(png.substr(0, png.size() - 20))));
  EXPECT_EQ(pasteboard().types(), std::vector<std::string>{Pasteboard::kStringType});
  EXPECT_EQ(log.count('W', "does not read whole"), 1);
}

TEST_F(ClipboardTest, RecordsWithAbsentPartsCopyAndCloneOnlyWhatIsThere) {
  struct Case {
    std::string record;
    std::vector<std::string> types;  // on the pasteboard after the copy
    std::vector<Event> clone;
    bool answer;
  };
  const std::vector<Case> cases = {
      {"hello" + kSeparator + "null", {Pasteboard::kStringType}, {drop("2hello")}, true},
      {"just text", {Pasteboard::kStringType}, {drop("2just text")}, true},
      {"null" + kSeparator + kSeparator + "obj" + kSeparator + "ignored", {kPrivate}, {{"pasteFlashObject", "value", "obj"}}, true},
      {"t" + kSeparator + "junk!!" + kSeparator + "null", {Pasteboard::kStringType}, {drop("2t")}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send("clipboardsetdata", c.record), c.answer) << c.record;
    EXPECT_EQ(pasteboard().types(), c.types) << c.record;
    EXPECT_EQ(send("clipboardclonedata", c.record), c.answer) << c.record;
    EXPECT_EQ(view->takeEvents(), c.clone) << c.record;
  }
  // No record: nothing is declared, nothing sent.
  size_t declared = pasteboard().declarations.size();
  EXPECT_FALSE(send("clipboardsetdata"));
  EXPECT_FALSE(send("clipboardclonedata"));
  EXPECT_EQ(pasteboard().declarations.size(), declared);
  EXPECT_TRUE(view->takeEvents().empty());
}

TEST_F(ClipboardTest, TextCopiedAloneIsPastedBackAsText) {
  EXPECT_TRUE(send("clipboardsetdata", "back again"));
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("2back again")});
}

TEST_F(ClipboardTest, ClonePrivatePartAloneAndTextBeforePicture) {
  std::string png = base64::encode(test::pngData(test::gradient(4, 4)));
  EXPECT_TRUE(send("clipboardclonedata", "t" + kSeparator + png + kSeparator + "obj"));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"pasteFlashObject", "value", "obj"}}));

  EXPECT_TRUE(send("clipboardclonedata", "t" + kSeparator + png));
  auto events = view->takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], drop("2t"));
  EXPECT_EQ(events[1], drop("0" + tempFolder() + "/820000000000.png"));
  EXPECT_TRUE(test::samePixels(*pictureAt(tempFolder() + "/820000000000.png"), *test::gradient(4, 4)));
}

TEST_F(ClipboardTest, LocationBelowScriptsIsInsideTheResourcesFolder) {
  std::string resources = home + "/Bundle.app/Contents/Resources";
  ASSERT_EQ(system(("mkdir -p '" + resources + "/scripts/img'").c_str()), 0);
  writeBytes(resources + "/scripts/img/frame.png", test::pngData(test::gradient(6, 5)));
  platform->bundle = MainBundle(home + "/Bundle.app");

  std::string record = "null" + kSeparator + "location:/scripts/img/frame.png";
  EXPECT_TRUE(send("clipboardsetdata", record));
  EXPECT_EQ(pasteboard().types(), std::vector<std::string>{Pasteboard::kTIFFType});
  EXPECT_TRUE(send("clipboardclonedata", record));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("0" + resources + "/scripts/img/frame.png")});

  // Other paths are taken as they are; whether the file is there is not looked at by the clone.
  EXPECT_TRUE(send("clipboardclonedata", "null" + kSeparator + "location:x/nowhere/a.png"));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("0/nowhere/a.png")});

  // Climbing out of the resources folder is refused.
  std::string outside = "null" + kSeparator + "location:/scripts/../../../etc/passwd";
  EXPECT_FALSE(send("clipboardclonedata", outside));
  EXPECT_FALSE(send("clipboardsetdata", outside));
  EXPECT_TRUE(view->takeEvents().empty());
  EXPECT_EQ(log.count('W', "Refused a path that leaves the resources folder"), 2);
}

TEST_F(ClipboardTest, CopyFailuresAreWarnedAndTheAnswerIsTheLastWrite) {
  EXPECT_FALSE(send("clipboardsetdata", "null" + kSeparator + "location:x/dev/zero"));
  EXPECT_EQ(log.count('W', "Failed to load contents of /dev/zero"), 1);
  EXPECT_FALSE(send("clipboardsetdata", "null" + kSeparator + "%%%%"));
  EXPECT_EQ(log.countExact('W', "Failed to load base64 string"), 1);

  pasteboard().refuseWrites = true;
  EXPECT_FALSE(send("clipboardsetdata", "text" + kSeparator + "null" + kSeparator + "obj"));
  EXPECT_EQ(log.countExact('W', "Failed to write string data to clipboard"), 1);
  EXPECT_EQ(log.countExact('W', "Failed to write MiroValeFormat to clipboard"), 1);
}

TEST_F(ClipboardTest, NulCharactersAndFilePathsThatAreNoTextAreLeftOut) {
  copied({{Pasteboard::kStringType, std::string("a\0b\0c", 5)}});
  EXPECT_TRUE(send("clipboardgetdata"));
  copied({{kPrivate, std::string("<o>\0</o>", 8)}});
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{drop("2abc"), {"pasteFlashObject", "value", "<o></o>"}}));
  EXPECT_EQ(log.countExact('W', "Dropped 2 NUL characters from the pasted text"), 1);
  EXPECT_EQ(log.countExact('W', "Dropped 1 NUL characters from the pasted object"), 1);

  // Entries whose path is not UTF-8 (percent-encoded or raw) or holds a NUL; the others arrive.
  std::string a = files + "/a.png", b = files + "/b.gif";
  copied({{Pasteboard::kFilenamesType, fileUriList({a}) + "file:///tmp/caf%E9.jpg\r\nfile:///tmp/raw\xe9.png\r\n" +
                                           "file:///tmp/nul%00.png\r\n" + fileUriList({b})}});
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{drop("0" + a), drop("0" + b)}));
  for (const char* uri : {"file:///tmp/caf%E9.jpg", "file:///tmp/raw%E9.png", "file:///tmp/nul%00.png"}) {
    EXPECT_EQ(log.countExact('W', std::string("Left out a pasted file whose path is no text: ") + uri), 1) << uri;
  }
}

// The read is held as an owner that has not answered yet would hold it.
TEST_F(ClipboardTest, APasteThatWaitsHoldsTheClipboardCommandsAfterItAndNothingElse) {
  copied({{Pasteboard::kStringType, "before"}});
  pasteboard().holdReads = true;
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_TRUE(library().pasteWaiting());
  EXPECT_TRUE(send("clipboardclonedata", "cloned"));
  EXPECT_TRUE(send("clipboardsetdata", "copied"));
  EXPECT_TRUE(send("clipboardgetdata"));
  // The movie's other calls are answered meanwhile; the copy has not happened yet.
  send("settingslocation");
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"Settings", "Location", "false"}}));
  EXPECT_EQ(pasteboard().stringForType(Pasteboard::kStringType), "before");

  // The paste gets what was there when it was asked; the commands after it follow in order.
  pasteboard().holdReads = false;
  pasteboard().finishHeldReads();
  loop().drain();
  EXPECT_FALSE(library().pasteWaiting());
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{drop("2before"), drop("2cloned"), drop("2copied")}));
  EXPECT_EQ(pasteboard().stringForType(Pasteboard::kStringType), "copied");
}

TEST_F(ClipboardTest, APasteStillWaitingAtTheEndIsGivenUp) {
  copied({{Pasteboard::kStringType, "late"}});
  pasteboard().holdReads = true;
  // End of input: a short while more, then the paste ends as one that found nothing.
  EXPECT_TRUE(send("clipboardgetdata"));
  library().finishPastesSoon();
  double start = loop().elapsed();
  loop().drain();
  EXPECT_DOUBLE_EQ(loop().elapsed() - start, ClipboardQueue::kEndingGraceSeconds);
  EXPECT_FALSE(library().pasteWaiting());
  EXPECT_TRUE(view->takeEvents().empty());
  EXPECT_EQ(log.count('W', "Gave up waiting for the clipboard's owner: the program is ending"), 1);
  EXPECT_EQ(log.count('W', "Nothing pasted: "), 1);

  // The program ending: the paste and the commands behind it are given up, and nothing is sent.
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_TRUE(send("clipboardclonedata", "never"));
  helper->prepareToQuit();
  EXPECT_EQ(pasteboard().heldReads(), 0u);
  loop().drain();
  EXPECT_TRUE(view->takeEvents().empty());
  EXPECT_EQ(log.count('W', "Paste of clipboardgetdata given up: the program is ending"), 1);
  EXPECT_EQ(log.count('W', "Clipboard command clipboardclonedata not run: the program is ending"), 1);
}

}  // namespace
}  // namespace mirovale
