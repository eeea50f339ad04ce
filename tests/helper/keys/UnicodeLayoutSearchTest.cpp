#include <gtest/gtest.h>

#include <cstring>

#include "helper/keys/KeyNames.h"
#include "helper/keys/UnicodeLayoutSearch.h"
#include "platform/sim/SimKeyboardLayout.h"

namespace mirovale::keys {
namespace {

std::vector<std::uint8_t> uchrOf(const SimKeyboardLayout::Fixture& f) { return *f.current->uchrData; }

TEST(UnicodeLayoutSearch, FindsTheEarliestTableThenTheLowestKey) {
  auto us = uchrOf(SimKeyboardLayout::usLayout());
  auto de = uchrOf(SimKeyboardLayout::germanLayout());
  struct Case {
    const std::vector<std::uint8_t>* layout;
    const char* text;
    std::uint16_t code;
  } cases[] = {
      {&us, "a", 0},   {&us, "A", 0},   {&us, "!", 18}, {&us, "1", 18}, {&us, " ", 49},  {&us, "\r", 36},
      {&us, "Hello", 4}, {&us, "{TAB}", 33}, {&us, "~", 50}, {&us, "ä", kNoKeyCode}, {&us, "€", kNoKeyCode},
      {&us, "", kNoKeyCode},
      {&de, "z", 16},  {&de, "y", 6},   {&de, "@", 12}, {&de, "€", 14}, {&de, "ö", 41},  {&de, "Ü", 33},
      {&de, "-", 44},  {&de, "<", 10},  {&de, "|", 10}, {&de, "^", kNoKeyCode}, {&de, "😀", kNoKeyCode},
  };
  for (const auto& c : cases) EXPECT_EQ(keyCodeForKeyboard(*c.layout, c.text), c.code) << c.text;
}

// A hand-made layout: `types` keyboard types, each with one table of four keys, and optionally a
// state records index; the values are written where the test says.
class HandLayout {
 public:
  explicit HandLayout(std::size_t size) : bytes(size, 0) {}
  void u16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
  void u32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
  // A keyboard type at header index t whose table index is at `index` with one table at `table`.
  void type(int t, std::uint32_t index, std::uint32_t table, std::uint32_t states,
            std::initializer_list<std::uint16_t> keys) {
    u32(12 + 28 * t + 12, index);
    u32(12 + 28 * t + 16, states);
    u16(index, 0x4001);
    u16(index + 2, static_cast<std::uint16_t>(keys.size()));
    u32(index + 4, 1);
    u32(index + 8, table);
    std::size_t at = table;
    for (auto k : keys) u16(at, k), at += 2;
  }
  std::vector<std::uint8_t> bytes;
};

TEST(UnicodeLayoutSearch, StateRecordOutputsAndSequencesAndKeyboardTypes) {
  HandLayout l(512);
  l.u32(8, 2);
  // Type 0: key 0 -> state record 3, key 1 -> a sequence, key 2 -> no output, key 3 -> 'q'.
  l.type(0, 100, 120, 200, {0x4003, 0x8001, 0xFFFE, 'q'});
  // Five state records; record 3 has state-zero character 'x'.
  l.u16(200, 0x5001);
  l.u16(202, 5);
  for (int r = 0; r < 5; ++r) l.u32(204 + 4 * r, 300 + 8 * r);
  l.u16(300 + 8 * 3, 'x');
  // Type 1 also produces 'q' (at key 2) and 'w' (at key 1).
  l.type(1, 400, 420, 0, {0xFFFF, 'w', 'q', 0x4003});

  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'x'), 0);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'q'), 3);  // the first type wins
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'w'), 1);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, char16_t{0x8001}), kNoKeyCode);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, char16_t{0xFFFE}), kNoKeyCode);
  // Type 1 has no state records index: its 0x4003 is the character U+4003 itself.
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, char16_t{0x4003}), 3);

  // A state records index of another format is ignored: 0x4003 then reads as U+4003 in type 0.
  l.u16(200, 0x5002);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, char16_t{0x4003}), 0);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'x'), kNoKeyCode);
  l.u16(200, 0x5001);
  // A record number at or past the count compares the output itself.
  l.u16(202, 3);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, char16_t{0x4003}), 0);
  // A key-to-character index of another format skips the whole type.
  l.u16(100, 0x4002);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'q'), 2);
}

TEST(UnicodeLayoutSearch, DataShorterThanItClaimsNeverReadsPastTheEnd) {
  auto us = uchrOf(SimKeyboardLayout::usLayout());
  // Every prefix of a real layout: the answer is a key the whole layout has for 'm', or no key.
  std::uint16_t full = keyCodeForKeyboard(us, "m");
  ASSERT_EQ(full, 46);
  for (std::size_t n = 0; n < us.size(); ++n) {
    std::vector<std::uint8_t> prefix(us.begin(), us.begin() + n);
    auto code = keyCodeForKeyboard(prefix, "m");
    EXPECT_TRUE(code == full || code == kNoKeyCode) << n;
  }
  // Counts and offsets far past the data.
  HandLayout l(64);
  l.u32(8, 0xFFFFFFFF);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'a'), kNoKeyCode);
  l.u32(8, 1);
  l.u32(12 + 12, 0xFFFFFFF0);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'a'), kNoKeyCode);
  l.u32(12 + 12, 40);
  l.u16(40, 0x4001);
  l.u16(42, 0xFFFF);
  l.u32(44, 0xFFFFFFFF);
  l.u32(48, 60);
  l.u16(60, 'a');
  l.u16(62, 'b');
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'b'), 1);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'c'), kNoKeyCode);
  l.u32(12 + 16, 56);  // a state records index that runs off the end
  l.u16(56, 0x5001);
  l.u16(58, 0x3FFF);
  l.u16(60, 0x4002);
  EXPECT_EQ(keyCodeForUnicodeUnit(l.bytes, u'b'), 1);
}

TEST(LayoutData, CharactersTheOutputsCannotHoldGoThroughStateRecords) {
  KeyOutputs outputs{};
  outputs[5] = {U'\u4E2D', U'\uA000', 0, 0};
  outputs[6] = {U'\U0001F600', U'\uC000', 0, 0};
  auto data = buildUnicodeLayoutData(outputs);
  EXPECT_EQ(keyCodeForUnicodeUnit(data, u'\u4E2D'), 5);
  EXPECT_EQ(keyCodeForUnicodeUnit(data, u'\uA000'), 5);
  EXPECT_EQ(keyCodeForUnicodeUnit(data, u'\uC000'), 6);
  EXPECT_EQ(keyCodeForUnicodeUnit(data, char16_t{0xD83D}), kNoKeyCode);
  EXPECT_EQ(keyCodeForUnicodeUnit(data, char16_t{0x4000}), kNoKeyCode);
}

}  // namespace
}  // namespace mirovale::keys
