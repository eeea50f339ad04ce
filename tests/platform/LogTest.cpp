#include <gtest/gtest.h>

#include <regex>

#include "platform/Log.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

TEST(Log, LinesHaveTheSharedFormatAndOutsideTextStaysData) {
  test::LogCapture capture;
  const char* outside = "%s%n%x";
  LOG_W("value=%s", outside);
  LOG_NOT_TESTED();
  LOG_NOT_IMPLEMENTED();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\[Thread:[0-9a-f]+\] <W>: TestBody \S+LogTest\.cpp:\d+ - value=%s%n%x)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(<W>: NOT TESTED TestBody \S+LogTest\.cpp:\d+)")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(<W>: NOT IMPLEMENTED TestBody \S+:\d+)")));
}

}  // namespace
}  // namespace mirovale
