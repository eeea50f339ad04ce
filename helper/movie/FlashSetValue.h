#pragma once
// A movie event to be sent to a movie: event name, element name and value.

#include <optional>
#include <string>

namespace mirovale {

class FlashSetValue {
 public:
  FlashSetValue() = default;

  void setEventName(const std::optional<std::string>& eventName) { eventName_ = eventName; }
  void setElement(const std::optional<std::string>& element) { element_ = element; }
  void setValue(const std::optional<std::string>& value) { value_ = value; }
  const std::optional<std::string>& eventName() const { return eventName_; }
  const std::optional<std::string>& element() const { return element_; }
  const std::optional<std::string>& value() const { return value_; }

  // The movie event text on one line, without an XML declaration:
  // <bramtel><flashplayer version="2.0"><event name="N"><E>V</E></event></flashplayer></bramtel>
  // A missing part is set to "" first (and stays ""). The value is written as escaped text.
  std::string toString();

 private:
  std::optional<std::string> eventName_;
  std::optional<std::string> element_;
  std::optional<std::string> value_;
};

}  // namespace mirovale
