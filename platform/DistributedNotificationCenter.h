#pragma once
// Notifications between programs of the same user: a name, an optional object text and a user
// information dictionary of texts. Observers are called on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace mirovale {

struct DistributedNotification {
  std::string name;
  std::optional<std::string> object;
  std::map<std::string, std::string> userInfo;
};

class DistributedNotificationCenter {
 public:
  using Observer = std::function<void(const DistributedNotification&)>;
  using Token = std::uint64_t;

  virtual ~DistributedNotificationCenter() = default;
  virtual void post(const DistributedNotification& notification) = 0;
  // Observes notifications of that name; with an object, only those carrying that object.
  virtual Token addObserver(const std::string& name, const std::optional<std::string>& object,
                            Observer observer) = 0;
  virtual void removeObserver(Token token) = 0;
};

}  // namespace mirovale
