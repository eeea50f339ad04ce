#pragma once
// UTF-8 checks shared by everything that takes text from outside (other programs, file names)
// and hands it on where only valid UTF-8 may stand (XML, the movie's lines).

#include <cstddef>
#include <string>
#include <string_view>

namespace mirovale {

// Length of the UTF-8 sequence starting at `at`, or 0 when it is not a valid one (overlong
// forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);
// The length of the run of ASCII bytes at `from`, looked at eight at a time: most texts are
// mostly ASCII, and large ones are looked at whole.
std::size_t asciiRunLength(std::string_view text, std::size_t from);
bool isValidUtf8(std::string_view text);
// Invalid sequences replaced by U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace mirovale
