// What every front-application watch promises, run on scripted switches and on a private Xvfb
// desktop whose window manager activates the windows of running processes, some of them inside
// an application bundle.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/Files.h"
#include "platform/linux/X11FrontApplication.h"
#include "platform/sim/SimFrontApplication.h"
#include "platform/sim/SimRunLoop.h"
#include "support/BackingName.h"
#include "support/Desktop.h"
#include "support/Programs.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// An application the test started: its process, and the bundle it lives in, if any.
struct App {
  // The bundle identifier and process identifier the watch should report while this application is
  // in front.
  ActiveApplication expected;
  // Stays 0 under the sim driver. The X11 driver fills it from the window it shows.
  test::XClient::WindowId window = 0;
};

// No processes are started. Process identifiers are counted up from 4001, and each switch is
// scripted through switchTo.
class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  // Never fails. The watch is built on the test's own loop.
  bool start(RunLoop& loop, std::string*) {
    front_ = std::make_unique<SimFrontApplication>(loop);
    return true;
  }
  FrontApplication& front() { return *front_; }
  App startApplication(const std::optional<std::string>& bundleIdentifier) {
    return App{{bundleIdentifier, nextPid_++}};
  }
  void bringToFront(const App& app) { front_->switchTo(app.expected); }

 private:
  std::unique_ptr<SimFrontApplication> front_;
  int nextPid_ = 4001;
};

// Runs real processes with windows on a private desktop. The window manager's activations are what
// the watch must report.
class X11Driver {
 public:
  static constexpr const char* kName = "XvfbWithOpenbox";
  // The watch goes first, so it is gone before its processes are killed. Each child is killed and
  // then reaped with waitpid. The folder is removed only if start got as far as making it.
  ~X11Driver() {
    front_.reset();
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!folder_.empty()) removeTree(folder_);
  }
  bool start(RunLoop& loop, std::string* why) {
    desktop_ = std::make_unique<test::Desktop>(test::Desktop::Manager::openbox);
    // When no desktop can be had, the reason goes back to SetUp, which skips the test.
    if (!desktop_->available()) {
      *why = desktop_->why();
      return false;
    }
    folder_ = test::makeTempFolder();
    // create may return null with the reason in why. That null is what makes start fail.
    front_ = X11FrontApplication::create(loop, why);
    return front_ != nullptr;
  }
  FrontApplication& front() { return *front_; }
  // A process with a window; inside a bundle its program is a copy of sleep named after the
  // bundle, so that the process's executable lies in the bundle.
  App startApplication(const std::optional<std::string>& bundleIdentifier) {
    // sleep with "120" keeps the process alive well past any one test.
    std::string program = "/bin/sleep";
    if (bundleIdentifier) {
      // The bundle is laid out as <folder>/<id>.app/Contents, with the program at MacOS/<id>. Its
      // Info.plist names the identifier under CFBundleIdentifier.
      std::string contents = folder_ + "/" + *bundleIdentifier + ".app/Contents";
      std::filesystem::create_directories(contents + "/MacOS");
      program = contents + "/MacOS/" + *bundleIdentifier;
      std::filesystem::copy_file("/bin/sleep", program);
      std::ofstream(contents + "/Info.plist")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          << "<key>CFBundleIdentifier</key><string>" << *bundleIdentifier << "</string></dict></plist>\n";
    }
    pid_t pid = test::startProgram({program, "120"});
    // A failed start gives back an App with process identifier 0.
    if (pid <= 0) return {};
    // Recorded before the window is shown, so the destructor kills the process even if a later
    // step fails.
    children_.push_back(pid);
    App app{{bundleIdentifier, pid}, desktop_->client().showWindow(pid)};
    // The manager activates a new window; that switch is over before the test's own begin.
    desktop_->client().waitUntilActive(app.window, 5);
    return app;
  }
  void bringToFront(const App& app) {
    // Does not return until the window is active, so a test may check the handler right after.
    desktop_->client().activate(app.window);
    desktop_->client().waitUntilActive(app.window, 5);
  }

 private:
  std::unique_ptr<test::Desktop> desktop_;
  std::unique_ptr<X11FrontApplication> front_;
  std::string folder_;
  std::vector<pid_t> children_;
};

template <typename Driver>
class FrontApplicationContract : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the driver and its watch go before the loop they
  // were built on.
  void SetUp() override {
    std::string why;
    if (!driver.start(loop, &why)) GTEST_SKIP() << "front application not available: " << why;
  }
  FrontApplication& front() { return driver.front(); }

  // Turns the loop until the condition holds; false when it does not within a minute.
  bool turnUntil(const std::function<bool()>& condition) {
    // Each pass drains the loop, checks the condition, and sleeps 5 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      loop.drain();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Turns the loop for a while, for changes that must not come.
  void turnAWhile() {
    // Used where something must not happen, which cannot be waited for.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) {
      loop.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  SimRunLoop loop;
  Driver driver;
};

using Backings = ::testing::Types<SimDriver, X11Driver>;
TYPED_TEST_SUITE(FrontApplicationContract, Backings, test::BackingName);

bool same(const std::optional<ActiveApplication>& a, const ActiveApplication& b) {
  // An empty optional never matches. Both the bundle and the process must agree.
  return a && a->bundleIdentifier == b.bundleIdentifier && a->processIdentifier == b.processIdentifier;
}

TYPED_TEST(FrontApplicationContract, TheHandlerHearsEachSwitchOnTheLoopsThread) {
  App writer = this->driver.startApplication(std::string("org.example.writer"));
  App tool = this->driver.startApplication(std::nullopt);
  App viewer = this->driver.startApplication(std::string("org.example.viewer"));
  // A process identifier of 0 here means the driver could not start the application.
  ASSERT_GT(writer.expected.processIdentifier, 0);

  std::vector<std::optional<ActiveApplication>> seen;
  std::thread::id handlerThread;
  ASSERT_TRUE(this->front().installHandler([&] {
    seen.push_back(this->front().activeApplication());
    handlerThread = std::this_thread::get_id();
  }));
  const std::pair<const char*, const App*> switches[] = {
      {"an application in a bundle", &writer}, {"a program outside any bundle", &tool},
      {"another bundle", &viewer},             {"back to the first", &writer}};
  // Named, not bound: a lambda below uses them, and clang 14 cannot capture structured bindings.
  for (const auto& entry : switches) {
    const char* name = entry.first;
    const App* app = entry.second;
    seen.clear();
    this->driver.bringToFront(*app);
    // Under X11, bringToFront returns only once the window is active. Even so, the handler must
    // not have run, because the loop has not been drained.
    EXPECT_TRUE(seen.empty()) << name << ": the handler runs on a later turn of the loop";
    EXPECT_TRUE(this->turnUntil([&] { return !seen.empty() && same(seen.back(), app->expected); }))
        << name << ": the handler sees the application in front";
    // The loop is drained on the test's own thread, so the handler must run there too.
    EXPECT_EQ(handlerThread, std::this_thread::get_id()) << name;
    auto active = this->front().activeApplication();
    ASSERT_TRUE(active) << name;
    EXPECT_EQ(active->processIdentifier, app->expected.processIdentifier) << name;
    EXPECT_EQ(active->bundleIdentifier, app->expected.bundleIdentifier) << name;
  }
  // Removed before seen and handlerThread go out of scope, because the handler holds them by
  // reference.
  this->front().removeHandler();
}

TYPED_TEST(FrontApplicationContract, OnlyTheLastInstalledHandlerHearsAndARemovedOneNothing) {
  App first = this->driver.startApplication(std::string("org.example.first"));
  App second = this->driver.startApplication(std::nullopt);
  int replaced = 0, last = 0;
  ASSERT_TRUE(this->front().installHandler([&] { ++replaced; }));
  // The second install replaces the first, so only last should ever count.
  ASSERT_TRUE(this->front().installHandler([&] { ++last; }));
  this->driver.bringToFront(first);
  EXPECT_TRUE(this->turnUntil([&] { return last > 0; }));
  EXPECT_EQ(replaced, 0) << "one handler at a time";

  this->front().removeHandler();
  int before = last;
  this->driver.bringToFront(second);
  this->turnAWhile();
  EXPECT_EQ(last, before) << "a removed handler hears nothing";
  auto active = this->front().activeApplication();
  // The active application must still be known with no handler installed.
  ASSERT_TRUE(active) << "the front is known without a handler";
  EXPECT_EQ(active->processIdentifier, second.expected.processIdentifier);
}

}  // namespace
}  // namespace mirovale
