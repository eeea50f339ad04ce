/*
 * Turns locale names into language codes, and keeps each preference domain as one property list
 * file under folder_. Both domain methods refuse a name that isSingleName rejects before any path
 * is built.
 */
#include "platform/linux/FileUserDefaults.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

namespace {

// True only for a non-empty run of ASCII letters and digits, so the empty subtag in "en--US"
// fails.
bool isLetters(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

std::string FileUserDefaults::languageCode(const std::string& localeName) {
  // Cutting at the first '.' or '@' turns "sr_RS@latin" into "sr_RS", then "sr-RS".
  std::string name = localeName.substr(0, localeName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "";
  std::replace(name.begin(), name.end(), '_', '-');
  // Language and region subtags are letters and digits only.
  size_t start = 0;
  // After a trailing '-', start equals size() and the loop runs once more, so "en-" checks an
  // empty last subtag and returns empty.
  while (start <= name.size()) {
    size_t end = std::min(name.find('-', start), name.size());
    if (!isLetters(name.substr(start, end - start))) return "";
    start = end + 1;
  }
  return name;
}

std::vector<std::string> FileUserDefaults::languagesFromLocale(const Environment& environment) {
  auto value = [&](const char* name) -> std::string {
    const char* text = environment(name);
    return text ? text : "";
  };
  std::string messages;
  // A variable that is set but empty falls through to the next one.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    messages = value(name);
    if (!messages.empty()) break;
  }
  std::string messagesLanguage = languageCode(messages);
  // An unset, "C" or "POSIX" messages locale empties the list, whatever LANGUAGE says.
  if (messagesLanguage.empty()) return {};

  std::vector<std::string> languages;
  auto add = [&](const std::string& code) {
    if (!code.empty() && std::find(languages.begin(), languages.end(), code) == languages.end()) {
      languages.push_back(code);
    }
  };
  std::string list = value("LANGUAGE");
  size_t start = 0;
  // Entries that give no code are skipped and repeats are kept once, so LANGUAGE "de:fr:de" with
  // LANG=fr_FR gives de, fr.
  while (start < list.size()) {
    size_t end = std::min(list.find(':', start), list.size());
    add(languageCode(list.substr(start, end - start)));
    start = end + 1;
  }
  add(messagesLanguage);
  return languages;
}

std::vector<std::string> FileUserDefaults::preferredLanguages() const {
  return languagesFromLocale([](const char* name) { return std::getenv(name); });
}

std::string FileUserDefaults::pathFor(const std::string& domain) const {
  return joinPath(folder_, domain + ".plist");
}

std::optional<PropertyListDictionary> FileUserDefaults::persistentDomain(const std::string& domain) const {
  if (!isSingleName(domain)) return std::nullopt;
  std::string path = pathFor(domain);
  if (!pathExists(path)) return std::nullopt;
  std::string error;
  auto dictionary = readPropertyListDictionary(path, &error);
  // A file that cannot be read is logged and returned as nothing, the same result a missing file
  // gives.
  if (!dictionary) LOG_W("Unreadable preferences %s: %s", path.c_str(), error.c_str());
  return dictionary;
}

bool FileUserDefaults::setPersistentDomain(const std::string& domain, const PropertyListDictionary& dictionary,
                                           std::string* error) {
  if (!isSingleName(domain)) {
    if (error) *error = "not a domain name";
    return false;
  }
  return writeFileAtomically(pathFor(domain), writePropertyList(dictionary), error);
}

}  // namespace mirovale
