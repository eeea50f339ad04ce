// Identifiers through libuuid.

#include "platform/Identifier.h"

#include <uuid/uuid.h>

namespace mirovale {

std::string newIdentifier() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace mirovale
