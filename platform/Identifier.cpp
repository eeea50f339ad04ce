// Identifiers through libuuid, from random bytes drawn from the system in blocks.

#include "platform/Identifier.h"

#include <uuid/uuid.h>

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace mirovale {

namespace {

// Random bytes for this many identifiers are drawn at once: libuuid draws (and seeds its fallback
// generator) for every identifier, which is most of the time a mirror of a large folder takes.
constexpr std::size_t kPoolBytes = 16 * 256;

// False when the system gives no random bytes; libuuid then makes the identifier.
bool drawRandom(unsigned char* out) {
  thread_local unsigned char pool[kPoolBytes];
  thread_local std::size_t used = kPoolBytes;
  if (used == kPoolBytes) {
    std::size_t filled = 0;
    while (filled < kPoolBytes) {
      ssize_t n = getrandom(pool + filled, kPoolBytes - filled, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      filled += static_cast<std::size_t>(n);
    }
    used = 0;
  }
  std::memcpy(out, pool + used, 16);
  // Each byte is handed out once.
  std::memset(pool + used, 0, 16);
  used += 16;
  return true;
}

}  // namespace

std::string newIdentifier() {
  uuid_t id;
  if (drawRandom(id)) {
    // A version 4 (random) UUID, as uuid_generate_random makes.
    id[6] = static_cast<unsigned char>((id[6] & 0x0f) | 0x40);
    id[8] = static_cast<unsigned char>((id[8] & 0x3f) | 0x80);
  } else {
    uuid_generate_random(id);
  }
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace mirovale
