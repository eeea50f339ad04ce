#pragma once
// The end record of a zip archive, read on its own: the number of entries the archive says it
// holds, known before libzip reads (and checks) every entry of its directory, which for a
// directory of tens of thousands of entries takes seconds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace mirovale {

// Reads `length` bytes of the archive at `offset` into `out`; false when they cannot be had.
using ArchiveRead = std::function<bool(std::uint64_t offset, std::size_t length, std::uint8_t* out)>;

// The entry count of the archive of `size` bytes: the end record's, or its 64-bit record's where
// the count does not fit in the end record. Nothing when no end record is found where a zip
// archive has it (libzip then says what is wrong).
std::optional<std::uint64_t> zipEntryCount(std::uint64_t size, const ArchiveRead& read);

}  // namespace mirovale
