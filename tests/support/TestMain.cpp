#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  // Tests run on the simulations unless a test builds a real backing itself.
  setenv("MIROVALE_PLATFORM", "sim", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
