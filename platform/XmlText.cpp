#include "platform/XmlText.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace mirovale {

namespace {

// The length of the XML character at `at`; 0 when the bytes there are no valid UTF-8 or no
// character XML allows: control characters but tab, line feed and carriage return, and U+FFFE
// and U+FFFF (EF BF BE, EF BF BF).
std::size_t xmlCharLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  // A byte below 0x80 is a character of its own: only the control ones are refused.
  if (byte(0) < 0x80) return byte(0) >= 0x20 || byte(0) == '\t' || byte(0) == '\n' || byte(0) == '\r' ? 1 : 0;
  std::size_t n = utf8SequenceLength(text, at);
  if (n == 3 && byte(0) == 0xEF && byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF)) return 0;
  return n;
}

}  // namespace

bool isXmlText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = xmlCharLength(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string escapedNonXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = xmlCharLength(text, at);
    if (n > 0 && text[at] != '\\' && static_cast<unsigned char>(text[at]) >= 0x20) {
      out.append(text.substr(at, n));
      at += n;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[at]));
    out += escaped;
    ++at;
  }
  return out;
}

std::string escapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Each byte of the text as the writer writes it: itself, or the reference `escape` gives. Most
// names need no reference: they are appended whole.
template <typename Escape>
void appendEscaped(std::string& out, std::string_view text, Escape escape) {
  size_t plain = 0;
  while (plain < text.size() && !escape(text[plain])) ++plain;
  if (plain == text.size()) {
    out.append(text);
    return;
  }
  size_t size = plain;
  for (char c : text.substr(plain)) {
    const char* reference = escape(c);
    size += reference ? std::strlen(reference) : 1;
  }
  // Room for the closing markup that usually follows, so that it does not grow a long text again.
  out.reserve(out.size() + size + 256);
  out.append(text.substr(0, plain));
  for (char c : text.substr(plain)) {
    if (const char* reference = escape(c)) out += reference;
    else out += c;
  }
}

const char* contentReference(char c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '\r': return "&#13;";
    default: return nullptr;
  }
}

const char* attributeReference(char c) {
  switch (c) {
    case '"': return "&quot;";
    case '\n': return "&#10;";
    case '\t': return "&#9;";
    default: return contentReference(c);
  }
}

}  // namespace

void appendXmlContent(std::string& out, std::string_view text) { appendEscaped(out, text, contentReference); }

void appendXmlAttribute(std::string& out, std::string_view text) { appendEscaped(out, text, attributeReference); }

void wrapXmlContent(std::string& text, std::string_view head, std::string_view tail) {
  const std::size_t size = text.size();
  std::size_t escaped = size;
  for (char c : text) {
    if (const char* reference = contentReference(c)) escaped += std::strlen(reference) - 1;
  }
  text.resize(head.size() + escaped + tail.size());
  char* base = text.data();
  // The tail lies past the text's bytes, and every byte is written at or after where it was.
  std::memcpy(base + head.size() + escaped, tail.data(), tail.size());
  char* out = base + head.size() + escaped;
  for (std::size_t end = size; end > 0;) {
    std::size_t start = end;
    while (start > 0 && !contentReference(base[start - 1])) --start;
    out -= end - start;
    std::memmove(out, base + start, end - start);
    if (start == 0) break;
    const char* reference = contentReference(base[start - 1]);
    std::size_t length = std::strlen(reference);
    out -= length;
    std::memcpy(out, reference, length);
    end = start - 1;
  }
  std::memcpy(base, head.data(), head.size());
}

namespace {

// Writes the UTF-8 bytes of a character at `out`; past them.
char* putUtf8(char* out, unsigned long cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

char* put(char* out, const char* text) {
  std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// The number written by a character reference's digits (decimal, or hexadecimal with `hex`):
// nothing for no digits, more than eight, or any other character.
std::optional<unsigned long> referenceNumber(std::string_view digits, bool hex) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  unsigned long number = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    number = number * (hex ? 16 : 10) + static_cast<unsigned long>(d);
  }
  return number;
}

constexpr struct {
  const char* name;
  char c;
} kNamedReferences[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};

// The character of one reference, `ref` running from after '&' up to ';'; nothing when it is no
// reference. Lenient, as text is decoded: "&#X41;" too, any character but NUL. `strict`: as the
// document parser takes a reference in character data, "&#x" in lower case only, and only
// characters XML allows.
std::optional<unsigned long> referenceCharacter(std::string_view ref, bool strict) {
  for (const auto& named : kNamedReferences) {
    if (ref == named.name) return static_cast<unsigned char>(named.c);
  }
  if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
  bool hex = ref[1] == 'x' || (!strict && ref[1] == 'X');
  auto number = referenceNumber(ref.substr(hex ? 2 : 1), hex);
  if (!number) return std::nullopt;
  unsigned long cp = *number;
  bool allowed = strict ? cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                              (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF)
                        : cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  if (!allowed) return std::nullopt;
  return cp;
}

// The bytes a decoded character takes once escaped as appendXmlContent escapes it.
std::size_t rewrittenLength(unsigned long cp) {
  if (cp < 0x80) return contentReference(static_cast<char>(cp)) ? std::strlen(contentReference(static_cast<char>(cp))) : 1;
  return cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// What the first pass over character data found: the size of its rewritten form, and whether
// that form can be written from `room` bytes before the data on without overtaking what is
// still to be read.
struct ContentRewrite {
  std::size_t size = 0;
  bool fitsInPlace = true;
};

// From `at`, past every whole run of eight bytes that stay as they are: printable ASCII but '&',
// '<' and '>' (most of a copied text, all of a picture's Base64). Each test below is exact for
// whether any of the eight bytes matches.
std::size_t skipPlainWords(std::string_view data, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  auto anyBelow = [](std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHigh; };
  auto anyAbove = [](std::uint64_t w, std::uint64_t n) { return ((w + kOnes * (127 - n)) | w) & kHigh; };
  auto anyEqual = [&](std::uint64_t w, std::uint64_t c) { return anyBelow(w ^ (kOnes * c), 1); };
  std::uint64_t w;
  while (at + sizeof w <= data.size()) {
    std::memcpy(&w, data.data() + at, sizeof w);
    if (anyBelow(w, 0x20) | anyAbove(w, 0x7E) | anyEqual(w, '&') | anyEqual(w, '<') | anyEqual(w, '>')) break;
    at += sizeof w;
  }
  return at;
}

// First pass: every byte checked, the size of the answer counted. Nothing for data that must
// take the document's way.
std::optional<ContentRewrite> measureContentRewrite(std::string_view data, std::size_t room) {
  ContentRewrite rewrite;
  for (std::size_t at = 0; at < data.size();) {
    std::size_t plain = skipPlainWords(data, at);
    rewrite.size += plain - at;
    at = plain;
    if (at == data.size()) break;
    char c = data[at];
    // Most bytes are printable ASCII, which stays as it is: one byte read, one written.
    if (c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>') {
      ++rewrite.size;
      ++at;
      continue;
    }
    if (c == '&') {
      std::size_t end = data.find(';', at + 1);
      if (end == std::string_view::npos || end - at > 11) return std::nullopt;
      auto cp = referenceCharacter(data.substr(at + 1, end - at - 1), true);
      if (!cp) return std::nullopt;
      rewrite.size += rewrittenLength(*cp);
      at = end + 1;
    } else {
      if (c == '<' || c == '\r') return std::nullopt;
      if (c == '>' && at >= 2 && data[at - 1] == ']' && data[at - 2] == ']') return std::nullopt;
      std::size_t n = xmlCharLength(data, at);
      if (n == 0) return std::nullopt;
      rewrite.size += c == '>' ? 4 : n;
      at += n;
    }
    // Only a ">" grows: written over the data, it must not reach what is still unread.
    if (rewrite.size > room + at) rewrite.fitsInPlace = false;
  }
  return rewrite;
}

// Second pass over data the first found sound: writes its rewritten form at `out`, which may lie
// before the data in the same memory as long as the first pass said it fits there. Past the end.
char* writeContentRewrite(std::string_view data, char* out) {
  const char* const begin = data.data();
  const char* const end = begin + data.size();
  auto next = [end](const char* from, char c) {
    auto found = static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
    return found ? found : end;
  };
  const char* amp = next(begin, '&');
  const char* gt = next(begin, '>');
  for (const char* at = begin; at < end;) {
    const char* stop = std::min(amp, gt);
    std::memmove(out, at, static_cast<std::size_t>(stop - at));
    out += stop - at;
    if (stop == end) break;
    if (stop == gt) {
      out = put(out, "&gt;");
      at = stop + 1;
      gt = next(at, '>');
      continue;
    }
    // The reference is read whole before anything is written over it.
    const char* semicolon = next(stop + 1, ';');
    std::string_view reference(stop + 1, static_cast<std::size_t>(semicolon - stop - 1));
    unsigned long cp = *referenceCharacter(reference, true);
    at = semicolon + 1;
    amp = next(at, '&');
    if (gt < at) gt = next(at, '>');
    const char* escaped = cp < 0x80 ? contentReference(static_cast<char>(cp)) : nullptr;
    out = escaped ? put(out, escaped) : putUtf8(out, cp);
  }
  return out;
}

}  // namespace

bool rewriteXmlContent(std::string& text, std::size_t from, std::size_t size) {
  std::string_view data = std::string_view(text).substr(from, size);
  auto rewrite = measureContentRewrite(data, from);
  if (!rewrite) return false;
  if (rewrite->fitsInPlace) {
    writeContentRewrite(data, text.data());
    text.resize(rewrite->size);
  } else {
    std::string out(rewrite->size, '\0');
    writeContentRewrite(data, out.data());
    text = std::move(out);
  }
  return true;
}

std::string decodeXmlText(std::string text) {
  // Each reference is longer than the character it stands for, so the text is decoded in its own
  // memory, each reference read before its character is written.
  char* out = text.data();
  std::size_t i = 0;
  while (i < text.size()) {
    auto amp = static_cast<const char*>(std::memchr(text.data() + i, '&', text.size() - i));
    std::size_t stop = amp ? static_cast<std::size_t>(amp - text.data()) : text.size();
    if (out != text.data() + i) std::memmove(out, text.data() + i, stop - i);
    out += stop - i;
    i = stop;
    if (i == text.size()) break;
    std::size_t end = text.find(';', i + 1);
    if (end != std::string::npos && end - i <= 12) {
      if (auto cp = referenceCharacter(std::string_view(text).substr(i + 1, end - i - 1), false)) {
        out = putUtf8(out, *cp);
        i = end + 1;
        continue;
      }
    }
    *out++ = text[i++];
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

}  // namespace mirovale
