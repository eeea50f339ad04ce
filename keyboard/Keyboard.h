#pragma once
// The keyboard movie's delegate. Each key the teacher presses on the keyboard movie arrives as a
// key request: while the main program is the front application it goes back to the keyboard
// movie ("KeySend" / "Key"); otherwise it is typed into the application that was last in front
// other than the two programs (the injection target), as the dispatcher types keys for the main
// movie. It also keeps the keyboard language and restarts the program through the restart tool.
//
// Main thread only: movie calls and front-application changes arrive there.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/KeyPoster.h"
#include "platform/MovieView.h"

namespace mirovale {

struct Platform;
class ArgumentDomain;

class Keyboard : public MovieViewDelegate {
 public:
  // The native function of the keyboard movie's calls, and the movie's callback.
  static constexpr const char* kEventFunction = "bramtelkeyboarddata";
  static constexpr const char* kCallback = "BramtelKeyboardData";
  // The main program's bundle identifier: while it is in front, keys go back to the movie.
  static constexpr const char* kMainProgramIdentifier = "com.bramtel.mirovale";

  // No movie view yet, `_active` NO, `_lastPid` 0. The options give the settings folder and the
  // restart tool; the platform's bundle is the keyboard program's own.
  Keyboard(Platform& platform, const ArgumentDomain& options);
  ~Keyboard() override;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Installs the front-application handler, then keeps the view.
  void setFlashView(std::shared_ptr<MovieView> view);
  const std::shared_ptr<MovieView>& flashView() const { return flashView_; }

  // ---- Movie view delegate ----
  // Runs the keyboard movie's event; always answers "".
  std::string flashView(MovieView& view, const std::string& functionName,
                        std::vector<std::string> arguments) override;
  bool netscapeView(MovieView& view, const std::string& request, int target) override;
  // Calls the movie's callback with the event's text; always YES.
  bool sendXMLToFlash(const std::optional<std::string>& eventName, const std::optional<std::string>& element,
                      const std::optional<std::string>& value);

  // ---- Events of the keyboard movie (values as received: escaped XML text) ----
  bool keyPressed(const std::optional<std::string>& value);
  bool changeLanguage(const std::optional<std::string>& value);
  // Starts the restart tool with the keyboard program's own bundle path; does not wait for it
  // and does not end the program.
  bool restart();
  // Asks the application to terminate ("closekeyboard").
  bool closeKeyboard();

  // ---- Front application ----
  void setupAppFrontSwitchedHandler();
  void appFrontSwitched();

  // ---- Key codes, as the dispatcher resolves them ----
  std::uint16_t standardKeyCodeForCharacter(const std::string& text) const;
  std::uint16_t keyCodeForKCharacter(const std::string& text) const;
  std::uint16_t keyCodeForKeyboard(std::span<const std::uint8_t> uchr, const std::string& text) const;

  bool active() const { return _active; }
  pid_t lastPid() const { return _lastPid; }

 private:
  Platform& platform_;
  std::optional<std::string> settingsFolder_;
  std::optional<std::string> restartTool_;
  std::shared_ptr<MovieView> flashView_;
  bool _active = false;
  pid_t _lastPid = 0;
  // The injection target as it was when it came to the front: a process id given to another
  // program since is refused.
  std::optional<ProcessIdentity> lastProcess_;
};

}  // namespace mirovale
