/*
 * Searches Unicode keyboard layout data for the key that produces a UTF-16 unit. Every field is
 * read through LayoutBytes, so a read past the end answers nothing and skips that entry, table or
 * type. Each keyboard type header gives a character table index and, optionally, a state record
 * index. outputMatches judges each table entry, following a state record when the entry points to
 * one.
 */
#include "helper/keys/UnicodeLayoutSearch.h"

#include <algorithm>
#include <optional>

#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyRequest.h"
#include "helper/keys/LayoutBytes.h"

namespace mirovale::keys {

namespace {

// The type count, the first type header and the size of each header; 12 and 16 bytes into a header
// lie the table index offset and the state record offset.
constexpr std::uint64_t kTypeCountAt = 8;
constexpr std::uint64_t kTypeHeadersAt = 12;
constexpr std::uint64_t kTypeHeaderSize = 28;
constexpr std::uint16_t kCharTableIndexFormat = 0x4001;
constexpr std::uint16_t kStateRecordsIndexFormat = 0x5001;

struct StateRecords {
  std::uint64_t at;
  std::uint16_t count;
};

// Whether output value o stands for ch.
bool outputMatches(const LayoutBytes& data, const std::optional<StateRecords>& states, std::uint16_t o,
                   char16_t ch) {
  // The top two bits pick the entry's form: 01 goes through a state record's first output, 10
  // never matches, and 00 or 11 compare the value itself, except 0xFFFE and 0xFFFF.
  switch (o & 0xC000) {
    case 0x4000: {
      std::uint16_t record = o & 0x3FFF;
      if (states && record < states->count) {
        auto recordAt = data.u32(states->at + 4 + 4ull * record);
        if (!recordAt) return false;
        auto stateZero = data.u16(*recordAt);
        return stateZero && *stateZero == ch;
      }
      // Without usable state records, or with an index past their count, the raw value is compared
      // with its flag bits included.
      return o == ch;
    }
    case 0x8000:
      return false;
    default:
      return o != 0xFFFE && o != 0xFFFF && o == ch;
  }
}

std::optional<StateRecords> stateRecordsOf(const LayoutBytes& data, std::uint64_t header) {
  auto at = data.u32(header + 16);
  // An offset of 0 means the type has no state records.
  if (!at || *at == 0) return std::nullopt;
  auto format = data.u16(*at);
  auto count = data.u16(*at + 2);
  if (!format || *format != kStateRecordsIndexFormat || !count) return std::nullopt;
  return StateRecords{*at, *count};
}

}  // namespace

std::uint16_t keyCodeForUnicodeUnit(std::span<const std::uint8_t> uchr, char16_t ch) {
  LayoutBytes data(uchr);
  auto typeCount = data.u32(kTypeCountAt);
  if (!typeCount) return kNoKeyCode;
  for (std::uint64_t type = 0; type < *typeCount; ++type) {
    std::uint64_t header = kTypeHeadersAt + type * kTypeHeaderSize;
    if (header + kTypeHeaderSize > data.size()) break;  // the count claims more headers than there are
    auto states = stateRecordsOf(data, header);
    auto indexAt = data.u32(header + 12);
    if (!indexAt) continue;
    auto format = data.u16(*indexAt);
    auto keysPerTable = data.u16(*indexAt + 2);
    auto tableCount = data.u32(*indexAt + 4);
    if (!format || *format != kCharTableIndexFormat || !keysPerTable || !tableCount) continue;
    for (std::uint64_t table = 0; table < *tableCount; ++table) {
      auto tableAt = data.u32(*indexAt + 8 + 4 * table);
      if (!tableAt) break;  // no more table offsets in the data
      // Keys past the end of the data are not read.
      std::uint64_t keysInData = *tableAt < data.size() ? (data.size() - *tableAt) / 2 : 0;
      // Example: 100 bytes of data and a table at offset 90 give (100 - 90) / 2 = 5 keys, even
      // when keysPerTable says 128.
      std::uint64_t keys = std::min<std::uint64_t>(*keysPerTable, keysInData);
      for (std::uint64_t k = 0; k < keys; ++k) {
        auto o = data.u16(*tableAt + 2 * k);
        if (o && outputMatches(data, states, *o, ch)) return static_cast<std::uint16_t>(k);
      }
    }
  }
  return kNoKeyCode;
}

std::uint16_t keyCodeForKeyboard(std::span<const std::uint8_t> uchr, std::string_view text) {
  auto ch = firstUtf16Unit(text);
  return ch ? keyCodeForUnicodeUnit(uchr, *ch) : kNoKeyCode;
}

}  // namespace mirovale::keys
