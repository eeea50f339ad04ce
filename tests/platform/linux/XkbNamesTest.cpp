// Names the X keyboard extension gives: where each virtual key code sits, and the language of a
// layout group.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/LayoutLanguage.h"
#include "platform/linux/VirtualKeyNames.h"

namespace mirovale {
namespace {

// The cases spread across the code range from 0 to 126, and each expected name is compared as a C
// string, so a wrong name and a null result both fail.
TEST(VirtualKeyNames, KeysSitWhereTheirCodesSay) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "AC01"},  {6, "AB01"},  {10, "LSGT"},  {12, "AD01"}, {18, "AE01"},  {36, "RTRN"},
      {48, "TAB"},  {49, "SPCE"}, {50, "TLDE"},  {51, "BKSP"}, {53, "ESC"},   {56, "LFSH"},
      {76, "KPEN"}, {105, "FK13"}, {114, "INS"}, {117, "DELE"}, {122, "FK01"}, {126, "UP"}};
  for (auto [code, name] : cases) EXPECT_STREQ(xkbKeyNameForVirtualKey(code), name) << code;
  // Codes that have no key, whether in gaps such as 52 and 63 or past the table such as 127, 128
  // and 0xFFFF, yield nullptr rather than a name.
  for (std::uint16_t code : {52, 63, 127, 128, 0xFFFF}) EXPECT_EQ(xkbKeyNameForVirtualKey(code), nullptr) << code;
}

TEST(LayoutLanguage, GroupNamesBeginWithTheirLanguage) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"English (US)", "en"}, {"German", "de"},   {"French (Canada)", "fr"}, {"Arabic", "ar"},
      {"Hebrew", "he"},       {"Englishman", std::nullopt}, {"", std::nullopt}, {"Klingon", std::nullopt}};
  // A name yields a code only when a known language's name stands as a whole word at its start:
  // "Englishman" is refused although it begins with "English", and an empty or unknown name gives
  // nullopt.
  for (const auto& [name, code] : cases) EXPECT_EQ(languageCodeForGroupName(name), code) << name;
}

}  // namespace
}  // namespace mirovale
