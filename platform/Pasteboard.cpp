/*
 * File lists travel as text/uri-list through setData and dataForType. fileUriList percent-encodes
 * every byte except unreserved characters and '/'. pathsFromUriList splits the list into lines,
 * keeps only local file URIs, decodes them and drops paths that cannot be text. Picture data is
 * recognised by its leading signature alone. The PNG check is fed in pieces so that a stop is seen
 * between them.
 */
#include "platform/Pasteboard.h"

#include <algorithm>
#include <cctype>

#include "platform/Log.h"
#include "platform/Utf8.h"
#include "platform/image/ImageCodecs.h"
#include "platform/image/PngStreamCheck.h"

namespace mirovale {

namespace {

// -1 for anything that is not a hex digit, which makes percentDecoded keep a malformed escape as
// literal text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unreserved characters and the path separator stay; every other byte is written as %XX.
bool keptInUri(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" gives 'A', while "%4G" and a trailing "%4" are
    // copied unchanged.
    int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (text[i] == '%' && high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The path of one "file:" URI of this machine, or nothing.
std::optional<std::string> localPath(std::string uri) {
  while (!uri.empty() && (uri.back() == '\r' || uri.back() == ' ' || uri.back() == '\t')) uri.pop_back();
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || !std::equal(kScheme.begin(), kScheme.end(), uri.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    return std::nullopt;
  }
  std::string rest = uri.substr(kScheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  return percentDecoded(rest.substr(slash));
}

// A path a program may hand on as text: no NUL, valid UTF-8.
bool isTextPath(const std::string& path) { return path.find('\0') == std::string::npos && isValidUtf8(path); }

}  // namespace

std::optional<std::string> Pasteboard::availableTypeFromArray(const std::vector<std::string>& candidates) {
  auto offered = types();
  // The candidates' order decides, not the pasteboard's: candidates {png, tiff} against offered
  // {tiff, png} give png.
  for (const auto& type : candidates) {
    if (std::find(offered.begin(), offered.end(), type) != offered.end()) return type;
  }
  return std::nullopt;
}

bool Pasteboard::setFileNames(const std::vector<std::string>& paths) {
  return setData(kFilenamesType, fileUriList(paths));
}

std::optional<std::vector<std::string>> Pasteboard::fileNames() {
  auto data = dataForType(kFilenamesType);
  if (!data) return std::nullopt;
  return pathsFromUriList(*data);
}

bool checkedCopiedPng(const std::string& png, const std::atomic<bool>* stop) {
  auto bytes = reinterpret_cast<const std::uint8_t*>(png.data());
  // The quick check in pieces, so that a stop need not wait for a large picture's.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  codec::PngStreamCheck quick;
  // Each piece is 4 MiB, so a 10 MiB picture is fed in three. The stop is tested before each
  // piece, and feeding ends early once the check gives up.
  for (std::size_t at = 0; at < png.size() && !quick.givenUp(); at += kPiece) {
    if (stop && *stop) return true;
    quick.feed(bytes + at, std::min(kPiece, png.size() - at));
  }
  // A picture passes when the streamed check found it whole, or else when checkPngRows reads its
  // rows.
  if (quick.whole() || codec::checkPngRows(bytes, png.size())) return true;
  LOG_W("Took a copied picture off the clipboard: its PNG does not read whole");
  return false;
}

bool isPngFile(std::string_view data) { return data.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)); }

bool isTiffFile(std::string_view data) {
  return data.starts_with(std::string_view("II*\0", 4)) || data.starts_with(std::string_view("MM\0*", 4));
}

// Tested in this order, and the first match wins; data shorter than every signature gives
// "unrecognised picture".
const char* pictureKind(std::string_view data) {
  if (isPngFile(data)) return "PNG";
  if (data.starts_with("\xff\xd8\xff")) return "JPEG";
  if (data.starts_with("GIF87a") || data.starts_with("GIF89a")) return "GIF";
  if (isTiffFile(data)) return "TIFF";
  if (data.starts_with("BM")) return "BMP";
  return "unrecognised picture";
}

std::string fileUriList(const std::vector<std::string>& paths) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& path : paths) {
    out += "file://";
    // Each byte is encoded on its own, in uppercase hex: a space gives "%20" and the two bytes of
    // "é" give "%C3%A9".
    for (unsigned char c : path) {
      if (keptInUri(c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    // Every line ends in CR LF, the last one too; an empty list of paths gives an empty text.
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> pathsFromUriList(const std::string& text, std::vector<std::string>* refused) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    // Lines are split on LF only; the CR left at a line's end is removed by localPath.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Blank lines and lines starting with '#' are skipped as comments.
    if (line.empty() || line[0] == '#') continue;
    auto path = localPath(line);
    if (!path) continue;
    // Decoding can bring a NUL ("%00") or bytes that are not UTF-8 into the path.
    if (isTextPath(*path)) {
      paths.push_back(std::move(*path));
    } else if (refused) {
      // The refused path is encoded again as a one-line list and its CR LF is cut off.
      std::string uri = fileUriList({*path});
      refused->push_back(uri.substr(0, uri.size() - 2));
    }
  }
  return paths;
}

}  // namespace mirovale
