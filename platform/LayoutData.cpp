/*
 * Serializes a per-key, per-state output table into two binary keyboard layout forms through an
 * append-only Writer. The 'uchr' builder writes its headers with zero offsets, remembers where
 * they are, and patches them with put32 once the sections they point to exist. Characters that
 * need state records are counted in a first pass, and the second pass gives each occurrence a
 * record number as it writes the tables. The KCHR builder makes one straight pass: a modifier map,
 * four 128-byte tables and an empty dead-key section.
 */
#include "platform/LayoutData.h"

#include <cstring>

namespace mirovale {

namespace {

// Appends values in this processor's byte order, as the readers expect them.
class Writer {
 public:
  std::size_t size() const { return bytes_.size(); }
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) { append(&v, sizeof v); }
  void u32(std::uint32_t v) { append(&v, sizeof v); }
  // Overwrites four bytes already written; `at` must be a size() taken when at least four more
  // bytes followed.
  void put32(std::size_t at, std::uint32_t v) { std::memcpy(bytes_.data() + at, &v, sizeof v); }
  void alignTo4() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  void append(const void* p, std::size_t n) {
    auto b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  std::vector<std::uint8_t> bytes_;
};

constexpr std::uint16_t kNoOutput = 0xFFFF;
constexpr std::uint16_t kStateRecordFlag = 0x4000;

// Modifier byte bits (the modifier flags shifted right by 8) that choose the table.
constexpr int kShiftBit = 0x02;
constexpr int kOptionBit = 0x08;
constexpr int kModifierCombinations = 16;

// Modifier byte 0x0A (Shift and Option) gives kStateShift + kStateLevel3 = 1 + 2 = 3,
// kStateShiftLevel3; bits 0x01 and 0x04 change nothing, so 16 combinations cover every choice.
int tableForModifiers(int modifiers) {
  return ((modifiers & kShiftBit) ? kStateShift : kStatePlain) + ((modifiers & kOptionBit) ? kStateLevel3 : 0);
}

bool needsStateRecord(char32_t c) { return c >= 0x4000 && c <= 0xBFFF; }

}  // namespace

std::vector<std::uint8_t> buildUnicodeLayoutData(const KeyOutputs& outputs) {
  std::vector<char32_t> recordChars;
  for (const auto& key : outputs)
    for (char32_t c : key)
      if (needsStateRecord(c)) recordChars.push_back(c);

  Writer w;
  // Layout header: format, version, feature info offset, one keyboard type.
  w.u16(0x1002);
  w.u16(0);
  w.u32(0);
  w.u32(1);
  // Keyboard type header: types 0 to 0, then five offsets filled in below.
  std::size_t typeHeader = w.size();
  w.u32(0);
  w.u32(0);
  for (int i = 0; i < 5; ++i) w.u32(0);

  std::size_t modifierMap = w.size();
  w.u16(0x2001);
  w.u16(0);
  w.u32(kModifierCombinations);
  for (int m = 0; m < kModifierCombinations; ++m) w.u8(static_cast<std::uint8_t>(tableForModifiers(m)));
  w.alignTo4();

  std::size_t tableIndex = w.size();
  w.u16(0x4001);
  w.u16(kLayoutKeys);
  w.u32(kLayoutStates);
  std::size_t tableOffsets = w.size();
  for (int t = 0; t < kLayoutStates; ++t) w.u32(0);
  std::size_t record = 0;
  for (int t = 0; t < kLayoutStates; ++t) {
    // Offsets count from the start of the data; each table is 128 two-byte entries, so consecutive
    // tables start 256 bytes apart.
    w.put32(tableOffsets + 4 * t, static_cast<std::uint32_t>(w.size()));
    for (const auto& key : outputs) {
      char32_t c = key[t];
      // U+FFFF itself equals kNoOutput, so it could not be told apart from no output.
      if (c == 0 || c > 0xFFFF || c == 0xFFFE || c == 0xFFFF) {
        w.u16(kNoOutput);
      } else if (needsStateRecord(c)) {
        // `record` counts across all four tables, so a character that repeats gets a record for
        // each occurrence.
        w.u16(static_cast<std::uint16_t>(kStateRecordFlag | record++));
      } else {
        w.u16(static_cast<std::uint16_t>(c));
      }
    }
  }
  w.alignTo4();

  // Stays 0 when no key needs a record, which leaves the type header's state index offset at 0.
  std::size_t stateIndex = 0;
  if (!recordChars.empty()) {
    stateIndex = w.size();
    w.u16(0x5001);
    w.u16(static_cast<std::uint16_t>(recordChars.size()));
    std::size_t recordOffsets = w.size();
    for (std::size_t i = 0; i < recordChars.size(); ++i) w.u32(0);
    for (std::size_t i = 0; i < recordChars.size(); ++i) {
      w.put32(recordOffsets + 4 * i, static_cast<std::uint32_t>(w.size()));
      // State-zero character, next state, entry count, entry format.
      w.u16(static_cast<std::uint16_t>(recordChars[i]));
      w.u16(0);
      w.u16(0);
      w.u16(1);
    }
  }

  w.put32(typeHeader + 8, static_cast<std::uint32_t>(modifierMap));
  w.put32(typeHeader + 12, static_cast<std::uint32_t>(tableIndex));
  w.put32(typeHeader + 16, static_cast<std::uint32_t>(stateIndex));
  return w.take();
}

std::vector<std::uint8_t> buildKchrData(const KeyOutputs& outputs) {
  Writer w;
  w.u16(2);  // version
  // Only the low four bits of each of the 256 modifier bytes count, so byte 0x1A picks the same
  // table as 0x0A, table 3.
  for (int m = 0; m < 256; ++m) w.u8(static_cast<std::uint8_t>(tableForModifiers(m & 0x0F)));
  w.u16(kLayoutStates);
  for (int t = 0; t < kLayoutStates; ++t)
    for (const auto& key : outputs) w.u8(key[t] <= 0xFF ? static_cast<std::uint8_t>(key[t]) : 0);
  w.u16(0);  // no dead keys
  return w.take();
}

}  // namespace mirovale
