// Key requests typed by the dispatcher through the X backings arrive at an X client's window as
// the key at the expected position, on a US and on a German layout.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/SpawnChildProcessLauncher.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/linux/XkbKeymap.h"
#include "platform/sim/SimFrontApplication.h"
#include "support/DispatcherFixture.h"
#include "support/Xvfb.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirovale {
namespace {

struct Expected {
  const char* request;
  const char* xkbKey;  // where the key sits
  char32_t plain;      // what it gives unshifted on that layout
};

// A window of this process (by _NET_WM_PID) that receives the posted keys.
class TestWindow {
 public:
  explicit TestWindow(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    long pid = getpid();
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent e;
    do XNextEvent(display_, &e);
    while (e.type != MapNotify);
  }
  ~TestWindow() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  // The key codes of the key presses and releases that arrive within the time.
  std::vector<std::pair<int, unsigned>> keys(int waitMs = 1500) {
    std::vector<std::pair<int, unsigned>> keys;
    struct pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (keys.size() < 2) {
      if (!XPending(display_) && poll(&fd, 1, waitMs) <= 0) break;
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == KeyPress || e.type == KeyRelease) keys.push_back({e.type, e.xkey.keycode});
      }
    }
    return keys;
  }

 private:
  Display* display_;
  Window window_ = 0;
};

class XKeys : public test::DispatcherTest {
 protected:
  void SetUp() override {
    test::DispatcherTest::SetUp();
    if (!server_.available()) GTEST_SKIP() << "Xvfb cannot start: " << server_.reason();
    environment_ = std::make_unique<test::DisplayEnvironment>(server_.display());
    window_ = std::make_unique<TestWindow>(server_.display());
    ASSERT_TRUE(window_->display());
  }
  // The X backings close their connections before the server ends.
  void TearDown() override {
    test::DispatcherTest::TearDown();
    platform.reset();
  }
  void setLayout(const char* layout) {
    SpawnChildProcessLauncher launcher;
    std::string error;
    auto child = launcher.launch({"/usr/bin/setxkbmap", {"-display", server_.display(), layout}, std::nullopt},
                                 &error);
    ASSERT_TRUE(child) << "setxkbmap: " << error;
    ASSERT_EQ(child->waitUntilExit(), 0);
  }
  void useRealBackings() {
    std::string why;
    platform->keyboardLayout = XkbKeyboardLayout::create(&why);
    ASSERT_TRUE(platform->keyboardLayout) << why;
    platform->keyPoster = XTestKeyPoster::create(&why);
    ASSERT_TRUE(platform->keyPoster) << why;
  }
  void expectTyped(const std::vector<Expected>& table) {
    std::string why;
    auto keymap = XkbKeymap::read(window_->display(), &why);
    ASSERT_TRUE(keymap) << why;
    for (const auto& c : table) {
      auto code = keymap->keyCodeForName(c.xkbKey);
      ASSERT_TRUE(code) << c.xkbKey;
      EXPECT_EQ(keymap->output(*code, 0), c.plain) << c.request;
      EXPECT_TRUE(send("keypressed", c.request)) << c.request;
      auto keys = window_->keys();
      EXPECT_EQ(keys, (std::vector<std::pair<int, unsigned>>{{KeyPress, *code}, {KeyRelease, *code}}))
          << "request '" << c.request << "'";
    }
  }
  void targetThisProcess() {
    platform->sim.frontApplication().switchTo({std::string("org.example.target"), getpid()});
    loop().drain();
  }

  test::Xvfb server_;
  std::unique_ptr<test::DisplayEnvironment> environment_;
  std::unique_ptr<TestWindow> window_;
};

TEST_F(XKeys, RequestsArriveAsTheirKeysOnAUsLayout) {
  setLayout("us");
  useRealBackings();
  makeHelper();
  targetThisProcess();
  expectTyped({{"a", "AC01", U'a'},
               {"A", "AC01", U'a'},
               {"!", "AE01", U'1'},
               {"&", "AE07", U'7'},
               {"<", "LSGT", U'<'},  // pc105 has the ISO key, unshifted
               {"Hello", "AC06", U'h'},
               {"y", "AD06", U'y'},
               {"{ENTER}", "RTRN", U'\r'},
               {"{BACKSPACE}", "BKSP", 0x08},
               {"", "SPCE", U' '},
               {"FORWARD DELETE", "DELE", 0x7F},
               {"PAGE UP", "PGUP", 0}});
  EXPECT_EQ(platform->keyboardLayout->currentLayout()->languageCode, "en");

  // A character no key of the layout gives is not posted.
  log.clear();
  EXPECT_FALSE(send("keypressed", "ß"));
  EXPECT_TRUE(window_->keys(300).empty());
  EXPECT_EQ(log.count('W', "Failed to create event"), 1);
}

TEST_F(XKeys, RequestsArriveAsTheirKeysOnAGermanLayout) {
  setLayout("de");
  useRealBackings();
  makeHelper();
  targetThisProcess();
  expectTyped({{"z", "AD06", U'z'},
               {"y", "AB01", U'y'},
               {"@", "AD01", U'q'},
               {"€", "AD03", U'e'},
               {"ö", "AC10", U'ö'},
               {"ß", "AE11", U'ß'},
               {"-", "AB10", U'-'},
               {"<", "LSGT", U'<'},
               {"#", "BKSL", U'#'},
               {"{ENTER}", "RTRN", U'\r'}});
  EXPECT_EQ(platform->keyboardLayout->currentLayout()->languageCode, "de");
}

TEST_F(XKeys, KeyStatesAndTablesFollowTheServer) {
  setLayout("de");
  useRealBackings();
  auto& layout = *platform->keyboardLayout;
  auto& poster = *platform->keyPoster;
  ASSERT_TRUE(poster.postKey(6, true, kKeyModifierShift));  // the key left of X: y on this layout
  auto keys = layout.keyMap();
  ASSERT_TRUE(keys);
  EXPECT_TRUE((*keys)[0] & (1 << 6));
  EXPECT_TRUE((*keys)[56 / 8] & (1 << (56 % 8)));  // Shift is held with it
  ASSERT_TRUE(poster.postKey(6, false, kKeyModifierShift));
  keys = layout.keyMap();
  EXPECT_EQ((*keys)[0] & (1 << 6), 0);
  EXPECT_EQ((*keys)[56 / 8] & (1 << (56 % 8)), 0);

  // The KCHR tables built from the keymap serve the table functions; a new layout, a new id.
  std::int16_t german = layout.scriptKeyboardId();
  auto resource = layout.kchrResource(german);
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->name, "German");
  setLayout("us");
  EXPECT_NE(layout.scriptKeyboardId(), german);
  EXPECT_FALSE(layout.kchrResource(german));
}

}  // namespace
}  // namespace mirovale
