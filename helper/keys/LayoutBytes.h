#pragma once
// Bounded reads of layout data in this processor's byte order: a read that would pass the end of
// the data answers nothing instead.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace mirovale::keys {

class LayoutBytes {
 public:
  explicit LayoutBytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t size() const { return data_.size(); }
  std::optional<std::uint8_t> u8(std::uint64_t at) const { return read<std::uint8_t>(at); }
  std::optional<std::uint16_t> u16(std::uint64_t at) const { return read<std::uint16_t>(at); }
  std::optional<std::int16_t> s16(std::uint64_t at) const { return read<std::int16_t>(at); }
  std::optional<std::uint32_t> u32(std::uint64_t at) const { return read<std::uint32_t>(at); }

 private:
  template <typename T>
  std::optional<T> read(std::uint64_t at) const {
    if (at > data_.size() || data_.size() - at < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, data_.data() + at, sizeof(T));
    return value;
  }
  std::span<const std::uint8_t> data_;
};

}  // namespace mirovale::keys
