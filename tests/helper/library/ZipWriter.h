#pragma once
// Writes zip archives byte by byte, so tests can make the archives no archiver would: absolute
// and climbing paths, links and devices, headers that lie about sizes, thousands of entries (past
// 65,534 with the 64-bit end record, as archivers write them).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirovale::test {

struct ZipEntry {
  std::string name;
  std::string data;
  std::uint32_t unixMode = 0100644;  // file type and permissions, as a Unix archiver records them
  bool deflate = false;
  std::optional<std::uint32_t> declaredSize = std::nullopt;  // the uncompressed size the headers claim
};

std::string makeZip(const std::vector<ZipEntry>& entries);

}  // namespace mirovale::test
