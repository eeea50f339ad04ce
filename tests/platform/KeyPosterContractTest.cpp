// What every key poster promises, run on the simulation and on XTEST over a private Xvfb desktop,
// once bare and once with a window manager. Applications are processes whose windows carry their
// process id; keys arrive at the window in front.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "platform/linux/VirtualKeyNames.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XkbKeymap.h"
#include "platform/sim/SimKeyPoster.h"
#include "support/BackingName.h"
#include "support/Desktop.h"
#include "support/LogCapture.h"
#include "support/Programs.h"

namespace mirovale {
namespace {

// A key as the application in front received it.
struct Received {
  pid_t pid;
  std::uint16_t keyCode;
  bool down;
  std::uint64_t modifiers;
  bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r) {
  return out << "{pid " << r.pid << ", key " << r.keyCode << (r.down ? " down" : " up") << ", modifiers 0x"
             << std::hex << r.modifiers << std::dec << "}";
}

class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  bool start(std::string*) { return true; }
  KeyPoster& poster() { return poster_; }
  pid_t self() const { return SimKeyPoster::selfPid(); }
  pid_t startApplication() {
    poster_.addProcess(nextPid_);
    return nextPid_++;
  }
  void endApplication(pid_t pid) { poster_.removeProcess(pid); }
  pid_t front() const { return poster_.frontPid(); }
  // The keys posted, each with the process that was in front when it was posted.
  std::vector<Received> keys(std::size_t) {
    std::vector<Received> keys;
    pid_t front = frontAtStart_;
    for (const auto& e : poster_.events()) {
      if (e.kind == SimKeyPoster::Event::front) front = e.pid;
      else keys.push_back({front, e.keyCode, e.keyDown, e.modifiers});
    }
    frontAtStart_ = poster_.frontPid();
    poster_.clear();
    return keys;
  }

 private:
  SimKeyPoster poster_;
  pid_t frontAtStart_ = SimKeyPoster::selfPid();
  pid_t nextPid_ = 4001;
};

// Modifier flags as X reports them in a key event's state, on the default keymap.
constexpr std::pair<unsigned, std::uint64_t> kModifierMasks[] = {{test::XClient::kShiftMask, kKeyModifierShift},
                                                                  {test::XClient::kControlMask, kKeyModifierControl},
                                                                  {test::XClient::kMod1Mask, kKeyModifierOption},
                                                                  {test::XClient::kMod4Mask, kKeyModifierCommand}};

template <test::Desktop::Manager kManager>
class XTestDriver {
 public:
  static constexpr const char* kName = kManager == test::Desktop::Manager::none ? "BareXvfb" : "XvfbWithOpenbox";
  ~XTestDriver() {
    for (pid_t pid : children_) endApplication(pid);
    poster_.reset();
  }

  bool start(std::string* why) {
    desktop_ = std::make_unique<test::Desktop>(kManager);
    if (!desktop_->available()) {
      *why = desktop_->why();
      return false;
    }
    poster_ = XTestKeyPoster::create(why);
    if (!poster_) return false;
    auto keymap = XkbKeymap::read(client().display(), why);
    if (!keymap) return false;
    for (std::uint16_t code = 0; code < 128; ++code) {
      const char* name = xkbKeyNameForVirtualKey(code);
      auto key = name ? keymap->keyCodeForName(name) : std::nullopt;
      // The modifier keys (54 to 62) only show in the state of the other keys.
      if (key && (code < 54 || code > 62)) virtualKeys_[*key] = code;
    }
    showWindow(getpid());  // this program's panel
    return true;
  }
  KeyPoster& poster() { return *poster_; }
  pid_t self() const { return getpid(); }
  pid_t startApplication() {
    pid_t pid = test::startProgram({"sleep", "120"});
    if (pid <= 0) return 0;
    children_.push_back(pid);
    showWindow(pid);
    return pid;
  }
  // The process ends; its window stays for a moment, as a closing application's does.
  void endApplication(pid_t pid) {
    if (std::erase(children_, pid) == 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid_t front() { return client().focusedPid(); }
  // The keys that arrive until `count` have come, or none comes for a while (a short while when
  // none is expected).
  std::vector<Received> keys(std::size_t count) {
    std::vector<Received> keys;
    do {
      auto events = client().keyEvents(1, count == 0 ? 300 : 2000);
      if (events.empty()) break;
      auto key = virtualKeys_.find(events[0].keyCode);
      if (key == virtualKeys_.end()) continue;
      std::uint64_t modifiers = 0;
      for (auto [mask, flag] : kModifierMasks)
        if (events[0].state & mask) modifiers |= flag;
      keys.push_back({events[0].pid, key->second, events[0].down, modifiers});
    } while (keys.size() < count);
    return keys;
  }

 private:
  test::XClient& client() { return desktop_->client(); }
  // With a window manager, a new window is taken once the manager has made it active, so that
  // its activation never comes after a later request.
  void showWindow(pid_t pid) {
    auto window = client().showWindow(pid);
    if (desktop_->hasWindowManager()) client().waitUntilActive(window, 5);
  }

  std::unique_ptr<test::Desktop> desktop_;
  std::unique_ptr<XTestKeyPoster> poster_;
  std::map<unsigned, std::uint16_t> virtualKeys_;  // X key code -> virtual key code
  std::vector<pid_t> children_;
};

using BareXvfb = XTestDriver<test::Desktop::Manager::none>;
using XvfbWithWindowManager = XTestDriver<test::Desktop::Manager::openbox>;

template <typename Driver>
class KeyPosterContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!driver.start(&why)) GTEST_SKIP() << "key posting not available: " << why;
  }
  KeyPoster& poster() { return driver.poster(); }
  Driver driver;
  test::LogCapture log;
};

using Backings = ::testing::Types<SimDriver, BareXvfb, XvfbWithWindowManager>;
TYPED_TEST_SUITE(KeyPosterContract, Backings, test::BackingName);

TYPED_TEST(KeyPosterContract, KnowsRunningProcessesByIdAndStart) {
  auto self = this->poster().processForPid(this->driver.self());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->pid, this->driver.self());
  EXPECT_EQ(this->poster().processForPid(this->driver.self()), self) << "the same process, the same identity";
  pid_t app = this->driver.startApplication();
  ASSERT_GT(app, 0);
  auto identity = this->poster().processForPid(app);
  ASSERT_TRUE(identity);
  EXPECT_NE(identity, self);
  this->driver.endApplication(app);
  for (pid_t none : {app, pid_t{0}, pid_t{-1}}) EXPECT_FALSE(this->poster().processForPid(none)) << none;
}

TYPED_TEST(KeyPosterContract, BringsApplicationsAndThePanelToTheFront) {
  pid_t first = this->driver.startApplication();
  pid_t second = this->driver.startApplication();
  for (pid_t pid : {first, second, first}) {
    auto process = this->poster().processForPid(pid);
    ASSERT_TRUE(process);
    EXPECT_TRUE(this->poster().bringToFront(*process)) << pid;
    EXPECT_EQ(this->driver.front(), pid);
  }
  EXPECT_TRUE(this->poster().bringPanelToFront());
  EXPECT_EQ(this->driver.front(), this->driver.self());
}

TYPED_TEST(KeyPosterContract, RefusesEndedAndReplacedProcesses) {
  pid_t app = this->driver.startApplication();
  pid_t ended = this->driver.startApplication();
  auto process = this->poster().processForPid(app);
  auto endedProcess = this->poster().processForPid(ended);
  ASSERT_TRUE(process && endedProcess);
  ASSERT_TRUE(this->poster().bringToFront(*process));
  this->driver.endApplication(ended);

  ProcessIdentity replaced = *process;
  ++replaced.startTime;  // the id given to a process started later
  const std::pair<const char*, ProcessIdentity> cases[] = {
      {"an ended process", *endedProcess}, {"a later process with the same id", replaced}, {"no process", {0, 0}}};
  for (const auto& [name, identity] : cases) {
    EXPECT_FALSE(this->poster().bringToFront(identity)) << name;
    EXPECT_EQ(this->driver.front(), app) << name << ": the front stays";
  }
}

TYPED_TEST(KeyPosterContract, KeysReachTheApplicationInFrontWithTheirModifiers) {
  pid_t app = this->driver.startApplication();
  ASSERT_TRUE(this->poster().bringToFront(*this->poster().processForPid(app)));
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t modifiers;
  };
  const Case cases[] = {
      {0, 0},                                            // A
      {6, kKeyModifierShift},                            // Z
      {36, 0},                                           // Return
      {18, kKeyModifierControl | kKeyModifierOption},    // 1
      {49, kKeyModifierCommand},                         // Space
      {126, kKeyModifierShift | kKeyModifierCommand},    // up arrow
  };
  std::vector<Received> expected;
  for (const auto& c : cases) {
    EXPECT_TRUE(this->poster().postKey(c.keyCode, true, c.modifiers)) << c.keyCode;
    EXPECT_TRUE(this->poster().postKey(c.keyCode, false, c.modifiers)) << c.keyCode;
    expected.push_back({app, c.keyCode, true, c.modifiers});
    expected.push_back({app, c.keyCode, false, c.modifiers});
  }
  EXPECT_EQ(this->driver.keys(expected.size()), expected);

  // After the panel comes to the front, keys reach the panel.
  ASSERT_TRUE(this->poster().bringPanelToFront());
  EXPECT_TRUE(this->poster().postKey(0, true, 0));
  EXPECT_TRUE(this->poster().postKey(0, false, 0));
  EXPECT_EQ(this->driver.keys(2),
            (std::vector<Received>{{this->driver.self(), 0, true, 0}, {this->driver.self(), 0, false, 0}}));
}

// The caller says in its own words that the key event could not be made.
TYPED_TEST(KeyPosterContract, KeyCodesBeyondTheKeyboardAreRefusedSilently) {
  pid_t app = this->driver.startApplication();
  ASSERT_TRUE(this->poster().bringToFront(*this->poster().processForPid(app)));
  for (std::uint16_t code : {128, 200, 0xFFFF}) {
    this->log.clear();
    EXPECT_FALSE(this->poster().postKey(code, true, 0)) << code;
    EXPECT_EQ(this->log.count('W', ""), 0) << code;
  }
  EXPECT_TRUE(this->driver.keys(0).empty()) << "nothing arrives";
}

}  // namespace
}  // namespace mirovale
