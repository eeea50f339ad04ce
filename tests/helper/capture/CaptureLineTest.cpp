// The capture commands through the main program's movie line protocol, on a private Xvfb screen:
// "#panel" lines answer the file panels, the screen and the panel's window are real.

#include <gtest/gtest.h>

#include "CaptureFixture.h"
#include "MainProgram.h"
#include "platform/linux/X11Application.h"
#include "support/KnownScreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace mirovale::test {
namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

std::vector<std::uint8_t> solid(int width, int height, Rgba colour) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
  return rgba;
}

Rgba panelColour() {
  return {X11Application::kPanelColour[0], X11Application::kPanelColour[1], X11Application::kPanelColour[2], 255};
}

class CaptureLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.available()) GTEST_SKIP() << server_.reason();
    folder_ = makeTempFolder();
    // An empty search path: without zenity the file panels are the scripted ones that "#panel"
    // lines answer, while the screen and the application stay real.
    ASSERT_TRUE(createFolder(folder_ + "/bin"));
    display_ = XOpenDisplay(server_.display().c_str());
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    program_.reset();
    if (display_) XCloseDisplay(display_);
    if (!folder_.empty()) removeTree(folder_);
  }
  static bool createFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

  MainProgram& start() {
    MainProgram::Environment environment = {
        {"DISPLAY", server_.display()}, {"XDG_CONFIG_HOME", folder_ + "/config"}, {"HOME", folder_},
        {"PATH", folder_ + "/bin"},
        // The dispatcher lives as long as the process and is never released.
        {"ASAN_OPTIONS", "detect_leaks=0"}};
    program_ = std::make_unique<MainProgram>(environment, folder_);
    EXPECT_TRUE(program_->started());
    return *program_;
  }
  std::string temp() const { return folder_ + "/config/Bramtel/Temp"; }

  // The program's panel: its window that carries the program's process id.
  Window panel() {
    Atom wmPid = XInternAtom(display_, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          data && items == 1 && *reinterpret_cast<long*>(data) == program_->pid()) {
        found = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }
  bool panelShown() {
    XWindowAttributes attributes;
    Window w = panel();
    return w && XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable;
  }
  bool panelActive() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return panelShown() && focus == panel();
  }

  Xvfb server_{kWidth, kHeight};
  std::string folder_;
  Display* display_ = nullptr;
  std::unique_ptr<MainProgram> program_;
};

// The colour of a picture's block of 8 × 8 pixels at a point, averaged over the block.
Rgba blockColour(const BitmapImage& picture, int x, int y) {
  int sum[4] = {0, 0, 0, 0};
  for (int dy = 0; dy < 8; ++dy) {
    for (int dx = 0; dx < 8; ++dx) {
      Rgba p = pixelAt(picture, x + dx, y + dy);
      for (int i = 0; i < 4; ++i) sum[i] += p[i];
    }
  }
  return {static_cast<std::uint8_t>(sum[0] / 64), static_cast<std::uint8_t>(sum[1] / 64),
          static_cast<std::uint8_t>(sum[2] / 64), static_cast<std::uint8_t>(sum[3] / 64)};
}

TEST_F(CaptureLineTest, ImmediateCommandsWriteTheScreenAndAnswerTheMovie) {
  // The area's window: red left half, blue right half, a green block at its top-left corner.
  std::vector<std::uint8_t> area;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) {
      Rgba p = x < 20 && y < 10 ? KnownScreen::kGreenColour : x < 50 ? KnownScreen::kRed : KnownScreen::kBlue;
      area.insert(area.end(), p.begin(), p.end());
    }
  }
  auto window = TestWindow::show(server_.display(), 10, 20, 100, 50, area);
  ASSERT_TRUE(window);

  MainProgram& program = start();
  std::string areaPath = folder_ + "/area.jpg";
  std::string keptPath = folder_ + "/kept.png";
  std::string helloPath = folder_ + "/hello.png";
  program.send("screenshot\n"
               "#panel " + areaPath + "\n"
               "screenshotarea 100,50,10,20\n"
               "#panel " + keptPath + "\n"
               "screenshotarea abc,10,0,0\n"
               "screenshotarea 1,2,3\n"
               "screenshotarea 10,10,0,0\n"
               "screenshotthumb thumb\n"
               "#panel " + helloPath + "\n"
               // Line breaks inside a value travel as character references.
               "<bramtel><flashplayer version=\"2.0\"><event name=\"saveimagehex\">"
               "<Value>aGVs&#13;&#10;bG8=</Value></event></flashplayer></bramtel>");
  ASSERT_EQ(program.finish(), 0) << program.errorOutput();

  auto events = program.events();
  using Event = SimMovieView::Event;
  std::string screenshotPath = temp() + "/bramtelmirovalescreenshot.png";
  ASSERT_EQ(events.size(), 4u) << program.errorOutput();
  EXPECT_EQ(events[0], (Event{"LoadScreenShot", "Filename", screenshotPath}));
  auto shot = pictureFile(screenshotPath);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixelsWide(), kWidth);
  EXPECT_EQ(shot->pixelsHigh(), kHeight);

  // The area: stored and announced; the two bad values opened no panel, so the second answer
  // went to the next good area.
  EXPECT_EQ(events[1], (Event{"Store", "StoreData", "Refresh"}));
  EXPECT_EQ(events[2], (Event{"Store", "StoreData", "Refresh"}));
  EXPECT_TRUE(isJpeg(areaPath));
  auto cut = pictureFile(areaPath);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pixelsWide(), 100);
  EXPECT_EQ(cut->pixelsHigh(), 50);
  EXPECT_TRUE(near(blockColour(*cut, 6, 1), KnownScreen::kGreenColour, 40));
  EXPECT_TRUE(near(blockColour(*cut, 30, 30), KnownScreen::kRed, 40));
  EXPECT_TRUE(near(blockColour(*cut, 70, 30), KnownScreen::kBlue, 40));
  auto kept = pictureFile(keptPath);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->pixelsWide(), 10);
  std::string store = readFile(folder_ + "/config/Bramtel/Bramtel/MiroVale/Store.xml").value_or("");
  EXPECT_NE(store.find(areaPath), std::string::npos);

  EXPECT_EQ(events[3].name, "ScreenshotThumbnail");
  auto parts = splitFront(events[3].value, 1);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], temp() + "/thumb_print.jpg");
  auto thumbnail = thumbnailPicture(parts[1]);
  ASSERT_TRUE(thumbnail) << "not Base64 lines of 64 characters joined by CR LF";
  EXPECT_EQ(thumbnail->pixelsWide(), 102);
  EXPECT_EQ(thumbnail->pixelsHigh(), 76);

  EXPECT_EQ(readFile(helloPath), "hello") << program.errorOutput();
}

TEST_F(CaptureLineTest, NextPageBackgroundIsTakenWithoutThePanelWhichComesBackASecondLater) {
  Rect band = X11Application::panelFrame(kWidth, kHeight);
  // A window under the panel, visible only while the panel is hidden.
  PixelRect under{100, static_cast<int>(band.y) + 8, 200, 40};
  auto window = TestWindow::show(server_.display(), under.x, under.y, under.width, under.height,
                                 solid(under.width, under.height, KnownScreen::kGreenColour));
  ASSERT_TRUE(window);

  MainProgram& program = start();
  program.send("nextpgscreens page2");
  auto reply = program.waitForEvent("nextPgScreens");
  ASSERT_TRUE(reply) << program.errorOutput();
  auto replied = std::chrono::steady_clock::now();
  EXPECT_FALSE(panelShown());
  auto deadline = replied + std::chrono::seconds(60);
  while (!panelActive() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(panelActive());
  EXPECT_GE(std::chrono::steady_clock::now() - replied, std::chrono::milliseconds(500));

  std::string print = temp() + "/page2_print.jpg";
  std::string background = temp() + "/page2_background.jpg";
  auto parts = splitFront(reply->value, 2);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], background);
  EXPECT_EQ(parts[1], print);
  auto thumbnail = thumbnailPicture(parts[2]);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->pixelsWide(), 504);
  EXPECT_EQ(thumbnail->pixelsHigh(), 378);

  // The print picture shows the panel over the window; the deferred one shows what is under it.
  auto withPanel = pictureFile(print);
  auto withoutPanel = pictureFile(background);
  ASSERT_TRUE(withPanel && withoutPanel);
  int x = under.x + 20, y = under.y + 10;
  int outsideX = 800, outsideY = static_cast<int>(band.y + band.height / 2);
  EXPECT_TRUE(near(blockColour(*withPanel, x, y), panelColour(), 24));
  EXPECT_TRUE(near(blockColour(*withPanel, outsideX, outsideY), panelColour(), 24));
  EXPECT_TRUE(near(blockColour(*withoutPanel, x, y), KnownScreen::kGreenColour, 40));
  EXPECT_FALSE(near(blockColour(*withoutPanel, outsideX, outsideY), panelColour(), 60));

  // "minimize" before the hide arrives: the wait lets both lines run in one turn of the loop.
  program.send("#wait 0.3\nnextpgscreens page3\nminimize\n#wait 2\nflashactive\nscreenshot");
  ASSERT_TRUE(program.waitForEvent("LoadScreenShot")) << program.errorOutput();
  EXPECT_TRUE(isJpeg(temp() + "/page3_print.jpg"));
  EXPECT_FALSE(pathExists(temp() + "/page3_background.jpg"));
  EXPECT_FALSE(program.waitForEvent("nextPgScreens", 2, 0));
  EXPECT_FALSE(panelShown()) << "no re-activation after a minimise";
  EXPECT_NE(program.errorOutput().find("Ignore activation"), std::string::npos);
  EXPECT_EQ(program.finish(), 0);
}

}  // namespace
}  // namespace mirovale::test
