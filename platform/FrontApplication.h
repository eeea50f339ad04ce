#pragma once
// Which application is in front, and a call each time the front application changes.

#include <functional>
#include <optional>
#include <string>

namespace mirovale {

struct ActiveApplication {
  // The bundle identifier of its application bundle; nothing for a program outside a bundle.
  std::optional<std::string> bundleIdentifier;
  int processIdentifier = 0;
};

class FrontApplication {
 public:
  virtual ~FrontApplication() = default;
  // Calls the handler on the main thread after each change of front application. Answers false
  // when changes cannot be watched. One handler at a time.
  virtual bool installHandler(std::function<void()> handler) = 0;
  virtual void removeHandler() = 0;
  // The application in front now, as the workspace describes it.
  virtual std::optional<ActiveApplication> activeApplication() const = 0;
};

}  // namespace mirovale
