/*
 * Tests of stack::push and stack::pop on a vector: pop answers the last element pushed, or nothing
 * when the vector is empty, and pushing a null unique_ptr adds nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "helper/bridge/Stack.h"

namespace mirovale {
namespace {

TEST(Stack, PopAnswersTheLastPushedAndNothingWhenEmpty) {
  std::vector<std::string> stack;
  EXPECT_FALSE(stack::pop(stack));
  EXPECT_TRUE(stack.empty());
  stack::push(stack, std::string("a"));
  stack::push(stack, std::string("b"));
  EXPECT_EQ(stack::pop(stack), "b");
  EXPECT_EQ(stack::pop(stack), "a");
  EXPECT_FALSE(stack::pop(stack));
}

TEST(Stack, PushingNothingIsIgnored) {
  std::vector<std::unique_ptr<int>> stack;
  stack::push(stack, std::unique_ptr<int>());
  EXPECT_TRUE(stack.empty());
  stack::push(stack, std::make_unique<int>(4));
  auto top = stack::pop(stack);
  // Both must hold: pop answered something, and the pointer it answered is not null.
  ASSERT_TRUE(top && *top);
  EXPECT_EQ(**top, 4);
}

}  // namespace
}  // namespace mirovale
