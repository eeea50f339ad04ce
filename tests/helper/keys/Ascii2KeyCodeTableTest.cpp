/*
 * Checks that the key-code table built from KCHR data gives, for each character, the key in the
 * earliest table that produces it and then the lowest such key. It also checks that counts of zero
 * or less and short data leave every entry at -1, and that a build from a layout records the
 * keyboard's id and resource name. Kchr lays out the bytes, and layoutWith wraps them in a
 * simulated layout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "helper/keys/Ascii2KeyCodeTable.h"
#include "helper/keys/KeyNames.h"
#include "platform/sim/SimKeyboardLayout.h"

namespace mirovale::keys {
namespace {

// KCHR data with `count` tables of 128 keys, all producing character 0 until set.
struct Kchr {
  // The count goes at byte 258 and the 128-byte tables start at 260; tablesPresent lets the data
  // hold fewer tables than the count claims.
  explicit Kchr(std::int16_t count, int tablesPresent = -1)
      : bytes(260 + 128 * (tablesPresent < 0 ? std::max<int>(count, 0) : tablesPresent), 0) {
    std::memcpy(&bytes[258], &count, 2);
  }
  // Example: table 1, key 9 is byte 260 + 128 + 9 = 397.
  void set(int table, int key, std::uint8_t ch) { bytes[260 + 128 * table + key] = ch; }
  std::vector<std::uint8_t> bytes;
};

SimKeyboardLayout layoutWith(const std::vector<std::uint8_t>& kchr, std::int16_t id = 7) {
  SimKeyboardLayout::Fixture f = SimKeyboardLayout::kchrLayout();
  f.scriptKeyboardId = id;
  f.kchrResources = {{id, KchrResource{"Hand", kchr}}};
  f.kchrCache = kchr;
  return SimKeyboardLayout(f);
}

// Tables outrank keys: '#' sits at table 2 key 5 and at table 3 key 1, and key 5 wins.
TEST(Ascii2KeyCodeTable, EarliestTableThenLowestKeyWins) {
  Kchr k(4);
  k.set(0, 0, 'a');
  k.set(1, 0, 'A');
  k.set(0, 12, '%');
  k.set(0, 7, '%');
  k.set(2, 5, '#');
  k.set(3, 1, '#');
  k.set(1, 9, 0xE9);  // a character code from 128 up is its own index
  auto layout = layoutWith(k.bytes);
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"a", 0}, {"A", 0}, {"%", 7}, {"#", 5}, {"\u00E9", 9}, {"b", kNoKeyCode},
      {"€", 0}, {"\uFF01", 0}, {"", kNoKeyCode}};
  for (auto [text, code] : cases) EXPECT_EQ(keyCodeForKCharacter(layout, text), code) << text;
}

TEST(Ascii2KeyCodeTable, CountsOfZeroOrLessAndShortDataLeaveNoKeys) {
  for (std::int16_t count : {0, -1, -32768}) {
    Ascii2KeyCodeTable table{};
    Kchr k(count, 1);
    k.set(0, 3, 'x');
    FillAscii2KeyCodeTable(&table, k.bytes);
    for (auto entry : table.transtable) ASSERT_EQ(entry, -1) << count;
  }
  // A count past the tables present: only the whole tables there are read.
  Kchr k(300, 1);
  k.set(0, 3, 'x');
  k.bytes.resize(k.bytes.size() + 100, 'y');
  Ascii2KeyCodeTable table{};
  FillAscii2KeyCodeTable(&table, k.bytes);
  EXPECT_EQ(AsciiToKeyCode(&table, 'x'), 3);
  EXPECT_EQ(AsciiToKeyCode(&table, 'y'), -1);
  // Even 260 bytes hold no table byte for key 3, which is at 263; each fill clears the entries the
  // earlier fill set.
  for (std::size_t n : {0, 100, 259, 260}) {
    std::vector<std::uint8_t> cut(k.bytes.begin(), k.bytes.begin() + n);
    FillAscii2KeyCodeTable(&table, cut);
    EXPECT_EQ(AsciiToKeyCode(&table, 'x'), -1);
  }
}

TEST(Ascii2KeyCodeTable, BuildKeepsTheKeyboardsIdAndName) {
  Kchr k(2);
  k.set(0, 3, 'f');
  k.set(1, 3, 'F');
  auto layout = layoutWith(k.bytes, 7);
  Ascii2KeyCodeTable table{};
  ASSERT_EQ(InitAscii2KeyCodeTable(layout, &table), 0);
  EXPECT_EQ(table.transtableid, 7);
  // The name is length-prefixed: its first byte is the length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(table.transtablename) + 1, table.transtablename[0]), "Hand");
  layout.fixture().scriptKeyboardId = 8;
  // Id 8 has no resource, so the build fails and clears the table.
  EXPECT_EQ(InitAscii2KeyCodeTable(layout, &table), kResourceNotFound);
  EXPECT_EQ(table.transtable[std::size_t{'f'}], -1);
}

}  // namespace
}  // namespace mirovale::keys
