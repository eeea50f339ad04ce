#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FreedMemory.h"

namespace mirovale {
namespace {

// How many of the pages wholly inside [from, to) are resident.
std::size_t residentPages(const char* from, const char* to) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  auto end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (end <= begin) return 0;
  std::vector<unsigned char> resident((end - begin) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return 0;
  std::size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  return count;
}

// Data decoded in its own memory shrinks: the room its longer form wrote is handed back, the
// data itself stays as it was.
TEST(FreedMemory, TheWrittenRoomPastTheContentsIsHandedBackAndTheContentsStay) {
  std::string buffer;
  reserveLargeTransfer(buffer, std::size_t{8} << 20);
  buffer.assign(std::size_t{8} << 20, 'x');
  for (std::size_t i = 0; i < buffer.size(); i += 4096) buffer[i] = static_cast<char>('a' + i % 26);
  std::string expected = buffer.substr(0, 3000001);
  buffer.resize(3000001);
  const char* roomEnd = buffer.data() + buffer.capacity();
  ASSERT_GT(residentPages(buffer.data() + buffer.size() + 1, roomEnd), 1000u);

  releaseUnusedRoom(buffer);
  EXPECT_EQ(residentPages(buffer.data() + buffer.size() + 1, roomEnd), 0u);
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(buffer.c_str()[buffer.size()], '\0');
  // The room is still the buffer's to grow into.
  buffer.append(std::size_t{1} << 20, 'y');
  EXPECT_EQ(buffer.substr(0, expected.size()), expected);
  EXPECT_EQ(buffer.back(), 'y');

  // A small buffer is left as it is.
  std::string small(1000, 's');
  releaseUnusedRoom(small);
  EXPECT_EQ(small, std::string(1000, 's'));
}

}  // namespace
}  // namespace mirovale
