#pragma once
// Key posting on the X display through the XTEST extension. A virtual key code is posted as the X
// key at its position; a code with no X key is not posted. Applications are found by their
// windows' _NET_WM_PID and brought to the front by raising and focusing a window (and asking the
// window manager, when there is one, to activate it). This program's panel, a window no window
// manager manages, is raised and focused directly.

#include <memory>
#include <string>

#include "platform/KeyPoster.h"

namespace mirovale {

class X11Connection;

class XTestKeyPoster : public KeyPoster {
 public:
  // Nothing, with the reason, when there is no display or it lacks XTEST.
  static std::unique_ptr<XTestKeyPoster> create(std::string* reason);
  ~XTestKeyPoster() override;

  std::optional<ProcessIdentity> processForPid(pid_t pid) const override;
  bool bringToFront(const ProcessIdentity& process) override;
  bool bringPanelToFront() override;
  bool postKey(std::uint16_t keyCode, bool keyDown, std::uint64_t modifiers) override;

 private:
  explicit XTestKeyPoster(std::unique_ptr<X11Connection> connection);
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace mirovale
