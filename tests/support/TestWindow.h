#pragma once
// A window of known pixels shown on an X display at a known place, above everything else, for
// as long as the object lives.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirovale::test {

class TestWindow {
 public:
  // `rgba`: width × height pixels of red, green, blue, alpha bytes, the top row first. Nothing
  // when the display cannot be opened.
  static std::unique_ptr<TestWindow> show(const std::string& display, int x, int y, int width, int height,
                                          const std::vector<std::uint8_t>& rgba);
  ~TestWindow();

 private:
  struct X;
  explicit TestWindow(std::unique_ptr<X> x);
  std::unique_ptr<X> x_;
};

}  // namespace mirovale::test
