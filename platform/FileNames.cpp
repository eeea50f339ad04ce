#include "platform/FileNames.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <random>

#include "platform/Files.h"

namespace mirovale {

namespace {

// The first n bytes of the text, less a character that the cut would split (UTF-8).
std::string cutAt(const std::string& text, std::size_t n) {
  if (n >= text.size()) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  return text.substr(0, n);
}

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kTemporaryPrefix = ".mirovale-tmp-";
// 62^12 names: two writers in one folder never draw the same.
constexpr int kTemporaryLetters = 12;

std::string randomLetters(int count) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string letters;
  for (int i = 0; i < count; ++i) letters += kLetters[random() % kLetters.size()];
  return letters;
}

// FNV-1a: a short mark of the whole name, the same in every run.
std::uint32_t nameMark(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash;
}

}  // namespace

std::size_t nameLimit(const std::string& folder) {
  long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::string shortenedName(const std::string& name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  std::string extension = pathExtension(name);
  std::string suffix = extension.empty() ? "" : "." + extension;
  char mark[16];
  std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(nameMark(name)));
  std::size_t kept = suffix.size() + 9;
  // An extension too long to keep goes with the rest.
  if (kept >= maxBytes) {
    suffix.clear();
    kept = 9;
  }
  std::string stem = name.substr(0, name.size() - (extension.empty() ? 0 : extension.size() + 1));
  return cutAt(stem, maxBytes > kept ? maxBytes - kept : 0) + mark + suffix;
}

std::string temporaryNameBeside(const std::string& path, int letters) {
  std::string folder = parentPath(path);
  std::size_t fixed = 2 + static_cast<std::size_t>(letters), limit = nameLimit(folder);
  std::size_t room = limit > fixed ? limit - fixed : 0;
  std::string name = ".";
  name += cutAt(lastPathComponent(path), room) + "." + randomLetters(letters);
  return joinPath(folder, name);
}

std::string temporaryFileName() { return std::string(kTemporaryPrefix) + randomLetters(kTemporaryLetters); }

bool isTemporaryFileName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || name.size() != kTemporaryPrefix.size() + kTemporaryLetters) return false;
  return name.find_first_not_of(kLetters, kTemporaryPrefix.size()) == std::string_view::npos;
}

}  // namespace mirovale
