#include <gtest/gtest.h>

#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyRequest.h"

namespace mirovale::keys {
namespace {

TEST(KeyNames, ExactNamesGiveTheirCodesAndAnythingElseIsNoName) {
  const std::pair<const char*, int> cases[] = {
      {"RETURN", 36},        {"PAGE UP", 116}, {"FORWARD DELETE", 117}, {"F13", 105}, {"DELETE", 51},
      {"TAB", 48},           {"SPACE", 49},    {"F1", 122},             {"UP", 126},  {"PAGE DOWN", 121},
      {"return", 0},         {"Return", 0},    {"PAGE  UP", 0},         {"RETURN ", 0}, {"", 0},
      {"F17", 0},            {"{ENTER}", 0}};
  for (auto [name, code] : cases) EXPECT_EQ(standardKeyCodeForCharacter(name), code) << name;
}

TEST(KeyRequest, OnlyTheFourWordsAreRewritten) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "SPACE"}, {"", "SPACE"},         {"{SPACE}", "SPACE"}, {"{BACKSPACE}", "DELETE"},
      {"{ENTER}", "RETURN"},   {"{TAB}", "{TAB}"},    {"{enter}", "{enter}"}, {"Hello", "Hello"}};
  for (const auto& [request, expected] : cases) EXPECT_EQ(rewriteKeyRequest(request), expected);
}

TEST(KeyRequest, FirstUtf16UnitOfUtf8Text) {
  EXPECT_EQ(firstUtf16Unit(""), std::nullopt);
  EXPECT_EQ(firstUtf16Unit("Hello"), u'H');
  EXPECT_EQ(firstUtf16Unit("ä"), u'\u00E4');
  EXPECT_EQ(firstUtf16Unit("€uro"), u'\u20AC');
  EXPECT_EQ(firstUtf16Unit("😀"), char16_t{0xD83D});  // the high surrogate
  EXPECT_EQ(firstUtf16Unit("\xC3"), u'\uFFFD');        // cut short
  EXPECT_EQ(firstUtf16Unit("\xC0\x80"), u'\uFFFD');    // overlong
  EXPECT_EQ(firstUtf16Unit("\xFF"), u'\uFFFD');
}

}  // namespace
}  // namespace mirovale::keys
