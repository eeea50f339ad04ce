/*
 * Finds the command line of an installed application from freedesktop desktop entries.
 * desktopApplicationFolders lists the XDG data folders, user folder first, each with
 * "applications" appended. desktopApplicationCommand reads every `.desktop` file there into a key
 * map with readDesktopEntry, keeping the first file for each name across folders. It picks a match
 * by exact id, then loosely by name, and splits its Exec value with parseDesktopExec. That parser
 * first resolves string escapes, then handles quoting, and drops field codes from each argument.
 */
#include "platform/linux/DesktopApplications.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "platform/Files.h"
#include "platform/Text.h"

namespace mirovale {

namespace {

// The keys of the "[Desktop Entry]" group; localised keys ("Name[fr]") are left out.
std::map<std::string, std::string> readDesktopEntry(const std::string& path) {
  // A missing or unreadable file yields an empty map, which the caller rejects because its Type is
  // not "Application".
  std::map<std::string, std::string> values;
  auto text = readFile(path);
  if (!text) return values;
  bool inEntry = false;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines before any group header are also skipped, because `inEntry` starts false.
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    size_t equals = line.find('=');
    if (!inEntry || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key.find('[') != std::string::npos) continue;
    size_t valueStart = line.find_first_not_of(' ', equals + 1);
    // `emplace` keeps the first value of a repeated key.
    values.emplace(key, valueStart == std::string::npos ? "" : line.substr(valueStart));
  }
  return values;
}

// Resolves the escapes of a desktop entry's string value.
std::string unescapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char next = value[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // Unknown escapes keep both characters, so "\\q" stays two characters for the Exec quoting
      // rules to see.
      default: out += '\\'; out += next; break;
    }
  }
  return out;
}

// Drops the field codes of one argument; answers whether anything but field codes was there.
bool dropFieldCodes(std::string& argument) {
  std::string out;
  bool literal = false;
  for (size_t i = 0; i < argument.size(); ++i) {
    // A trailing lone '%' fails this test and is copied as a literal.
    if (argument[i] == '%' && i + 1 < argument.size()) {
      if (argument[i + 1] == '%') {
        out += '%';
        literal = true;
      }
      // "--file=%f" becomes "--file=" and is kept, while "%U" alone leaves nothing and the
      // argument is dropped.
      ++i;  // every other code stands for files, URLs, icons or names that are not given here
      continue;
    }
    out += argument[i];
    literal = true;
  }
  argument = std::move(out);
  return literal;
}

struct Candidate {
  std::string id;
  std::map<std::string, std::string> entry;
};

}  // namespace

std::vector<std::string> desktopApplicationFolders() {
  std::vector<std::string> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // XDG_DATA_HOME counts only when it is an absolute path; otherwise HOME/.local/share is used.
  if (dataHome && *dataHome == '/') folders.push_back(dataHome);
  else if (home && *home == '/') folders.push_back(std::string(home) + "/.local/share");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Using `<=` lets a trailing ':' or an empty piece end the loop cleanly. Empty and relative
  // pieces are skipped.
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    if (!dir.empty() && dir[0] == '/') folders.push_back(dir);
    start = colon + 1;
  }
  for (auto& folder : folders) folder = joinPath(folder, "applications");
  return folders;
}

std::optional<std::vector<std::string>> parseDesktopExec(std::string_view exec) {
  // Escapes are resolved before quoting, so "\\s" becomes a space that then separates arguments
  // unless it is inside quotes.
  std::string text = unescapeValue(exec);
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size() && std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos) {
        current += text[++i];
      } else {
        current += c;
      }
    } else if (c == ' ') {
      if (inArgument && dropFieldCodes(current)) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else if (c == '"') {
      quoted = true;
      inArgument = true;
    } else {
      current += c;
      inArgument = true;
    }
  }
  // An unclosed quote rejects the whole command.
  if (quoted) return std::nullopt;
  if (inArgument && dropFieldCodes(current)) arguments.push_back(current);
  return arguments;
}

std::optional<std::vector<std::string>> desktopApplicationCommand(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::vector<Candidate> candidates;
  std::set<std::string> seen;
  for (const auto& folder : desktopApplicationFolders()) {
    std::error_code error;
    std::vector<std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
      std::string file = item.path().filename().string();
      // The length test excludes a file named just ".desktop".
      if (file.size() > 8 && file.ends_with(".desktop")) files.push_back(file);
    }
    // Sorting makes the order of candidates within a folder the same on every run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::string id = file.substr(0, file.size() - 8);
      // The id is recorded before the checks below, so a hidden or non-application entry in an
      // earlier folder still masks one of the same name in a later folder.
      if (!seen.insert(id).second) continue;
      auto entry = readDesktopEntry(joinPath(folder, file));
      // `operator[]` adds missing keys as empty strings, so Exec is always present for `at` below.
      if (entry["Type"] != "Application" || entry["Hidden"] == "true" || entry["Exec"].empty()) continue;
      candidates.push_back({id, std::move(entry)});
    }
  }
  std::string lowerName = asciiLowerCase(name);
  auto matches = [&](const Candidate& c, int pass) {
    // Pass 0 is an exact, case-sensitive id match. Pass 1 compares, ignoring case, either the last
    // dotted part of the id or Name, so "calculator" matches the id "org.gnome.Calculator".
    if (pass == 0) return c.id == name;
    size_t dot = c.id.rfind('.');
    std::string last = dot == std::string::npos ? c.id : c.id.substr(dot + 1);
    auto named = c.entry.find("Name");
    return asciiLowerCase(last) == lowerName || (named != c.entry.end() && asciiLowerCase(named->second) == lowerName);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : candidates) {
      if (!matches(c, pass)) continue;
      auto command = parseDesktopExec(c.entry.at("Exec"));
      // A candidate whose Exec fails to parse or leaves no arguments is passed over in favour of
      // the next match.
      if (command && !command->empty()) return command;
    }
  }
  return std::nullopt;
}

}  // namespace mirovale
