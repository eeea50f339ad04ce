// The deferred screenshots on the simulated platform and its virtual clock: the request, the
// hide, the capture on the hide notification, and the panel shown and activated 1.0 s later.

#include <gtest/gtest.h>

#include <filesystem>

#include "CaptureFixture.h"
#include "platform/sim/SimScreens.h"

namespace mirovale::test {
namespace {

using Event = SimMovieView::Event;

// Fixture with two helpers on top of CaptureTest: deliver lets the pending hide notification
// through, and expectShownOneSecondLater checks the re-activation timing that follows a capture.
class DeferredTest : public CaptureTest {
 protected:
  // Turns the loop once at the present virtual time: the hide notification arrives.
  void deliver() { loop().runFor(0); }
  // The panel is still hidden just before the re-activation and shown and active at it.
  void expectShownOneSecondLater() {
    // The count is taken before the clock moves, so the check below sees exactly the one
    // activation made at the 1.0 s mark.
    int activations = app().activations;
    // Both runs start where deliver left the clock: 0.999 s is just short of the re-activation,
    // and 0.002 s more reaches 1.001 s, just past it.
    loop().runFor(0.999);
    EXPECT_TRUE(app().isHidden());
    loop().runFor(0.002);
    EXPECT_FALSE(app().isHidden());
    EXPECT_EQ(app().activations, activations + 1);
    EXPECT_TRUE(helper->isActive());
  }
};

TEST_F(DeferredTest, NextPageTakesThePrintAtOnceAndTheBackgroundWithoutThePanel) {
  makeHelper();
  ASSERT_TRUE(send("nextpgscreens", std::string("page2")));
  std::string print = temp() + "/page2_print.jpg";
  std::string background = temp() + "/page2_background.jpg";
  EXPECT_TRUE(isJpeg(print));
  EXPECT_FALSE(pathExists(background));
  EXPECT_TRUE(app().isHidden());
  // The request is still pending after the send because the background capture waits for the hide
  // notification; delivering it clears the request to 0.
  EXPECT_EQ(capture().screenshotRequest(), 3u);
  // Nothing is announced yet: the event carries the background path, which only exists after the
  // hide is delivered.
  EXPECT_TRUE(view->takeEvents().empty());

  deliver();
  EXPECT_EQ(capture().screenshotRequest(), 0u);
  ASSERT_TRUE(isJpeg(background));
  auto events = view->takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "nextPgScreens");
  EXPECT_EQ(events[0].element, "Value");
  // The value carries three parts in this order: the background path, the print path, then the
  // thumbnail data.
  auto parts = splitFront(events[0].value, 2);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], background);
  EXPECT_EQ(parts[1], print);
  auto thumbnail = thumbnailPicture(parts[2]);
  ASSERT_TRUE(thumbnail);
  // This is the same size the thumbnail test expects for a single 1440 by 900 main screen.
  EXPECT_EQ(thumbnail->pixelsWide(), 709);
  EXPECT_EQ(thumbnail->pixelsHigh(), 443);
  expectShownOneSecondLater();

  // A later hide without a new request captures nothing and the panel stays hidden.
  removeTree(background);
  // The earlier request was used up by the first hide, so this hide has nothing to capture or
  // re-activate.
  ASSERT_TRUE(send("hideflashbox"));
  // Five seconds is well past the 1.0 s re-activation delay, so a scheduled activation would have
  // shown by now.
  loop().runFor(5);
  EXPECT_TRUE(app().isHidden());
  EXPECT_FALSE(pathExists(background));
  EXPECT_TRUE(view->takeEvents().empty());
}

TEST_F(DeferredTest, MinimiseBeforeTheHideCancelsTheCaptureAndTheNextActivation) {
  makeHelper();
  ASSERT_TRUE(send("nextpgscreens", std::string("page3")));
  // The minimise is sent before the loop turns, so it comes ahead of the hide notification.
  ASSERT_TRUE(send("minimize"));
  loop().runFor(5);
  EXPECT_TRUE(isJpeg(temp() + "/page3_print.jpg"));
  EXPECT_FALSE(pathExists(temp() + "/page3_background.jpg"));
  EXPECT_TRUE(view->takeEvents().empty());
  EXPECT_TRUE(app().isHidden()) << "no re-activation was scheduled";

  // The minimise also makes the helper drop one later activation: the first flashactive is only
  // logged as ignored, and the second one counts.
  int activations = app().activations;
  send("flashactive");
  EXPECT_EQ(log.count('D', "Ignore activation"), 1);
  EXPECT_EQ(app().activations, activations);
  send("flashactive");
  EXPECT_EQ(app().activations, activations + 1);
}

TEST_F(DeferredTest, BackgroundIsWrittenAndAnnounced) {
  makeHelper();
  // Painting the main screen green makes the check below test real screen content: byte 720*4+1 is
  // the green byte of pixel 720 in row 450, and the tolerance of 8 allows for JPEG loss.
  screen().fill({0, 0, 1440, 900}, {0, 200, 0, 255});
  ASSERT_TRUE(send("screenshotbackground", std::string("board")));
  EXPECT_TRUE(app().isHidden());
  deliver();
  std::string path = temp() + "/board_background.jpg";
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"ScreenshotBackground", "Screenshot", path}}));
  auto picture = pictureFile(path);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelsWide(), 1440);
  EXPECT_NEAR(picture->row(450)[720 * 4 + 1], 200, 8);
  EXPECT_EQ(log.count('D', "Taking screenshot"), 1);
  expectShownOneSecondLater();
}

TEST_F(DeferredTest, SaveDialogFileIsWrittenInTheChosenTypeAndStored) {
  makeHelper();
  std::string folder = home + "/shots";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  panels().answer(folder + "/one.jpg");
  ASSERT_TRUE(send("screenshotsavedialog"));
  // The chosen name ends in .jpg here and in .png below, and the file type read back differs, 3
  // and 4, so the type follows the dialog's answer.
  EXPECT_EQ(capture().screenshotFileType(), 3u);
  EXPECT_EQ(capture().screenshotRequest(), 2u);
  EXPECT_TRUE(app().isHidden());
  deliver();
  EXPECT_TRUE(isJpeg(folder + "/one.jpg"));
  EXPECT_NE(storeText().find(folder + "/one.jpg"), std::string::npos);
  // A save-dialog capture announces only a store refresh, not the screenshot path.
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"Store", "StoreData", "Refresh"}}));
  expectShownOneSecondLater();

  // The next dialog starts from PNG again.
  panels().answer(folder + "/two.png");
  ASSERT_TRUE(send("screenshotsavedialog"));
  EXPECT_EQ(capture().screenshotFileType(), 4u);
  // Two seconds cover the hide delivery and the 1.0 s re-activation in one run.
  loop().runFor(2);
  EXPECT_TRUE(isPng(folder + "/two.png"));
  EXPECT_FALSE(app().isHidden());
}

TEST_F(DeferredTest, UnwritableSaveDialogFileIsNotStoredAndThePanelComesBack) {
  makeHelper();
  std::string path = home + "/no-such-folder/shot.png";
  panels().answer(path);
  ASSERT_TRUE(send("screenshotsavedialog"));
  deliver();
  EXPECT_EQ(log.count('E', "Failed to write image data to " + path), 1);
  // A file that was never written leaves the store untouched and sends no refresh event, but the
  // panel still comes back.
  EXPECT_EQ(storeText(), "");
  EXPECT_TRUE(view->takeEvents().empty());
  expectShownOneSecondLater();
}

TEST_F(DeferredTest, ASaveDialogFileThatCannotBeStoredStaysAndIsNamed) {
  makeHelper();
  // A folder where the store's file belongs: the store cannot be written.
  ASSERT_TRUE(std::filesystem::create_directories(preferences() + "/Bramtel/Bramtel/MiroVale/Store.xml"));
  std::string path = home + "/kept.png";
  panels().answer(path);
  ASSERT_TRUE(send("screenshotsavedialog"));
  deliver();
  EXPECT_TRUE(isPng(path));
  // The image file is still written; only storing its name fails, with a warning.
  EXPECT_EQ(log.countExact('W', "Failed to store screenshot " + path), 1);
  expectShownOneSecondLater();
}

TEST_F(DeferredTest, OnlyTheLastOfTwoRequestsBeforeOneHideIsCarriedOut) {
  makeHelper();
  std::string target = home + "/last.png";
  ASSERT_TRUE(send("screenshotbackground", std::string("first")));
  panels().answer(target);
  ASSERT_TRUE(send("screenshotsavedialog"));
  // Only one hide is delivered: the save-dialog request has replaced the background one, so no
  // first_background.jpg appears.
  loop().runFor(2);
  EXPECT_FALSE(pathExists(temp() + "/first_background.jpg"));
  EXPECT_TRUE(isPng(target));
  EXPECT_FALSE(app().isHidden());
}

// A request that cannot be carried out when the hide arrives still brings the panel back.
TEST_F(DeferredTest, RequestThatCannotBeCarriedOutDoesNotLeaveThePanelHidden) {
  makeHelper();
  // A cancelled save dialog drops the kept name of the pending background request.
  ASSERT_TRUE(send("screenshotbackground", std::string("board")));
  panels().cancel();
  // The cancelled dialog makes the send fail, yet a request of kind 1 is still pending and the
  // panel stays hidden.
  EXPECT_FALSE(send("screenshotsavedialog"));
  EXPECT_EQ(log.count('W', "Failed to set save filename, aborting screen save"), 1);
  EXPECT_EQ(capture().screenshotRequest(), 1u);
  deliver();
  EXPECT_EQ(log.count('W', "not carried out: no file name"), 1);
  EXPECT_FALSE(pathExists(temp() + "/board_background.jpg"));
  expectShownOneSecondLater();
}

TEST_F(DeferredTest, WithoutScreenshotObjectDeferredRequestsStillBringThePanelBack) {
  withoutScreenshotObject();
  makeHelper();
  // nextpgscreens fails at once without hiding, while screenshotbackground is accepted and hides,
  // and it is only at delivery that the missing object is logged.
  EXPECT_FALSE(send("nextpgscreens", std::string("page")));
  EXPECT_FALSE(app().isHidden());
  ASSERT_TRUE(send("screenshotbackground", std::string("board")));
  EXPECT_TRUE(app().isHidden());
  deliver();
  EXPECT_EQ(log.count('W', "not carried out: no screenshot object"), 1);
  expectShownOneSecondLater();
  EXPECT_TRUE(view->takeEvents().empty());
}

TEST_F(DeferredTest, TearDownStopsThePendingReactivation) {
  makeHelper();
  ASSERT_TRUE(send("screenshotbackground", std::string("board")));
  deliver();
  // The helper is destroyed after the hide but before the 1.0 s mark; five seconds later the panel
  // is still hidden, so nothing fired after the destruction.
  helper.reset();
  loop().runFor(5);
  EXPECT_TRUE(app().isHidden());
}

TEST_F(DeferredTest, ThumbnailSizeIsAboutHalfTheMainScreen) {
  // Only the first screen sets the size: 1920 by 1080 gives 946 by 532, and the second screen does
  // not change it; with no screens the size is zero.
  struct Case {
    std::vector<Rect> screens;
    Size size;
  } cases[] = {
      {{Rect{0, 0, 1440, 900}}, {709, 443}},
      {{Rect{0, 0, 1920, 1080}, Rect{1920, 0, 800, 600}}, {946, 532}},
      {{}, {0, 0}},
  };
  makeHelper();
  for (const auto& c : cases) {
    // The screens are replaced after the helper exists, so thumbnailSize is worked out from the
    // current screens on each call.
    platform->sim.screens().set(c.screens);
    EXPECT_EQ(capture().thumbnailSize(), c.size);
  }
}

}  // namespace
}  // namespace mirovale::test
