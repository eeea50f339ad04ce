#pragma once
// A private desktop for tests of the real X backings: an Xvfb server, a window manager when
// asked for, DISPLAY naming the server while the object lives, and a client of the test's own.
// `available()` is false, with the reason, when any part cannot be started.

#include <memory>
#include <string>

#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/Xvfb.h"

namespace mirovale::test {

class Desktop {
 public:
  enum class Manager { none, openbox };

  explicit Desktop(Manager manager, int width = 1024, int height = 768) : server_(width, height) {
    if (!server_.available()) {
      why_ = "Xvfb cannot start: " + server_.reason();
      return;
    }
    if (manager == Manager::openbox) {
      manager_ = std::make_unique<WindowManager>(server_.display());
      if (!manager_->available()) {
        why_ = "no window manager: " + manager_->reason();
        return;
      }
    }
    environment_ = std::make_unique<DisplayEnvironment>(server_.display());
    client_ = std::make_unique<XClient>(server_.display());
    if (!client_->connected()) why_ = "cannot open display " + server_.display();
  }

  bool available() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& display() const { return server_.display(); }
  bool hasWindowManager() const { return manager_ != nullptr; }
  XClient& client() { return *client_; }

 private:
  Xvfb server_;
  std::unique_ptr<WindowManager> manager_;
  std::unique_ptr<DisplayEnvironment> environment_;
  std::unique_ptr<XClient> client_;
  std::string why_;
};

}  // namespace mirovale::test
