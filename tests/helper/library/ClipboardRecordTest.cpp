#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "helper/library/ClipboardRecord.h"

namespace mirovale {
namespace {

struct SplitCase {
  const char* record;
  std::optional<std::string> text, image, object;
};

// The longest part keeps the record's memory and the others are copied out: whichever part is
// longest, each part must come out whole and in its place.
TEST(ClipboardRecord, SplitsIntoItsThreePartsWhicheverIsLongest) {
  const SplitCase cases[] = {
      {"only text", "only text", std::nullopt, std::nullopt},
      {"t!}-{!longer image part!}-{!o", "t", "longer image part", "o"},
      {"t!}-{!i!}-{!the longest object", "t", "i", "the longest object"},
      {"null!}-{!!}-{!o", std::nullopt, std::nullopt, "o"},
      {"a!}-{!b!}-{!c!}-{!fourth part ignored", "a", "b", "c"},
      {"!}-{!", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto record = ClipboardRecord::split(c.record);
    EXPECT_EQ(record.text, c.text) << c.record;
    EXPECT_EQ(record.image, c.image) << c.record;
    EXPECT_EQ(record.object, c.object) << c.record;
  }
}

}  // namespace
}  // namespace mirovale
