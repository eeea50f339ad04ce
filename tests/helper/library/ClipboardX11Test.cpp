// Clipboard exchange through the X clipboard of a private display, with xclip and faulty owners
// as the other programs: what the movie copies pastes elsewhere, what xclip copies reaches the
// movie, and a paste from a slow owner waits without holding up the movie's other calls.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LibraryTest.h"
#include "platform/Base64.h"
#include "platform/linux/X11Pasteboard.h"
#include "support/ClipboardFaults.h"
#include "support/Pictures.h"
#include "support/Programs.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

using Event = SimMovieView::Event;
const std::string kSeparator = "!}-{!";

Event drop(const std::string& value) { return {"dataDrop", "value", value}; }

std::unique_ptr<BitmapImage> decoded(const std::optional<std::string>& data) {
  if (!data) return nullptr;
  return BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
}

class ClipboardX11Test : public test::LibraryTest {
 protected:
  void SetUp() override {
    test::LibraryTest::SetUp();
    if (!test::haveProgram("xclip")) GTEST_SKIP() << "xclip is not installed";
    server = std::make_unique<test::Xvfb>();
    if (!server->available()) GTEST_SKIP() << server->reason();
    environment = std::make_unique<test::DisplayEnvironment>(server->display());
    std::string reason;
    auto pasteboard = X11Pasteboard::create(&reason);
    ASSERT_TRUE(pasteboard) << reason;
    platform->pasteboard = std::move(pasteboard);
  }
  void TearDown() override {
    copies.clear();
    helper.reset();
    platform->pasteboard.reset();
    environment.reset();
    server.reset();
    test::LibraryTest::TearDown();
  }

  void xclipCopies(const std::string& target, const std::string& data) {
    auto copy = test::XclipCopy::start(target, data, files);
    ASSERT_TRUE(copy) << "xclip did not take the clipboard";
    copies.push_back(std::move(copy));
  }

  void paste(const std::optional<std::string>& value = std::nullopt) {
    EXPECT_TRUE(send("clipboardgetdata", value));
    finishPaste();
  }

  std::unique_ptr<test::Xvfb> server;
  std::unique_ptr<test::DisplayEnvironment> environment;
  std::vector<std::unique_ptr<test::XclipCopy>> copies;
};

TEST_F(ClipboardX11Test, CopiedTextPastesInXclipExactly) {
  for (std::string text : {std::string("Grüße à la crème, 日本"), std::string()}) {
    if (text.empty()) {
      for (int i = 0; text.size() < (1 << 20); ++i) text += "Zeile " + std::to_string(i) + ": àéîõü ß €\n";
    }
    EXPECT_TRUE(send("clipboardsetdata", text));
    auto pasted = test::xclipPaste("UTF8_STRING");
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->size(), text.size());
    EXPECT_TRUE(*pasted == text);
  }
}

TEST_F(ClipboardX11Test, CopiedPicturePastesAsPngAndTiff) {
  auto picture = test::gradient(800, 600);
  std::string png = test::pngData(picture);
  EXPECT_TRUE(send("clipboardsetdata", "null" + kSeparator + base64::encode(png)));
  // The PNG is served as its own bytes, the TIFF made from it.
  EXPECT_EQ(test::xclipPaste("image/png"), png);
  for (const char* target : {"image/png", "image/tiff"}) {
    auto pasted = decoded(test::xclipPaste(target));
    ASSERT_TRUE(pasted) << target;
    EXPECT_TRUE(test::samePixels(*pasted, *picture)) << target;
  }
}

// A program that pastes the picture the moment the copy has taken the clipboard (as clipboard
// managers do when they are told of a new owner), and one that pastes it the moment the copy has
// answered: both find every target of the picture and get it.
TEST_F(ClipboardX11Test, APasteTheMomentTheClipboardIsTakenGetsThePicture) {
  // A photo's PNG of many megabytes, whose Base64 takes a while to decode.
  auto picture = BitmapImage::create(2400, 1800);
  std::uint32_t state = 7;
  for (size_t i = 0; i < picture->byteCount(); ++i) {
    state = state * 1103515245 + 12345;
    picture->bitmapData()[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(state >> 24);
  }
  std::string png = test::pngData(picture);
  ASSERT_GT(png.size(), size_t{12} << 20);
  std::string record = "null" + kSeparator + base64::encode(png);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Told by the server of the new owner, as a clipboard manager is: the watcher sleeps until
    // then instead of asking over and over, which would take the processor from the copy.
    std::string reason;
    auto watch = test::ClipboardOwnerWatch::start(&reason);
    ASSERT_TRUE(watch) << reason;
    std::optional<std::string> targets, pasted;
    std::atomic<bool> seen{false};
    std::thread watcher([&] {
      // The bound only keeps a copy that never takes the clipboard from hanging the test.
      seen = watch->waitForNewOwner(60) != 0;
      targets = test::xclipPaste("TARGETS");
      pasted = test::xclipPaste("image/png");
    });
    EXPECT_TRUE(send("clipboardsetdata", record));
    auto right = test::xclipPaste("image/png");
    watcher.join();
    ASSERT_TRUE(seen);
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("image/png"), std::string::npos) << *targets;
    EXPECT_TRUE(pasted == png) << (pasted ? pasted->size() : 0) << " bytes";
    EXPECT_TRUE(right == png) << (right ? right->size() : 0) << " bytes";
    // The next round: our own copy replaced.
    xclipCopies("UTF8_STRING", "between");
  }
}

TEST_F(ClipboardX11Test, WhatXclipCopiedReachesTheMovie) {
  auto picture = test::gradient(320, 200);
  xclipCopies("image/png", test::pngData(picture));
  paste();
  std::string png = tempFolder() + "/820000000000.png";
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("0" + png)});
  // A PNG is written as it came.
  EXPECT_EQ(test::readBytes(png), test::pngData(picture));

  std::string a = files + "/a b.png", c = files + "/c.gif";
  xclipCopies("text/uri-list", fileUriList({a, c}));
  paste();
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{drop("0" + a), drop("0" + c)}));

  xclipCopies("UTF8_STRING", "copied <elsewhere> & ü");
  paste();
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("2copied <elsewhere> & ü")});

  // A text holding NULs arrives whole but for them.
  xclipCopies("UTF8_STRING", std::string("before\0after", 12));
  paste();
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("2beforeafter")});
  EXPECT_EQ(log.countExact('W', "Dropped 1 NUL characters from the pasted text"), 1);

  // A picture offered only as GIF.
  auto small = test::gradient(40, 30);
  xclipCopies("image/gif", test::encoded(*small, BitmapImageFileType::GIF));
  paste();
  std::string gif = tempFolder() + "/820000000001.png";
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("0" + gif)});
  auto fromGif = decoded(test::readBytes(gif));
  ASSERT_TRUE(fromGif);
  EXPECT_EQ(fromGif->pixelsWide(), 40);

  // A PNG cut short reaches the movie not at all.
  std::string cut = test::pngData(picture);
  xclipCopies("image/png", cut.substr(0, cut.size() / 2));
  paste();
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{});
  EXPECT_EQ(log.countExact('W', "Failed to get data for PNG format"), 1);
}

TEST_F(ClipboardX11Test, TheMoviesObjectSurvivesARoundTripUnchanged) {
  std::string object = "<obj id=\"7\">a &amp; b, ü</obj>\n";
  EXPECT_TRUE(send("clipboardsetdata", "text" + kSeparator + "null" + kSeparator + object));
  auto pasted = test::xclipPaste("MiroValeFormat");
  ASSERT_EQ(pasted, object);
  // Copied again by another program, then pasted into the movie.
  xclipCopies("MiroValeFormat", *pasted);
  paste(std::string("false"));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"pasteFlashSlide", "value", object}}));
}

// An owner that sends its text a byte at a time: the paste waits on the reading thread while the
// movie's other calls are answered, the clipboard commands after it wait with it, and it ends
// with the warnings of a paste that found nothing once the read's time is up.
TEST_F(ClipboardX11Test, APasteFromATricklingOwnerHoldsUpOnlyTheClipboardCommands) {
  test::FaultyClipboardOwner owner(test::FaultyClipboardOwner::Fault::trickles, "a text sent a byte at a time");
  ASSERT_TRUE(owner.owns());
  EXPECT_TRUE(send("clipboardgetdata"));
  EXPECT_TRUE(send("clipboardclonedata", "after the paste"));
  send("settingslocation");
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"Settings", "Location", "false"}}));
  finishPaste();
  EXPECT_EQ(owner.transfersStarted(), 1);
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{drop("2after the paste")});
  EXPECT_EQ(log.count('W', "The clipboard's owner took more than 5 s for UTF8_STRING"), 1);
  EXPECT_EQ(log.countExact('W', "Failed to get text from clipboard"), 1);
}

}  // namespace
}  // namespace mirovale
