#include "helper/bridge/Compression.h"

#include "platform/Log.h"

#include <zlib.h>

#include <limits>

namespace mirovale::compression {

std::optional<Bytes> compressWithLevel(std::span<const std::uint8_t> data, std::int32_t level) {
  LOG_NOT_TESTED();
  if (level > 9) level = 9;
  if (level < -1) level = 0;
  // The prefix holds the length in 32 bits; a longer input could not be restored from it.
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    LOG_W("Data too large to compress: %zu bytes", data.size());
    return std::nullopt;
  }
  constexpr size_t kPrefix = 4;
  // 16 + 1.1 × length leaves room for zlib's worst case (stored blocks) at every level.
  auto capacity = static_cast<uLongf>(16 + 1.1 * static_cast<double>(data.size()));
  Bytes out(kPrefix + capacity);
  uLongf length = capacity;
  int status = compress2(out.data() + kPrefix, &length, data.data(), data.size(), level);
  if (status != Z_OK) {
    LOG_W("zlib compress2 failed: %d", status);
    return std::nullopt;
  }
  auto size = static_cast<std::uint32_t>(data.size());
  for (size_t i = 0; i < kPrefix; ++i) out[i] = static_cast<std::uint8_t>(size >> (8 * i));
  out.resize(kPrefix + length);
  return out;
}

std::optional<Bytes> compressed(std::span<const std::uint8_t> data) { return compressWithLevel(data, -1); }

std::optional<Bytes> uncompress(std::span<const std::uint8_t>) {
  LOG_NOT_IMPLEMENTED();
  return std::nullopt;
}

}  // namespace mirovale::compression
