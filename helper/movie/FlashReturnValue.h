#pragma once
// A movie event received from a movie. The value is the XML text of the element's first child
// exactly as the reader wrote it out again: escaped text, or an element's whole markup.

#include <optional>
#include <string>

namespace mirovale {

class FlashReturnValue {
 public:
  FlashReturnValue() = default;

  void setEventName(const std::optional<std::string>& eventName) { eventName_ = eventName; }
  void setElement(const std::optional<std::string>& element) { element_ = element; }
  void setValue(const std::optional<std::string>& value) { value_ = value; }
  const std::optional<std::string>& eventName() const { return eventName_; }
  const std::optional<std::string>& element() const { return element_; }
  const std::optional<std::string>& value() const { return value_; }

 private:
  std::optional<std::string> eventName_;
  std::optional<std::string> element_;
  std::optional<std::string> value_;
};

}  // namespace mirovale
