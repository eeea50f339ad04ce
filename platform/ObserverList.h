#pragma once
// Observers of one kind of event, delivered on a later turn of the run loop. An observer removed
// before a delivery is not called by it, and a list that is gone delivers nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/RunLoop.h"

namespace mirovale {

template <typename Event>
class ObserverList {
 public:
  using Token = std::uint64_t;
  using Match = std::function<bool(const Event&)>;
  using Observer = std::function<void(const Event&)>;

  ObserverList() : entries_(std::make_shared<Entries>()) {}
  ~ObserverList() { entries_->clear(); }
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  Token add(Match match, Observer observer) {
    Token token = next_++;
    (*entries_)[token] = Entry{std::move(match), std::move(observer)};
    return token;
  }

  void remove(Token token) { entries_->erase(token); }

  void deliverLater(RunLoop& loop, Event event) {
    std::weak_ptr<Entries> weak = entries_;
    loop.post([weak, event = std::move(event)] {
      auto entries = weak.lock();
      if (!entries) return;
      std::vector<Token> tokens;
      for (const auto& [token, entry] : *entries) {
        if (entry.match(event)) tokens.push_back(token);
      }
      for (Token token : tokens) {
        auto it = entries->find(token);
        if (it == entries->end()) continue;
        Observer observer = it->second.observer;  // the observer may remove itself
        observer(event);
      }
    });
  }

 private:
  struct Entry {
    Match match;
    Observer observer;
  };
  using Entries = std::map<Token, Entry>;
  std::shared_ptr<Entries> entries_;
  Token next_ = 1;
};

}  // namespace mirovale
