#pragma once
// The running application as a whole: termination, hiding, activation and the window level of
// its movie panel.

#include <functional>

namespace mirovale {

// Window levels by key, as the window server orders them.
enum class WindowLevel : int {
  Normal = 0,
  Floating = 3,
  ScreenSaver = 1000,
  // One level above the screen saver: the keyboard program's panel, above the main program's.
  AboveScreenSaver = 1001,
};

// The main program's delegate, asked when the application terminates.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // Whether the application may terminate now; false cancels the request.
  virtual bool applicationShouldTerminate() = 0;
  // The application terminates once this returns.
  virtual void applicationWillTerminate() = 0;
};

class Application {
 public:
  virtual ~Application() = default;

  // Not owned; nothing for none.
  virtual void setDelegate(ApplicationDelegate* delegate) = 0;
  // What runs once the application terminates: the main program ends its run loop there.
  // Nothing for none.
  virtual void setTerminationHandler(std::function<void()> handler) = 0;
  // Asks the application to terminate: the delegate is asked and told, then the termination
  // handler runs.
  virtual void terminate() = 0;
  // Takes the panel off the screen; "NSApplicationDidHideNotification" follows on a later turn
  // of the run loop, never inside the call.
  virtual void hide() = 0;
  // Shows the panel again; "NSApplicationDidUnhideNotification" follows on a later turn.
  virtual void unhide() = 0;
  virtual bool isHidden() const = 0;
  virtual void activate(bool ignoringOtherApps) = 0;
  virtual bool isActive() const = 0;
  virtual void setWindowLevel(WindowLevel level) = 0;
  virtual WindowLevel windowLevel() const = 0;
  virtual int processIdentifier() const = 0;
};

}  // namespace mirovale
