#pragma once
// The running application as a whole: termination, hiding, activation and the window level of
// its movie panel.

namespace mirovale {

// Window levels by key, as the window server orders them.
enum class WindowLevel : int {
  Normal = 0,
  Floating = 3,
  ScreenSaver = 1000,
};

class Application {
 public:
  virtual ~Application() = default;

  // Asks the application to terminate: the main program ends its run loop.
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
