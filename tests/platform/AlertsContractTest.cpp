// What every alert promises, run on the recording simulation and on zenity on a private Xvfb
// desktop with a window manager, where a user thread presses the alert's keys: Return for the
// default button, Shift+Tab to move left to the next button, Escape to close it.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/ZenityAlerts.h"
#include "platform/sim/SimAlerts.h"
#include "support/BackingName.h"
#include "support/Desktop.h"

namespace mirovale {
namespace {

// What the user does with the alert.
enum class Action { pressDefault, pressAlternate, pressOther, close };

class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  bool start(std::string*) { return true; }
  AlertResponse show(const Alert& alert, Action action) {
    const std::optional<AlertResponse> answers[] = {AlertResponse::Default, AlertResponse::Alternate,
                                                    AlertResponse::Other, std::nullopt};
    alerts_.answers.push_back(answers[static_cast<int>(action)]);
    AlertResponse response = alerts_.runModal(alert);
    EXPECT_EQ(alerts_.shown.back(), alert);
    return response;
  }

 private:
  SimAlerts alerts_;
};

class ZenityDriver {
 public:
  static constexpr const char* kName = "ZenityOnXvfbWithOpenbox";
  ~ZenityDriver() {
    alerts_.reset();
    poster_.reset();
  }
  bool start(std::string* why) {
    desktop_ = std::make_unique<test::Desktop>(test::Desktop::Manager::openbox);
    if (!desktop_->available()) {
      *why = desktop_->why();
      return false;
    }
    alerts_ = ZenityAlerts::create(why);
    poster_ = XTestKeyPoster::create(why);
    return alerts_ && poster_;
  }
  // Shows the alert on this thread, as the main thread would, while a user thread finds it and
  // acts. An alert that is still open long after is ended, so that a test never hangs on one.
  // With `shownText`, the user first copies the alert's text (Tab to it, Ctrl+A, Ctrl+C) and it
  // is read back from the clipboard.
  AlertResponse show(const Alert& alert, Action action, std::optional<std::string>* shownText = nullptr) {
    std::atomic<bool> answered{false};
    std::thread user([&] {
      auto& client = desktop_->client();
      auto window = client.waitForWindowOfClass("Zenity", 20);
      if (!window) {
        ADD_FAILURE() << "no alert window appeared";
        return;
      }
      client.waitUntilActive(window, 5);
      if (shownText) {
        press(48, 0);                     // Tab, to the text
        press(0, kKeyModifierControl);    // Ctrl+A
        press(8, kKeyModifierControl);    // Ctrl+C
        *shownText = client.selectionText("CLIPBOARD", 10);
      }
      int moves = action == Action::pressAlternate ? 1 : action == Action::pressOther ? 2 : 0;
      for (int i = 0; i < moves; ++i) press(48, kKeyModifierShift);  // Shift+Tab
      press(action == Action::close ? 53 : 36, 0);                   // Escape or Return
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!answered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!answered) {
        ADD_FAILURE() << "the alert did not close";
        if (pid_t pid = client.pidOf(window); pid > 0) kill(pid, SIGTERM);
      }
    });
    AlertResponse response = alerts_->runModal(alert);
    answered = true;
    user.join();
    return response;
  }

 private:
  void press(std::uint16_t keyCode, std::uint64_t modifiers) {
    poster_->postKey(keyCode, true, modifiers);
    poster_->postKey(keyCode, false, modifiers);
  }

  std::unique_ptr<test::Desktop> desktop_;
  std::unique_ptr<ZenityAlerts> alerts_;
  std::unique_ptr<XTestKeyPoster> poster_;
};

template <typename Driver>
class AlertsContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!driver.start(&why)) GTEST_SKIP() << "alerts not available: " << why;
  }
  Driver driver;
};

using Backings = ::testing::Types<SimDriver, ZenityDriver>;
TYPED_TEST_SUITE(AlertsContract, Backings, test::BackingName);

TYPED_TEST(AlertsContract, EachButtonAnswersItsResponseAndClosingAnswersTheAlternateIfAny) {
  const Alert oneButton{"Couldn't locate plugin", "Version 10.1 or higher is needed", "OK", "", ""};
  const Alert twoButtons{"Save the lesson?", "", "Save", "Don't Save", ""};
  const Alert threeButtons{"100% <b>%s</b> \\n & more", "", "Save", "Cancel", "Discard"};
  struct Case {
    const char* name;
    const Alert* alert;
    Action action;
    AlertResponse response;
  };
  const Case cases[] = {
      {"one button, pressed", &oneButton, Action::pressDefault, AlertResponse::Default},
      {"one button, closed", &oneButton, Action::close, AlertResponse::Default},
      {"two buttons, the default", &twoButtons, Action::pressDefault, AlertResponse::Default},
      {"two buttons, the alternate", &twoButtons, Action::pressAlternate, AlertResponse::Alternate},
      {"two buttons, closed", &twoButtons, Action::close, AlertResponse::Alternate},
      {"three buttons, the other", &threeButtons, Action::pressOther, AlertResponse::Other},
      {"three buttons, the alternate", &threeButtons, Action::pressAlternate, AlertResponse::Alternate},
      {"three buttons, closed", &threeButtons, Action::close, AlertResponse::Alternate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(this->driver.show(*c.alert, c.action), c.response) << c.name;
  }
}

// Zenity shows plain text without markup: what is shown is exactly what was given.
TEST(ZenityAlertsOnTheDesktop, ShowTheirTextExactlyAsGiven) {
  ZenityDriver driver;
  std::string why;
  if (!driver.start(&why)) GTEST_SKIP() << "alerts not available: " << why;
  const Alert alerts[] = {
      {"Couldn't open C:\\new\\table.mrz", "", "OK", "", ""},
      {"100% <b>%s</b> & \\n \"quoted\"", "Version 10.1 or higher\\ is needed", "Save", "Cancel", "Discard"},
  };
  for (const Alert& alert : alerts) {
    std::optional<std::string> shown;
    driver.show(alert, Action::close, &shown);
    std::string expected = alert.messageText;
    if (!alert.informativeText.empty()) expected += "\n\n" + alert.informativeText;
    EXPECT_EQ(shown, expected);
  }
}

}  // namespace
}  // namespace mirovale
