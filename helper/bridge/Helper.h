#pragma once
// The one dispatcher of the main movie: every call of the movie arrives here, is decoded as a
// movie event, and runs the handler that the event table names. The areas (helper/<area>/) are
// objects of their own, made at set-up on the dispatcher's shared part (AreaContext), each
// registering its rows with the event table.
//
// The dispatcher's own operations are grouped; each group is defined in one file,
// helper/bridge/Helper<Group>.cpp (the set-up and tear-down in helper/bridge/Helper.cpp).
//
// Main thread only, unless an operation says otherwise.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/bridge/Area.h"
#include "helper/bridge/AreaContext.h"
#include "helper/bridge/EventTable.h"
#include "platform/MovieView.h"
#include "platform/NotificationCenter.h"

namespace mirovale {

struct Platform;

class Helper : public MovieViewDelegate, public AreaContext {
 public:
  // ---- Set-up, tear-down and accessors (bridge/Helper.cpp) ------------------------------------
  // Makes the areas in this order, each on this dispatcher's shared part.
  explicit Helper(Platform& platform, const std::vector<AreaMaker>& areas = {});
  ~Helper() override;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  void setFlashView(std::shared_ptr<MovieView> view);
  MovieView* flashView() const { return flashView_.get(); }
  void setVersion(const std::optional<std::string>& version) { _version = version; }
  const std::optional<std::string>& version() const { return _version; }
  bool isActive() const override { return _active; }
  Platform& platform() const override { return platform_; }
  EventTable& events() override { return events_; }
  // The area of that type; nothing when the dispatcher was made without it.
  template <class A>
  A* area() const {
    for (const auto& made : areas_) {
      if (auto* found = dynamic_cast<A*>(made.get())) return found;
    }
    return nullptr;
  }
  // The program is ending (quit, or an end from outside): no further movie call runs.
  bool isTerminating() const { return terminating_; }

  // ---- Movie calls, event table and replies (bridge/HelperMovieCalls.cpp) ---------------------
  std::string flashView(MovieView& view, const std::string& functionName,
                        std::vector<std::string> arguments) override;
  bool netscapeView(MovieView& view, const std::string& request, int target) override;
  bool runRequest(const std::optional<std::string>& functionName, const std::vector<std::string>* arguments);
  // The same, the arguments taken over: the event text is let go once read, before its command
  // runs, so that a copied text of megabytes is not held as the line as well.
  bool runRequest(const std::optional<std::string>& functionName, std::vector<std::string>&& arguments);
  // Always YES.
  bool sendXMLToFlash(const std::optional<std::string>& eventName, const std::optional<std::string>& element,
                      std::optional<std::string> value) override;
  void sendErrorMessageId(std::uint32_t messageId, const std::optional<std::string>& value) override;
  bool setFlashVariable(const std::optional<std::string>& name, const std::optional<std::string>& value) override;
  // The start-up request row.
  bool startupRequest();

  // ---- Start-up information (bridge/HelperStartupInformation.cpp) -----------------------------
  bool sendStartupInformation();

  // ---- Front application and panel visibility (bridge/HelperFrontApplication.cpp) ------------
  void setupAppFrontSwitchedHandler();
  void removeAppFrontSwitchedHandler();
  void appFrontSwitched();
  void applicationDidUnhide(const std::string& notification);
  void activateFlashOnTimer() override;
  // Brings the panel back as the key window: key requests go to the movie from then on.
  bool activateFlash();
  bool showFlash();
  bool hideFlash() override;
  bool minimise();
  bool raise();
  bool lower();

  // ---- Quit and the program's end (bridge/HelperQuit.cpp) --------------------------------------
  bool quit();
  // The program ends, whatever asked for it; the controller calls it before the log closes.
  // From here on no movie call runs, and a recording still running is finished and kept.
  void prepareToQuit();

  // ---- Recorded-data store (bridge/HelperStore.cpp) -------------------------------------------
  // Adds a file just saved (full path) to "Store.xml", or moves its entry to the end.
  bool storeFile(const std::optional<std::string>& path) override;
  bool deleteStore(const MovieValue& value);
  bool deleteAllStores();
  bool deleteFile(const MovieValue& value);

 private:
  // The rows of the operations the dispatcher holds itself.
  void registerOwnRows();

  Platform& platform_;
  EventTable events_;
  std::vector<std::unique_ptr<Area>> areas_;

  // The movie, its state, and what this dispatcher observes.
  std::shared_ptr<MovieView> flashView_;
  std::optional<std::string> _version;
  bool terminating_ = false;
  // Whether key requests go back to the movie; the next activation is ignored (after minimise).
  bool _active = false;
  bool _ignoreActivate = false;
  std::vector<NotificationCenter::Token> localObservers_;
};

}  // namespace mirovale
