#pragma once
// A movie event received from a movie. The value is the XML text of the element's first child
// exactly as the reader wrote it out again: escaped text, or an element's whole markup.

#include "helper/movie/MovieEventValue.h"

namespace mirovale {

class FlashReturnValue : public MovieEventValue {
 public:
  FlashReturnValue() = default;
};

}  // namespace mirovale
