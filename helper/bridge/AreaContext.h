#pragma once
// What the areas share, kept in the bridge and handed to each area when the dispatcher makes it:
// the platform's services, the event table, the replies to the movie, the panel and the
// recorded-data store. An area reaches the bridge only through this, and another area not at all.

#include <cstdint>
#include <optional>
#include <string>

namespace mirovale {

struct Platform;
class EventTable;

class AreaContext {
 public:
  virtual Platform& platform() const = 0;
  virtual EventTable& events() = 0;

  // Replies to the movie (bridge/HelperMovieCalls.cpp). sendXMLToFlash always answers YES; the
  // value is taken over, so that a pasted text of megabytes is not copied on its way.
  virtual bool sendXMLToFlash(const std::optional<std::string>& eventName, const std::optional<std::string>& element,
                              std::optional<std::string> value) = 0;
  virtual void sendErrorMessageId(std::uint32_t messageId, const std::optional<std::string>& value) = 0;
  virtual bool setFlashVariable(const std::optional<std::string>& name, const std::optional<std::string>& value) = 0;

  // The panel (bridge/HelperFrontApplication.cpp): whether key requests go back to the movie,
  // hiding it, and showing and activating it again.
  virtual bool isActive() const = 0;
  virtual bool hideFlash() = 0;
  virtual void activateFlashOnTimer() = 0;

  // Adds a file just saved (full path) to the recorded-data store (bridge/HelperStore.cpp).
  virtual bool storeFile(const std::optional<std::string>& path) = 0;

 protected:
  ~AreaContext() = default;
};

}  // namespace mirovale
