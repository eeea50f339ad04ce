#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

namespace mirovale {
namespace {

// ASCII is passed over eight bytes at a time: a sequence that is not UTF-8 must be found at every
// place within those eight bytes and at the ends of the text.
TEST(Utf8, ABadSequenceIsFoundAtEveryPlaceOfALongText) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {{"\xc3\xbc", true},      {"\xe2\x82\xac", true}, {"\xf0\x9f\x98\x80", true},
                        {"\xc3", false},         {"\xe9", false},        {"\xc0\xae", false},
                        {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false}, {"\x80", false}};
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= 19; ++at) {
      std::string text(19, 'a');
      text.insert(at, c.bytes);
      EXPECT_EQ(isValidUtf8(text), c.valid) << at << " " << testing::PrintToString(text);
    }
  }
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8(std::string("nul\0inside", 10)));
}

}  // namespace
}  // namespace mirovale
