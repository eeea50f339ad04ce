#include "platform/XmlText.h"

#include "platform/Utf8.h"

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

namespace {

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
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

// Decodes one reference starting after '&' up to ';'; answers false when it is no reference.
bool decodeReference(std::string_view ref, std::string& out) {
  static const struct { const char* name; char c; } kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& named : kNamed) {
    if (ref == named.name) {
      out += named.c;
      return true;
    }
  }
  if (ref.size() < 2 || ref[0] != '#') return false;
  bool hex = ref[1] == 'x' || ref[1] == 'X';
  auto number = referenceNumber(ref.substr(hex ? 2 : 1), hex);
  if (!number) return false;
  unsigned long cp = *number;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  appendUtf8(out, cp);
  return true;
}

// A reference in character data as the document parser takes it: the five predefined names,
// "&#DIGITS;" and "&#xHEX;" (lower-case x) of a character XML allows. `ref` runs from after '&' to
// the ';'. The character, or nothing where the parser might answer otherwise.
std::optional<unsigned long> strictReference(std::string_view ref) {
  static const struct { const char* name; char c; } kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& named : kNamed) {
    if (ref == named.name) return static_cast<unsigned char>(named.c);
  }
  if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
  bool hex = ref[1] == 'x';
  auto number = referenceNumber(ref.substr(hex ? 2 : 1), hex);
  if (!number) return std::nullopt;
  unsigned long cp = *number;
  bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                 (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
  if (!allowed) return std::nullopt;
  return cp;
}

// The bytes a decoded character takes once escaped as appendXmlContent escapes it.
std::size_t rewrittenLength(unsigned long cp) {
  if (cp < 0x80) return contentReference(static_cast<char>(cp)) ? std::strlen(contentReference(static_cast<char>(cp))) : 1;
  return cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

std::optional<std::string> rewrittenXmlContent(std::string_view data) {
  // First pass: every byte checked, the size of the answer counted.
  std::size_t size = 0;
  for (std::size_t at = 0; at < data.size();) {
    char c = data[at];
    if (c == '&') {
      std::size_t end = data.find(';', at + 1);
      if (end == std::string_view::npos || end - at > 11) return std::nullopt;
      auto cp = strictReference(data.substr(at + 1, end - at - 1));
      if (!cp) return std::nullopt;
      size += rewrittenLength(*cp);
      at = end + 1;
      continue;
    }
    if (c == '<' || c == '\r') return std::nullopt;
    if (c == '>' && at >= 2 && data[at - 1] == ']' && data[at - 2] == ']') return std::nullopt;
    std::size_t n = xmlCharLength(data, at);
    if (n == 0) return std::nullopt;
    size += c == '>' ? 4 : n;
    at += n;
  }
  // Second pass: written, the data now known to be sound.
  std::string out;
  out.reserve(size);
  for (std::size_t at = 0; at < data.size();) {
    const char* amp = static_cast<const char*>(std::memchr(data.data() + at, '&', data.size() - at));
    std::size_t stop = amp ? static_cast<std::size_t>(amp - data.data()) : data.size();
    appendXmlContent(out, data.substr(at, stop - at));
    if (!amp) break;
    std::size_t end = data.find(';', stop + 1);
    unsigned long cp = *strictReference(data.substr(stop + 1, end - stop - 1));
    if (cp < 0x80) {
      char decoded = static_cast<char>(cp);
      appendXmlContent(out, std::string_view(&decoded, 1));
    } else {
      appendUtf8(out, cp);
    }
    at = end + 1;
  }
  return out;
}

std::string decodeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      size_t end = text.find(';', i + 1);
      if (end != std::string_view::npos && end - i <= 12 &&
          decodeReference(text.substr(i + 1, end - i - 1), out)) {
        i = end + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace mirovale
