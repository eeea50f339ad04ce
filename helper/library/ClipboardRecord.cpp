/*
 * Splits the movie's copied record into its three optional parts, and turns a "location:" image
 * part into a file path. Paths under "scripts" are resolved against the resources folder, and
 * those that climb out of it are refused.
 */
#include "helper/library/ClipboardRecord.h"

#include <cstring>
#include <vector>

namespace mirovale {

namespace {

// "location:" and the one character after it.
constexpr std::size_t kLocationPrefixLength = 10;

// Moves the part out, so each index should be taken only once. An index past the parts, an empty
// part or "null" gives nothing.
std::optional<std::string> presentPart(std::vector<std::string>& parts, std::size_t index) {
  if (index >= parts.size() || parts[index].empty() || parts[index] == "null") return std::nullopt;
  return std::move(parts[index]);
}

// The relative path with "." and ".." resolved, or nothing when ".." climbs above its start.
std::optional<std::string> resolvedBelow(const std::string& relative) {
  // Example: "scripts/a/../b" keeps scripts, then b. "scripts/../../x" pops scripts and then meets
  // ".." with nothing left, so it answers nothing. Empty names from doubled or trailing slashes
  // are skipped.
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (names.empty()) return std::nullopt;
      names.pop_back();
    } else {
      names.push_back(name);
    }
  }
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : "/") + name;
  return out;
}

}  // namespace

ClipboardRecord ClipboardRecord::split(std::string record) {
  // Where each part begins and ends.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t start = 0;
  const std::size_t separatorLength = std::strlen(kSeparator);
  // The third span ends at the next separator, so "a!}-{!b!}-{!c!}-{!d" gives a, b and c, and d is
  // dropped.
  while (spans.size() < 3) {
    std::size_t end = record.find(kSeparator, start);
    if (end == std::string::npos) {
      spans.emplace_back(start, record.size());
      break;
    }
    spans.emplace_back(start, end);
    start = end + separatorLength;
  }
  std::size_t longest = 0;
  // Ties keep the earlier part, since only a strictly longer span replaces it.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].second - spans[i].first > spans[longest].second - spans[longest].first) longest = i;
  }
  std::vector<std::string> parts(spans.size());
  // The other parts are copied out before the record is cut down, since the cutting moves their
  // bytes.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i != longest) parts[i] = record.substr(spans[i].first, spans[i].second - spans[i].first);
  }
  // Cutting the tail first leaves the erase only the longest part's bytes to shift.
  record.resize(spans[longest].second);
  record.erase(0, spans[longest].first);
  parts[longest] = std::move(record);
  return ClipboardRecord{presentPart(parts, 0), presentPart(parts, 1), presentPart(parts, 2)};
}

bool isImageLocation(const std::string& imagePart) { return imagePart.rfind("location:", 0) == 0; }

std::optional<std::string> imageLocationPath(const std::string& imagePart, const std::string& resourcePath) {
  // A part of ten characters or fewer gives an empty path. That path does not begin with
  // "scripts", so it is answered as it is.
  std::string path = imagePart.size() > kLocationPrefixLength ? imagePart.substr(kLocationPrefixLength) : "";
  if (path.rfind("scripts", 0) != 0) return path;
  auto inside = resolvedBelow(path);
  if (!inside) return std::nullopt;
  return resourcePath + "/" + *inside;
}

}  // namespace mirovale
