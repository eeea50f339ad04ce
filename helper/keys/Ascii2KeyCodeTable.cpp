#include "helper/keys/Ascii2KeyCodeTable.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>

#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyRequest.h"
#include "helper/keys/LayoutBytes.h"
#include "platform/KeyboardLayout.h"

namespace mirovale::keys {

namespace {

constexpr std::uint64_t kTableSelectAt = 2;
constexpr std::uint64_t kTableCountAt = 258;
constexpr std::uint64_t kTablesAt = 260;
constexpr std::uint64_t kKeysPerTable = 128;

bool isDown(const KeyMap& keys, int keyCode) {
  if (keyCode < 0 || keyCode > 127) return false;
  return (keys[keyCode / 8] >> (keyCode % 8)) & 1;
}

// The key of a character in the table, or -1 when it has none or lies outside 0 to 255.
int keyOfCharacter(const Ascii2KeyCodeTable* table, int character) {
  if (character < 0 || character > 255) return -1;
  return table->transtable[character];
}

}  // namespace

void FillAscii2KeyCodeTable(Ascii2KeyCodeTable* table, std::span<const std::uint8_t> kchr) {
  std::fill(std::begin(table->transtable), std::end(table->transtable), -1);
  LayoutBytes data(kchr);
  auto count = data.s16(kTableCountAt);
  if (!count) return;
  for (std::int64_t i = 0; i < *count; ++i) {
    std::uint64_t at = kTablesAt + i * kKeysPerTable;
    if (at + kKeysPerTable > data.size()) break;
    for (std::uint64_t j = 0; j < kKeysPerTable; ++j) {
      std::uint8_t ch = kchr[at + j];
      if (table->transtable[ch] == -1) table->transtable[ch] = static_cast<std::int16_t>(j);
    }
  }
}

std::uint32_t KeyTranslate(std::span<const std::uint8_t> kchr, std::uint16_t keyCode, std::uint32_t* state) {
  if (state) *state = 0;
  LayoutBytes data(kchr);
  auto selected = data.u8(kTableSelectAt + (keyCode >> 8));
  auto count = data.s16(kTableCountAt);
  if (!selected || !count || *selected >= *count) return 0;
  auto ch = data.u8(kTablesAt + *selected * kKeysPerTable + (keyCode & 0x7F));
  return ch ? *ch : 0;
}

int InitAscii2KeyCodeTable(const KeyboardLayout& layout, Ascii2KeyCodeTable* table) {
  std::fill(std::begin(table->transtable), std::end(table->transtable), -1);
  table->transtableid = layout.scriptKeyboardId();
  auto resource = layout.kchrResource(table->transtableid);
  if (!resource) return kResourceNotFound;
  std::size_t length = std::min<std::size_t>(resource->name.size(), 255);
  table->transtablename[0] = static_cast<unsigned char>(length);
  std::memcpy(table->transtablename + 1, resource->name.data(), length);
  FillAscii2KeyCodeTable(table, resource->data);
  return 0;
}

int ValidateAscii2KeyCodeTable(const KeyboardLayout& layout, Ascii2KeyCodeTable* table, bool* rebuilt) {
  if (layout.scriptKeyboardId() == table->transtableid) {
    *rebuilt = false;
    return 0;
  }
  *rebuilt = true;
  return InitAscii2KeyCodeTable(layout, table);
}

unsigned char* GetKchrName(Ascii2KeyCodeTable* table) { return table->transtablename; }

std::int16_t AsciiToKeyCode(const Ascii2KeyCodeTable* table, std::int16_t character) {
  if (character < 0 || character > 255) return 0;
  return table->transtable[character];
}

signed char KeyCodeToAscii(const KeyboardLayout& layout, std::uint16_t keyCode) {
  auto kchr = layout.kchrCache();
  if (!kchr) return 0;
  std::uint32_t state = 0;
  std::uint32_t result = KeyTranslate(*kchr, keyCode, &state);
  std::uint8_t low = result & 0xFF;
  return static_cast<signed char>(low != 0 ? low : (result >> 16) & 0xFF);
}

bool TestForKeyDown(const KeyboardLayout& layout, std::int16_t keyCode) {
  if (keyCode < 0 || keyCode > 127) return false;
  auto keys = layout.keyMap();
  return keys && isDown(*keys, keyCode);
}

bool TestForMultipleKeysDown(const KeyboardLayout& layout, int count, ...) {
  if (count <= 0) return false;
  auto keys = layout.keyMap();
  if (!keys) return false;
  va_list args;
  va_start(args, count);
  bool all = true;
  for (int i = 0; i < count && all; ++i) all = isDown(*keys, va_arg(args, int));
  va_end(args);
  return all;
}

bool TestForArrayOfKeysDown(const KeyboardLayout& layout, std::int16_t count, const std::int16_t* keyCodes) {
  if (count <= 0 || !keyCodes) return false;
  auto keys = layout.keyMap();
  if (!keys) return false;
  for (int i = 0; i < count; ++i)
    if (!isDown(*keys, keyCodes[i])) return false;
  return true;
}

bool TestForAsciiKeyDown(const KeyboardLayout& layout, const Ascii2KeyCodeTable* table, std::int16_t character) {
  int key = keyOfCharacter(table, character);
  return key >= 0 && TestForKeyDown(layout, static_cast<std::int16_t>(key));
}

bool TestForMultipleAsciiKeysDown(const KeyboardLayout& layout, const Ascii2KeyCodeTable* table, int count, ...) {
  if (count <= 0) return false;
  auto keys = layout.keyMap();
  if (!keys) return false;
  va_list args;
  va_start(args, count);
  bool all = true;
  for (int i = 0; i < count && all; ++i) {
    int key = keyOfCharacter(table, va_arg(args, int));
    all = key >= 0 && isDown(*keys, key);
  }
  va_end(args);
  return all;
}

bool TestForArrayOfAsciiKeysDown(const KeyboardLayout& layout, const Ascii2KeyCodeTable* table, std::int16_t count,
                                 const std::uint8_t* characters) {
  if (count <= 0 || !characters) return false;
  auto keys = layout.keyMap();
  if (!keys) return false;
  for (int i = 0; i < count; ++i) {
    int key = keyOfCharacter(table, characters[i]);
    if (key < 0 || !isDown(*keys, key)) return false;
  }
  return true;
}

std::uint16_t keyCodeForKCharacter(const KeyboardLayout& layout, std::string_view text) {
  auto unit = firstUtf16Unit(text);
  if (!unit) return kNoKeyCode;
  // Units from 0x8000 up read as negative characters, which have no entry.
  auto character = static_cast<std::int16_t>(*unit);
  Ascii2KeyCodeTable table{};
  InitAscii2KeyCodeTable(layout, &table);
  std::int16_t entry = AsciiToKeyCode(&table, character);
  return entry == -1 ? kNoKeyCode : static_cast<std::uint16_t>(entry);
}

}  // namespace mirovale::keys
