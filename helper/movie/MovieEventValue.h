#pragma once
// The three parts of a movie event: the event's name, the element's name and the value. A
// received event (FlashReturnValue) and an event to be sent (FlashSetValue) both hold them.

#include <optional>
#include <string>
#include <utility>

namespace mirovale {

class MovieEventValue {
 public:
  // Taken over: a long value is not copied.
  void setEventName(std::optional<std::string> eventName) { eventName_ = std::move(eventName); }
  void setElement(std::optional<std::string> element) { element_ = std::move(element); }
  void setValue(std::optional<std::string> value) { value_ = std::move(value); }
  const std::optional<std::string>& eventName() const { return eventName_; }
  const std::optional<std::string>& element() const { return element_; }
  const std::optional<std::string>& value() const { return value_; }
  // The value handed over, nothing left behind: a long one goes on without a copy.
  std::optional<std::string> takeValue() { return std::exchange(value_, std::nullopt); }

 protected:
  MovieEventValue() = default;

  std::optional<std::string> eventName_;
  std::optional<std::string> element_;
  std::optional<std::string> value_;
};

}  // namespace mirovale
