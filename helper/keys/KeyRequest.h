#pragma once
// Key request texts: the words a request may use for a key, and the character a search resolves.

#include <optional>
#include <string>
#include <string_view>

namespace mirovale::keys {

// Rewrites a missing or empty request and "{SPACE}" to "SPACE", "{BACKSPACE}" to "DELETE" and
// "{ENTER}" to "RETURN"; every other text stays as it is.
std::string rewriteKeyRequest(const std::optional<std::string>& request);

// The first UTF-16 unit of UTF-8 text (the high surrogate for a character past U+FFFF, U+FFFD
// for a malformed start); nothing for an empty text.
std::optional<char16_t> firstUtf16Unit(std::string_view text);

}  // namespace mirovale::keys
