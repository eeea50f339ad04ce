/*
 * Maps pasteboard types to X selection target names in both directions and converts bytes between
 * a type's data and a target's form. Text goes as UTF-8, or as Latin-1 for STRING when it fits,
 * file lists go as URI lists or in the gnome-copied-files layout, and pictures are matched by name
 * only. typeOfTarget is the shared rule: a target that is not a protocol target and not in one of
 * the known lists stands for the private type of its own name.
 */
#include "platform/linux/X11ClipboardTargets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/Pasteboard.h"
#include "platform/Utf8.h"

namespace mirovale::clipboard {

namespace {

constexpr const char* kUtf8String = "UTF8_STRING";
constexpr const char* kTextPlainUtf8 = "text/plain;charset=utf-8";
constexpr const char* kString = "STRING";
constexpr const char* kText = "TEXT";
constexpr const char* kTiff = "image/tiff";
constexpr const char* kUriList = "text/uri-list";
constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";

// The order of each list is the order in which targets are offered and asked for.
const std::vector<std::string> kTextTargets = {kUtf8String, kTextPlainUtf8, kString, kText};
const std::vector<std::string> kPictureReadTargets = {kTiff, kPngTarget, "image/jpeg", "image/bmp", "image/gif"};
const std::vector<std::string> kFileTargets = {kUriList, kGnomeCopiedFiles};

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The type a target stands for when read, or nothing for a protocol target.
std::optional<std::string> typeOfTarget(const std::string& target) {
  // Protocol targets stand for no type, so they never appear among the types a reader is offered.
  if (isProtocolTarget(target)) return std::nullopt;
  if (contains(kTextTargets, target)) return Pasteboard::kStringType;
  if (contains(kPictureReadTargets, target)) return Pasteboard::kTIFFType;
  if (contains(kFileTargets, target)) return Pasteboard::kFilenamesType;
  return target;
}

}  // namespace

bool isProtocolTarget(const std::string& target) {
  static const std::array<const char*, 8> kProtocol = {"TARGETS",   "TIMESTAMP",        "MULTIPLE",        "SAVE_TARGETS",
                                                      "DELETE",    "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"};
  return std::any_of(kProtocol.begin(), kProtocol.end(), [&](const char* name) { return target == name; });
}

std::vector<std::string> targetsForType(const std::string& type, const std::string& data) {
  if (type == Pasteboard::kStringType) {
    // STRING is left out for text outside Latin-1, since it could not be served.
    if (fitsLatin1(data)) return kTextTargets;
    return {kUtf8String, kTextPlainUtf8, kText};
  }
  if (type == Pasteboard::kTIFFType) return {kTiff, kPngTarget};
  if (type == Pasteboard::kFilenamesType) return kFileTargets;
  // A private type is one target of its own name; one that would be taken for a protocol
  // target or a known type's target cannot be told apart from it and is not offered.
  if (type.empty() || isProtocolTarget(type) || typeOfTarget(type) != type) return {};
  return {type};
}

std::vector<std::string> readTargetsForType(const std::string& type) {
  if (type == Pasteboard::kStringType) return kTextTargets;
  if (type == Pasteboard::kTIFFType) return kPictureReadTargets;
  if (type == Pasteboard::kFilenamesType) return kFileTargets;
  // Protocol names are refused here too, because typeOfTarget returns nothing for them.
  if (type.empty() || typeOfTarget(type) != type) return {};
  return {type};
}

std::vector<std::string> typesForTargets(const std::vector<std::string>& targets) {
  std::vector<std::string> types;
  for (const auto& target : targets) {
    auto type = typeOfTarget(target);
    // Targets [UTF8_STRING, STRING, image/png, TARGETS] give the text type and the picture type,
    // once each and in that order.
    if (type && !contains(types, *type)) types.push_back(*type);
  }
  return types;
}

std::optional<TargetData> dataForTarget(const std::string& type, const std::string& target, const std::string& data) {
  if (type == Pasteboard::kStringType) {
    if (target == kUtf8String || target == kTextPlainUtf8) return TargetData{target, std::nullopt};
    // TEXT lets the owner choose: Latin-1 where it fits, which every reader of TEXT takes.
    if (target == kString || target == kText) {
      if (auto latin1 = utf8ToLatin1(data)) return TargetData{kString, std::move(*latin1)};
      if (target == kText) return TargetData{kUtf8String, std::nullopt};
    }
    return std::nullopt;
  }
  if (type == Pasteboard::kTIFFType) {
    if (target == kTiff) return TargetData{kTiff, std::nullopt};
    return std::nullopt;
  }
  if (type == Pasteboard::kFilenamesType) {
    if (target == kUriList) return TargetData{kUriList, std::nullopt};
    if (target == kGnomeCopiedFiles) return TargetData{kGnomeCopiedFiles, gnomeCopiedFiles(data)};
    return std::nullopt;
  }
  // A private type is served only under its own name, and only when targetsForType would offer it.
  if (target == type && !targetsForType(type, data).empty()) return TargetData{target, std::nullopt};
  return std::nullopt;
}

std::optional<std::string> dataFromTarget(const std::string& type, const std::string& target,
                                          const std::string& propertyType, std::string data) {
  if (type == Pasteboard::kStringType) {
    // STRING data is taken as Latin-1 and turned into UTF-8 byte by byte.
    if (propertyType == kString) return latin1ToUtf8(data);
    if (propertyType == kUtf8String || propertyType == kTextPlainUtf8 || propertyType == "text/plain") {
      // Mended only where it needs to be: a large valid text is not copied.
      if (isValidUtf8(data)) return data;
      return validUtf8(data);
    }
    // Other encodings (COMPOUND_TEXT) are read only when they are plain ASCII.
    if (asciiRunLength(data, 0) == data.size()) return data;
    return std::nullopt;
  }
  if (type == Pasteboard::kFilenamesType) {
    // Only the gnome layout is converted; a URI list is already the files type's form.
    if (target == kGnomeCopiedFiles) return uriListFromGnomeCopiedFiles(data);
    return data;
  }
  return data;
}

namespace {

// The Latin-1 character of the UTF-8 sequence at `i` (two bytes), or nothing.
std::optional<char> latin1At(const std::string& text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  // Only lead bytes C2 and C3 encode U+0080–U+00FF. For C3 A9, (3 << 6) | 0x29 gives 0xE9.
  if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80) {
    return std::nullopt;
  }
  return static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
}

}  // namespace

bool fitsLatin1(const std::string& text) {
  // Each step skips an ASCII run and then one two-byte character. An empty text fits.
  for (size_t i = asciiRunLength(text, 0); i < text.size(); i += asciiRunLength(text, i)) {
    if (!latin1At(text, i)) return false;
    i += 2;
  }
  return true;
}

std::optional<std::string> utf8ToLatin1(const std::string& text) {
  // The output never outgrows the input, because each two-byte sequence becomes one byte: "café"
  // (5 bytes) becomes 4.
  std::string out(text.size(), '\0');
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    size_t run = asciiRunLength(text, i);
    std::memcpy(out.data() + used, text.data() + i, run);
    used += run;
    i += run;
    if (i == text.size()) break;
    auto c = latin1At(text, i);
    if (!c) return std::nullopt;
    out[used++] = *c;
    i += 2;
  }
  out.resize(used);
  return out;
}

std::string latin1ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Bytes from 0x80 up become two bytes; 0xE9 becomes C3 A9. This is why twice the size is
      // reserved.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string gnomeCopiedFiles(const std::string& uriList) {
  // The same URIs, one a line after the word, without the list's CR LF.
  std::string out = "copy";
  for (const auto& path : pathsFromUriList(uriList)) {
    out += '\n';
    // Each path's URI line is copied without its line ending, so the URIs are separated only by
    // the newlines added here.
    for (char c : fileUriList({path})) {
      if (c != '\r' && c != '\n') out += c;
    }
  }
  return out;
}

std::string uriListFromGnomeCopiedFiles(const std::string& text) {
  // The first line says "copy" or "cut"; the URIs follow, one a line.
  size_t first = text.find('\n');
  // A text with no newline, such as "copy" alone, holds no URIs.
  if (first == std::string::npos) return "";
  std::string out;
  size_t start = first + 1;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out += line + "\r\n";
    start = end + 1;
  }
  return out;
}

}  // namespace mirovale::clipboard
