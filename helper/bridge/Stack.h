#pragma once
// A stack on a std::vector: the end of the vector is the top.

#include <optional>
#include <utility>
#include <vector>

namespace mirovale::stack {

// Puts the value on top. A null pointer (raw or smart) stands for nothing and is ignored.
template <typename T>
void push(std::vector<T>& stack, T value) {
  if constexpr (requires { value == nullptr; }) {
    if (value == nullptr) return;
  }
  stack.push_back(std::move(value));
}

// Removes the top value and answers it; nothing, and no change, on an empty stack.
template <typename T>
std::optional<T> pop(std::vector<T>& stack) {
  if (stack.empty()) return std::nullopt;
  std::optional<T> top(std::move(stack.back()));
  stack.pop_back();
  return top;
}

}  // namespace mirovale::stack
