#pragma once
// The front application on an X display with a window manager: the root window's
// _NET_ACTIVE_WINDOW names the active window, its _NET_WM_PID the process; while it names none
// (a window the window manager does not manage, such as a program's panel, has the keyboard
// focus), the focused window's process is in front. A thread of its own ("front:watch") watches
// the property and posts each change of what is in front to the run loop: of the window, of its
// process, or of the process behind a process id (a new window may get the id of a closed one).

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/FrontApplication.h"
#include "platform/RunLoop.h"

struct _XDisplay;

namespace mirovale {

struct FrontIdentity;

class X11FrontApplication : public FrontApplication {
 public:
  static std::unique_ptr<X11FrontApplication> create(RunLoop& loop, std::string* reason);
  ~X11FrontApplication() override;

  bool installHandler(std::function<void()> handler) override;
  void removeHandler() override;
  std::optional<ActiveApplication> activeApplication() const override;

 private:
  X11FrontApplication(RunLoop& loop, std::string displayName);
  void watch(::_XDisplay* display, const FrontIdentity& first);

  RunLoop& loop_;
  std::string displayName_;
  std::shared_ptr<std::function<void()>> handler_;
  std::thread watcher_;
  int stopFd_ = -1;
};

// The bundle identifier of the application bundle holding a process's executable.
std::optional<std::string> bundleIdentifierOfProcess(int pid);

}  // namespace mirovale
