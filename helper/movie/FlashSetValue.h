#pragma once
// A movie event to be sent to a movie: event name, element name and value.

#include <string>

#include "helper/movie/MovieEventValue.h"

namespace mirovale {

class FlashSetValue : public MovieEventValue {
 public:
  FlashSetValue() = default;

  // The movie event text on one line, without an XML declaration:
  // <bramtel><flashplayer version="2.0"><event name="N"><E>V</E></event></flashplayer></bramtel>
  // A missing part is set to "" first (and stays ""). The value is written as escaped text.
  std::string toString();
  // The same text, made in the value's own memory, which it uses up: a long value (a pasted
  // text) is not copied on its way out.
  std::string takeText();
};

}  // namespace mirovale
