/*
 * Maps each character byte to the first key code that produces it in a keyboard layout's kchr
 * resource, and looks characters up in that map. InitAscii2KeyCodeTable fetches the resource for
 * the layout's script keyboard, records its id and name, and has FillAscii2KeyCodeTable scan the
 * resource's tables. keyCodeForKCharacter builds a fresh table on each call, looks up the first
 * UTF-16 unit of the text, and answers kNoKeyCode where no key gives the character.
 */
#include "helper/keys/Ascii2KeyCodeTable.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyRequest.h"
#include "helper/keys/LayoutBytes.h"
#include "platform/KeyboardLayout.h"

namespace mirovale::keys {

namespace {

// The code reads the table count as a signed 16-bit value at byte 258, and the tables follow from
// byte 260, each 128 bytes long.
constexpr std::uint64_t kTableCountAt = 258;
constexpr std::uint64_t kTablesAt = 260;
constexpr std::uint64_t kKeysPerTable = 128;

}  // namespace

void FillAscii2KeyCodeTable(Ascii2KeyCodeTable* table, std::span<const std::uint8_t> kchr) {
  // The value -1 marks a character that no key produces.
  std::fill(std::begin(table->transtable), std::end(table->transtable), -1);
  LayoutBytes data(kchr);
  auto count = data.s16(kTableCountAt);
  // When the count cannot be read, every entry stays -1, and a negative count runs no loop.
  if (!count) return;
  for (std::int64_t i = 0; i < *count; ++i) {
    std::uint64_t at = kTablesAt + i * kKeysPerTable;
    // A table that runs past the data ends the scan, and entries from earlier tables are kept.
    if (at + kKeysPerTable > data.size()) break;
    for (std::uint64_t j = 0; j < kKeysPerTable; ++j) {
      std::uint8_t ch = kchr[at + j];
      // The first match wins: earlier tables first, then lower key codes. A byte found at key 0 of
      // table 0 and at key 5 of table 1 maps to 0.
      if (table->transtable[ch] == -1) table->transtable[ch] = static_cast<std::int16_t>(j);
    }
  }
}

int InitAscii2KeyCodeTable(const KeyboardLayout& layout, Ascii2KeyCodeTable* table) {
  std::fill(std::begin(table->transtable), std::end(table->transtable), -1);
  table->transtableid = layout.scriptKeyboardId();
  auto resource = layout.kchrResource(table->transtableid);
  // Here the id is already set, the name is left unwritten and every entry stays -1.
  if (!resource) return kResourceNotFound;
  // The name is stored with its length byte first, cut to 255 characters.
  std::size_t length = std::min<std::size_t>(resource->name.size(), 255);
  table->transtablename[0] = static_cast<unsigned char>(length);
  std::memcpy(table->transtablename + 1, resource->name.data(), length);
  FillAscii2KeyCodeTable(table, resource->data);
  return 0;
}

std::int16_t AsciiToKeyCode(const Ascii2KeyCodeTable* table, std::int16_t character) {
  // Characters outside 0 to 255 answer 0, not -1.
  if (character < 0 || character > 255) return 0;
  return table->transtable[character];
}

std::uint16_t keyCodeForKCharacter(const KeyboardLayout& layout, std::string_view text) {
  auto unit = firstUtf16Unit(text);
  if (!unit) return kNoKeyCode;
  // Units from 0x8000 up read as negative characters, which have no entry.
  auto character = static_cast<std::int16_t>(*unit);
  Ascii2KeyCodeTable table{};
  // The status is ignored: a missing resource leaves every entry at -1, which gives kNoKeyCode
  // below.
  InitAscii2KeyCodeTable(layout, &table);
  std::int16_t entry = AsciiToKeyCode(&table, character);
  return entry == -1 ? kNoKeyCode : static_cast<std::uint16_t>(entry);
}

}  // namespace mirovale::keys
