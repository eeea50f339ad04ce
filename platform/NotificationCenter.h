#pragma once
// The application's local notification centre (hide, unhide). A posted notification reaches its
// observers on a later turn of the run loop, never inside the call that posts it.

#include <string>

#include "platform/ObserverList.h"

namespace mirovale {

class NotificationCenter {
 public:
  using Observer = std::function<void(const std::string& name)>;
  using Token = ObserverList<std::string>::Token;

  explicit NotificationCenter(RunLoop& loop) : loop_(loop) {}

  Token addObserver(const std::string& name, Observer observer) {
    return observers_.add([name](const std::string& posted) { return posted == name; }, std::move(observer));
  }
  void removeObserver(Token token) { observers_.remove(token); }
  void post(const std::string& name) { observers_.deliverLater(loop_, name); }

 private:
  RunLoop& loop_;
  ObserverList<std::string> observers_;
};

}  // namespace mirovale
