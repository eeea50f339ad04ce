// The bitmap context reports what it cannot make.

#include <gtest/gtest.h>

#include "helper/capture/BitmapContext.h"

namespace mirovale::test {
namespace {

TEST(BitmapContext, AnEmptyImageMakesNoContext) {
  ScreenImage empty;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateARGBBitmapContext(empty));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Context not created!");
}

}  // namespace
}  // namespace mirovale::test
