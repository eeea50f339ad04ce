#pragma once
// zlib compression of a block of bytes, with the uncompressed length in front: 4 bytes, least
// significant first, then a zlib stream (RFC 1950).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mirovale::compression {

using Bytes = std::vector<std::uint8_t>;

// Levels above 9 compress at 9, levels below -1 store without compression (0); -1 is zlib's
// default level. Nothing when zlib fails or the input is longer than the 32-bit length allows.
std::optional<Bytes> compressWithLevel(std::span<const std::uint8_t> data, std::int32_t level);
// compressWithLevel at the default level -1.
std::optional<Bytes> compressed(std::span<const std::uint8_t> data);
// Not built: always nothing.
std::optional<Bytes> uncompress(std::span<const std::uint8_t> data);

}  // namespace mirovale::compression
