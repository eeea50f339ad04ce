#include <gtest/gtest.h>

#include <cstring>

#include "helper/keys/Ascii2KeyCodeTable.h"
#include "helper/keys/KeyNames.h"
#include "platform/sim/SimKeyboardLayout.h"

namespace mirovale::keys {
namespace {

// KCHR data with `count` tables of 128 keys, all producing character 0 until set.
struct Kchr {
  explicit Kchr(std::int16_t count, int tablesPresent = -1)
      : bytes(260 + 128 * (tablesPresent < 0 ? std::max<int>(count, 0) : tablesPresent), 0) {
    std::memcpy(&bytes[258], &count, 2);
  }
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
  for (std::size_t n : {0, 100, 259, 260}) {
    std::vector<std::uint8_t> cut(k.bytes.begin(), k.bytes.begin() + n);
    FillAscii2KeyCodeTable(&table, cut);
    EXPECT_EQ(AsciiToKeyCode(&table, 'x'), -1);
  }
}

TEST(Ascii2KeyCodeTable, BuildValidateNameAndReverseTranslation) {
  Kchr k(2);
  k.set(0, 3, 'f');
  k.set(1, 3, 'F');
  auto layout = layoutWith(k.bytes, 7);
  Ascii2KeyCodeTable table{};
  ASSERT_EQ(InitAscii2KeyCodeTable(layout, &table), 0);
  EXPECT_EQ(table.transtableid, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(GetKchrName(&table)) + 1, GetKchrName(&table)[0]), "Hand");

  bool rebuilt = true;
  table.transtable['z'] = 42;  // left alone by a check that finds the same keyboard
  EXPECT_EQ(ValidateAscii2KeyCodeTable(layout, &table, &rebuilt), 0);
  EXPECT_FALSE(rebuilt);
  EXPECT_EQ(table.transtable['z'], 42);
  layout.fixture().scriptKeyboardId = 8;
  EXPECT_EQ(ValidateAscii2KeyCodeTable(layout, &table, &rebuilt), kResourceNotFound);
  EXPECT_TRUE(rebuilt);
  EXPECT_EQ(table.transtable['f'], -1);

  // The modifier byte (Shift is bit 1) chooses the table through the selection index.
  EXPECT_EQ(KeyCodeToAscii(layout, 3), 'f');
  std::vector<std::uint8_t> selected = k.bytes;
  selected[2 + 0x02] = 1;
  layout.fixture().kchrCache = selected;
  EXPECT_EQ(KeyCodeToAscii(layout, 0x0203), 'F');
  selected[2 + 0x02] = 5;  // a table past the count
  layout.fixture().kchrCache = selected;
  EXPECT_EQ(KeyCodeToAscii(layout, 0x0203), 0);
  layout.fixture().kchrCache.reset();
  EXPECT_EQ(KeyCodeToAscii(layout, 3), 0);
}

TEST(Ascii2KeyCodeTable, KeyStateTests) {
  SimKeyboardLayout layout;  // US: 'a' is key 0, 's' key 1, 'q' key 12
  Ascii2KeyCodeTable table{};
  ASSERT_EQ(InitAscii2KeyCodeTable(layout, &table), 0);
  layout.setKeysDown({0, 1, 127});
  const std::int16_t both[] = {0, 1};
  const std::int16_t outside[] = {0, 128};
  const std::uint8_t asciiBoth[] = {'a', 's'};
  const std::uint8_t asciiNoKey[] = {'a', 0xFE};

  EXPECT_TRUE(TestForKeyDown(layout, 0));
  EXPECT_TRUE(TestForKeyDown(layout, 127));
  EXPECT_FALSE(TestForKeyDown(layout, 12));
  EXPECT_FALSE(TestForKeyDown(layout, 128));
  EXPECT_FALSE(TestForKeyDown(layout, -1));
  EXPECT_TRUE(TestForMultipleKeysDown(layout, 2, 0, 1));
  EXPECT_FALSE(TestForMultipleKeysDown(layout, 3, 0, 1, 12));
  EXPECT_FALSE(TestForMultipleKeysDown(layout, 0));
  EXPECT_FALSE(TestForMultipleKeysDown(layout, -2, 0, 1));
  EXPECT_TRUE(TestForArrayOfKeysDown(layout, 2, both));
  EXPECT_FALSE(TestForArrayOfKeysDown(layout, 2, outside));
  EXPECT_FALSE(TestForArrayOfKeysDown(layout, 0, both));
  EXPECT_FALSE(TestForArrayOfKeysDown(layout, -1, both));
  EXPECT_TRUE(TestForAsciiKeyDown(layout, &table, 'a'));
  EXPECT_FALSE(TestForAsciiKeyDown(layout, &table, 'q'));
  EXPECT_FALSE(TestForAsciiKeyDown(layout, &table, 0xFE));
  EXPECT_FALSE(TestForAsciiKeyDown(layout, &table, 300));
  EXPECT_TRUE(TestForMultipleAsciiKeysDown(layout, &table, 2, 'a', 's'));
  EXPECT_FALSE(TestForMultipleAsciiKeysDown(layout, &table, 2, 'a', 300));
  EXPECT_FALSE(TestForMultipleAsciiKeysDown(layout, &table, 0));
  EXPECT_TRUE(TestForArrayOfAsciiKeysDown(layout, &table, 2, asciiBoth));
  // A character without a key answers false even with every other key down.
  layout.setKeysDown({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  EXPECT_FALSE(TestForArrayOfAsciiKeysDown(layout, &table, 2, asciiNoKey));
  EXPECT_FALSE(TestForArrayOfAsciiKeysDown(layout, &table, -3, asciiBoth));
  layout.setKeyMap(std::nullopt);
  EXPECT_FALSE(TestForKeyDown(layout, 0));
}

}  // namespace
}  // namespace mirovale::keys
