#pragma once
// The one Base64 codec of the system: standard alphabet, "=" completion.

#include <cstdint>
#include <string>
#include <string_view>

namespace mirovale::base64 {

enum class LineBreaks {
  None,     // one line: cipher text, lesson archives
  Every64,  // lines of 64 characters joined by CR LF, none after the last (thumbnails)
};

std::string encode(std::string_view bytes, LineBreaks lineBreaks = LineBreaks::None);

// Skips every character outside the alphabet (line breaks, spaces, junk). Input is taken in
// groups of four; a "=" completing a group ends it, so padded texts may follow one another.
// A "=" anywhere else is skipped, and a last group of a single character yields nothing.
std::string decode(std::string_view text);
// decode() in the text's own memory, which the bytes take over: four characters never make more
// than three bytes, so each group is read before its bytes are written.
std::string decodeInPlace(std::string text);

// Strict decoding of whole groups: `text` (a multiple of four characters, all of the alphabet,
// no "=") into text.size() / 4 * 3 bytes at `out`. False, with `out` partly written, for any
// other text. Any thread.
bool decodeGroups(std::string_view text, std::uint8_t* out);

// decode() for a text that arrives in pieces (a lesson archive read from disk): feeding the
// pieces in order and then finishing appends the bytes decode() gives for the whole text.
// Groups of four alphabet characters are decoded a block at a time.
class Decoder {
 public:
  void feed(std::string_view text, std::string& out);
  void finish(std::string& out);

 private:
  friend std::string decodeInPlace(std::string text);
  // Writes the bytes of `text` at `o`, which may be the text's own memory; past them.
  char* feedInto(std::string_view text, char* o);
  void flush(char*& out);
  uint32_t group_ = 0;
  int filled_ = 0;  // characters of the current group of four
};

}  // namespace mirovale::base64
