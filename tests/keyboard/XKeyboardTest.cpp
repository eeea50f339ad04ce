// The keyboard program on an X display with a window manager, beside the main program and a test
// window: its keys go back to its movie while the main program is in front, are typed into the
// test window once that is in front, and a click on its panel leaves the test window the target.
// Its panel stays above the main program's.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <thread>

#include "KeyboardFixture.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/X11KeyboardApplication.h"
#include "support/RunningProgram.h"
#include "support/WindowManager.h"
#include "support/Xvfb.h"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace mirovale::test {
namespace {

using Environment = RunningProgram::Environment;

// The WM_CLASS instance name the main program gives its dialogs (kDialogInstanceName).
constexpr const char* kDialogInstanceName = "MiroValeDialog";

class XKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.available()) GTEST_SKIP() << "Xvfb cannot start: " << server_.reason();
    display_ = XOpenDisplay(server_.display().c_str());
    ASSERT_TRUE(display_);
    manager_ = std::make_unique<WindowManager>(server_.display());
    if (!manager_->available()) GTEST_SKIP() << manager_->reason();
    folder_ = makeTempFolder();
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    if (!folder_.empty()) removeTree(folder_);
  }

  Environment environment(const std::string& simulated) {
    return {{"DISPLAY", server_.display()},
            {"XDG_CONFIG_HOME", folder_ + "/config"},
            {"MIROVALE_PLATFORM", std::nullopt},
            {"MIROVALE_SIMULATE", simulated},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"MIROVALE_KEYBOARD_LOG_FILE", folder_ + "/keyboard.log"}};
  }

  // A managed window of this process (by _NET_WM_PID) that receives the keys typed into it.
  Window showTestWindow() {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, 300, 200, 0, 0, 0xFFFFFF);
    long pid = getpid();
    XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XStoreName(display_, w, "test window");
    XSelectInput(display_, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }
  Window activeWindow() {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0,
                       1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    Window w = count == 1 && data ? *reinterpret_cast<Window*>(data) : 0;
    if (data) XFree(data);
    return w;
  }
  // Asks the window manager to activate the window, as a click on it would.
  void activate(Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display_, False);
  }
  // Key codes pressed in the window within the time.
  std::vector<unsigned> keysPressed(double seconds) {
    std::vector<unsigned> keys;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == KeyPress) keys.push_back(e.xkey.keycode);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return keys;
  }
  // A top-level window by its name, and its place in the stacking (higher is nearer the top).
  std::pair<Window, int> windowNamed(const std::string& name) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    std::pair<Window, int> found{0, -1};
    for (unsigned int i = 0; i < count; ++i) {
      char* text = nullptr;
      if (XFetchName(display_, children[i], &text) && text) {
        if (name == text) found = {children[i], static_cast<int>(i)};
        XFree(text);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // The place in the stacking of the top-level window that holds (itself or one or two levels
  // down, in a window manager's frame) a viewable window of that WM_CLASS instance name; -1
  // when there is none.
  int stackingOfInstance(const std::string& instance) {
    // Windows of other programs may vanish while they are looked at.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::function<bool(Window, int)> holds = [&](Window w, int depth) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, w, &attributes) || attributes.map_state != IsViewable) return false;
      XClassHint hint{};
      bool match = false;
      if (XGetClassHint(display_, w, &hint)) {
        match = hint.res_name && instance == hint.res_name;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
      if (match || depth == 0) return match;
      Window root, parent, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return false;
      for (unsigned int i = 0; i < count && !match; ++i) match = holds(children[i], depth - 1);
      if (children) XFree(children);
      return match;
    };
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    int found = -1;
    for (unsigned int i = 0; i < count; ++i) {
      if (holds(children[i], 2)) found = static_cast<int>(i);
    }
    if (children) XFree(children);
    return found;
  }
  // The same for the top-level window that holds the window.
  int stackingOf(Window w) {
    Window root = 0, parent = w, *children = nullptr;
    unsigned int count = 0;
    while (true) {
      Window current = parent;
      if (!XQueryTree(display_, current, &root, &parent, &children, &count)) return -1;
      if (children) XFree(children);
      if (parent == root) {
        w = current;
        break;
      }
    }
    XQueryTree(display_, root, &root, &parent, &children, &count);
    int found = -1;
    for (unsigned int i = 0; i < count; ++i) {
      if (children[i] == w) found = static_cast<int>(i);
    }
    if (children) XFree(children);
    return found;
  }

  Xvfb server_{1024, 768};
  Display* display_ = nullptr;
  std::unique_ptr<WindowManager> manager_;
  std::string folder_;
};

TEST_F(XKeyboardTest, KeysGoBackWhileTheMainProgramIsInFrontAndAreTypedIntoTheTestWindowOtherwise) {
  Window target = showTestWindow();
  RunningProgram main({}, environment("alerts,file panels,workspace"), folder_);
  ASSERT_TRUE(main.waitForOutput("@loadMovie", 60)) << main.errors();
  RunningProgram keyboard({}, environment("alerts"), folder_, RunningProgram::Base::inherited, keyboardProgramPath());
  ASSERT_TRUE(keyboard.waitForOutput("@loadMovie", 60)) << keyboard.errors();
  ASSERT_TRUE(waitFor([&] { return windowNamed("MiroValeKeyboard").first != 0; }, 10));

  // The test window in front, then the main program's panel.
  activate(target);
  ASSERT_TRUE(waitFor([&] { return activeWindow() == target; }, 10));
  main.write("flashactive\n");
  ASSERT_TRUE(waitFor([&] { return activeWindow() != target; }, 10)) << "the main program's panel takes the focus";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  keyboard.write("keypressed a\n");
  EXPECT_TRUE(keyboard.waitForOutput("BramtelKeyboardData", 10)) << keyboard.output();
  EXPECT_NE(keyboard.output().find("KeySend"), std::string::npos);
  EXPECT_TRUE(keysPressed(0.5).empty()) << "nothing is typed while the main program is in front";

  // The panels: the keyboard's above the main program's, also after the main one is raised.
  auto above = [&] { return windowNamed("MiroValeKeyboard").second > windowNamed("MiroVale").second; };
  EXPECT_TRUE(above());
  main.write("raise\n");
  EXPECT_TRUE(waitFor(above, 5)) << "the keyboard's panel comes back above the main program's";

  // The test window in front: the same key is typed into it.
  activate(target);
  ASSERT_TRUE(waitFor([&] { return activeWindow() == target; }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  keyboard.write("keypressed a\n");
  unsigned a = XKeysymToKeycode(display_, XK_a);
  EXPECT_EQ(keysPressed(1.5), std::vector<unsigned>{a}) << readFile(folder_ + "/keyboard.log").value_or("");

  // A click on the keyboard's panel leaves the test window in front and the target.
  Rect panel = X11KeyboardApplication::panelFrame(1024, 768);
  XTestFakeMotionEvent(display_, -1, static_cast<int>(panel.x + panel.width / 2),
                       static_cast<int>(panel.y + panel.height / 2), CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(activeWindow(), target);
  keyboard.write("keypressed b\n");
  unsigned b = XKeysymToKeycode(display_, XK_b);
  EXPECT_EQ(keysPressed(1.5), std::vector<unsigned>{b});

  keyboard.write("closekeyboard\n");
  EXPECT_EQ(keyboard.wait(30), 0) << keyboard.errors();
  main.write("quit\n");
  EXPECT_EQ(main.wait(30), 0) << main.errors();
}

// A file panel of the main program (zenity) is shown above the keyboard's panel, which stays
// above the applications: the stacking order as the X server has it. Once the panel is gone,
// the keyboard's panel is on top again.
TEST_F(XKeyboardTest, TheMainProgramsFilePanelIsNotCoveredByTheKeyboard) {
  if (!findOnPath("zenity")) GTEST_SKIP() << "zenity is not installed";
  Window target = showTestWindow();
  RunningProgram main({}, environment("alerts,workspace"), folder_);
  ASSERT_TRUE(main.waitForOutput("@loadMovie", 60)) << main.errors();
  RunningProgram keyboard({}, environment("alerts"), folder_, RunningProgram::Base::inherited, keyboardProgramPath());
  ASSERT_TRUE(keyboard.waitForOutput("@loadMovie", 60)) << keyboard.errors();
  ASSERT_TRUE(waitFor([&] { return windowNamed("MiroValeKeyboard").first != 0; }, 10));
  activate(target);
  ASSERT_TRUE(waitFor([&] { return activeWindow() == target; }, 10));

  main.write("openfile image\n");
  ASSERT_TRUE(waitFor([&] { return stackingOfInstance(kDialogInstanceName) >= 0; }, 30)) << main.log();
  auto placed = [&] {
    int dialog = stackingOfInstance(kDialogInstanceName);
    int panel = windowNamed("MiroValeKeyboard").second;
    return dialog > panel && panel > stackingOf(target) && panel > windowNamed("MiroVale").second;
  };
  EXPECT_TRUE(waitFor(placed, 10)) << "dialog " << stackingOfInstance(kDialogInstanceName) << ", keyboard "
                                   << windowNamed("MiroValeKeyboard").second << ", test window "
                                   << stackingOf(target) << " main " << windowNamed("MiroVale").second;
  // Still so after a while: the panel does not fight its way back over the dialog.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(placed());

  // The panel goes (its zenity, the main program's child, ends): the keyboard is on top again.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == main.pid()) kill(std::stoi(name), SIGTERM);
  }
  EXPECT_TRUE(waitFor([&] { return stackingOfInstance(kDialogInstanceName) < 0; }, 10));
  EXPECT_TRUE(waitFor([&] { return windowNamed("MiroValeKeyboard").second > stackingOf(target); }, 10));

  keyboard.write("closekeyboard\n");
  EXPECT_EQ(keyboard.wait(30), 0) << keyboard.errors();
  main.write("quit\n");
  EXPECT_EQ(main.wait(60), 0) << main.errors();
}

// The X server goes away under the keyboard: the keyboard ends, as the main program does, rather
// than staying on a dead connection.
TEST(XKeyboardServerTest, TheKeyboardEndsWhenItsXServerGoesAway) {
  Xvfb server(800, 600);
  if (!server.available()) GTEST_SKIP() << "Xvfb cannot start: " << server.reason();
  std::string folder = makeTempFolder();
  RunningProgram keyboard({}, {{"DISPLAY", server.display()},
                               {"MIROVALE_PLATFORM", std::nullopt},
                               {"MIROVALE_SIMULATE", "alerts"},
                               {"MIROVALE_KEYBOARD_LOG_FILE", folder + "/keyboard.log"}},
                          folder, RunningProgram::Base::inherited, keyboardProgramPath());
  ASSERT_TRUE(keyboard.waitForOutput("@loadMovie", 60)) << keyboard.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(server.pid(), SIGKILL);
  EXPECT_EQ(keyboard.wait(20), 0) << readFile(folder + "/keyboard.log").value_or("");
  std::string log = readFile(folder + "/keyboard.log").value_or("");
  EXPECT_NE(log.find("Ending: the X server went away"), std::string::npos) << log;
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale::test
