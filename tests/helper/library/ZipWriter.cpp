/*
 * Builds a zip archive in memory and returns its bytes. For each entry, makeZip appends a local
 * header and the entry's stored bytes to the output. Meanwhile the matching central directory
 * record grows in a separate string, which is appended once all entries are written. The end
 * record comes last, preceded by a 64-bit end record and its locator when the entry count does not
 * fit the 16-bit fields. Every field is written little-endian through the put helpers.
 */
#include "ZipWriter.h"

#include <zlib.h>

namespace mirovale::test {

namespace {

// Writes the low 16 bits, low byte first, and drops any higher bits: 0x1234 becomes the bytes 34
// 12.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Raw deflate, as zip entries carry it.
std::string deflateRaw(const std::string& data) {
  z_stream stream{};
  // Window bits of -15 select raw deflate, which leaves out the zlib header and checksum that a
  // zip entry does not carry.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer for the whole input, so the single Z_FINISH call below has room
  // to finish in one pass.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string makeZip(const std::vector<ZipEntry>& entries) {
  std::string out, directory;
  for (const auto& entry : entries) {
    std::string stored = entry.deflate ? deflateRaw(entry.data) : entry.data;
    // The CRC is always taken over the uncompressed data, whether or not the entry is deflated or
    // declares another size.
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                                static_cast<uInt>(entry.data.size())));
    // A declared size replaces only the uncompressed-size fields. For example, 10 bytes of data
    // with declaredSize 1000 are written as 1000 in both headers.
    std::uint32_t size = entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
    auto offset = static_cast<std::uint32_t>(out.size());
    std::uint32_t method = entry.deflate ? 8 : 0;

    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x21);  // 1980-01-01
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out += entry.name;
    out += stored;

    put32(directory, 0x02014b50);
    put16(directory, (3 << 8) | 20);  // made on Unix
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(stored.size()));
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    // The mode fills the high 16 bits of the external attributes, so the default 0100644 reads
    // back as a regular file with those permissions.
    put32(directory, entry.unixMode << 16);
    put32(directory, offset);
    directory += entry.name;
  }
  auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  // More entries than the end record counts: the 64-bit end record and its locator before it.
  bool zip64 = entries.size() >= 0xFFFF;
  if (zip64) {
    auto recordOffset = out.size();
    put32(out, 0x06064b50);
    // 44 counts the record's bytes after this size field: 2+2+4+4+8+8+8+8.
    put64(out, 44);
    put16(out, (3 << 8) | 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, directory.size());
    put64(out, directoryOffset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, recordOffset);
    put32(out, 1);
  }
  // With zip64, both 16-bit counts are set to 0xFFFF, which sends readers to the 64-bit record for
  // the real counts.
  auto counted = static_cast<std::uint32_t>(zip64 ? 0xFFFF : entries.size());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, counted);
  put16(out, counted);
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

}  // namespace mirovale::test
