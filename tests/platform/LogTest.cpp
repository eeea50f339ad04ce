/*
 * Checks the lines that the logging macros produce, as LogCapture collects them: the shared
 * prefix, values printed as data rather than as formats, control characters escaped so that one
 * message stays one line, long values cut with their full size given, and printf-style number
 * formatting. The fits matcher stands in for the parts that vary from run to run, such as the
 * thread id, the path and the line number.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

#include "platform/Log.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

// Whether the whole line fits the pattern: its text as it stands, except for the placeholders
// {hex} (lower-case hexadecimal digits), {n} (decimal digits) and {word} (characters other than
// white space), each standing for one or more characters.
bool fits(std::string_view line, std::string_view pattern) {
  // An empty pattern fits only an empty line; this is how the match is held to the whole line.
  if (pattern.empty()) return line.empty();
  if (pattern.front() == '{') {
    // A placeholder tries lengths from one character upward and matches the rest of the pattern
    // after each. For "x.cpp:12", {word} fits once it has taken "x", because ".cpp:{n}" then
    // matches what follows.
    std::size_t close = pattern.find('}');
    std::string_view kind = pattern.substr(1, close - 1);
    std::string_view rest = pattern.substr(close + 1);
    auto takes = [kind](unsigned char c) {
      // Only lower-case digits count, which is why "1F" fails below.
      if (kind == "hex") return std::isdigit(c) || (c >= 'a' && c <= 'f');
      if (kind == "n") return std::isdigit(c) != 0;
      return std::isspace(c) == 0;
    };
    for (std::size_t i = 0; i < line.size() && takes(static_cast<unsigned char>(line[i])); ++i) {
      if (fits(line.substr(i + 1), rest)) return true;
    }
    return false;
  }
  return !line.empty() && line.front() == pattern.front() && fits(line.substr(1), pattern.substr(1));
}

TEST(Log, LinesHaveTheSharedFormatAndOutsideTextStaysData) {
  test::LogCapture capture;
  // The value holds printf directives; the expected line shows them as plain text, so the value
  // was never used as a format.
  const char* outside = "%s%n%x";
  LOG_W("value=%s", outside);
  LOG_NOT_TESTED();
  LOG_NOT_IMPLEMENTED();
  LOG_PLAIN("glReadPixels:%d", 1282);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(fits(lines[0], "[Thread:{hex}] <W>: TestBody {word}LogTest.cpp:{n} - value=%s%n%x")) << lines[0];
  EXPECT_TRUE(fits(lines[1], "<W>: NOT TESTED TestBody {word}LogTest.cpp:{n}")) << lines[1];
  EXPECT_TRUE(fits(lines[2], "<W>: NOT IMPLEMENTED TestBody {word}:{n}")) << lines[2];
  EXPECT_EQ(lines[3], "glReadPixels:1282") << "a plain line is the message alone";
}

TEST(Log, AValueCannotForgeALineNorFloodTheLog) {
  test::LogCapture capture;
  // A newline and a copy of the line prefix would start a forged second line; the expected text
  // shows each control character written out as an escape, so only one line is captured.
  LOG_E("Command %s", "pen\n[Thread:1] <E>: main x.cpp:1 - forged\r\t\x1b\x7f");
  std::string huge(100000, 'a');
  // The value is cut after 4095 bytes; the two-byte character that starts at that offset is
  // dropped whole, so the expected text is 4095 'a' characters, then "...", then the full size.
  huge.replace(4095, 2, "\xc3\xa9");  // a two-byte character across the cut
  LOG_W("Value %s, then %d", huge.c_str(), 7);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" - Command pen\\n[Thread:1] <E>: main x.cpp:1 - forged\\r\\t\\x1b\\x7f")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" - Value " + std::string(4095, 'a') + "... (100000 bytes in all), then 7")) << lines[1].substr(0, 200);
}

TEST(Log, NumbersAreWrittenAsPrintfWritesThem) {
  test::LogCapture capture;
  LOG_I("%d|%5u|%-3i|%lld|%lx|%zu|%.0f|%g|%5s|%.2s|%%|%c", -4, 7u, 2, -5000000000LL, 255ul, std::size_t{9}, 2.5, 0.125,
        "ab", "xyz", 'q');
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" - -4|    7|2  |-5000000000|ff|9|2|0.125|   ab|xy|%|q")) << lines[0];
}

TEST(Log, PatternsFitWholeLinesOnly) {
  EXPECT_TRUE(fits("[Thread:1f] x.cpp:12", "[Thread:{hex}] {word}.cpp:{n}"));
  EXPECT_FALSE(fits("[Thread:1F] x.cpp:12", "[Thread:{hex}] {word}.cpp:{n}"));
  EXPECT_FALSE(fits("[Thread:] x.cpp:12", "[Thread:{hex}] {word}.cpp:{n}"));
  EXPECT_FALSE(fits("[Thread:1f] x.cpp:12 more", "[Thread:{hex}] {word}.cpp:{n}"));
  EXPECT_FALSE(fits("[Thread:1f] a b.cpp:12", "[Thread:{hex}] {word}.cpp:{n}"));
}

}  // namespace
}  // namespace mirovale
