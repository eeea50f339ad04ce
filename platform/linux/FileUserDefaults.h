#pragma once
// The user's defaults on this system: the preferred languages come from the locale settings
// (LANGUAGE, then the messages locale of LC_ALL, LC_MESSAGES or LANG), and each preference
// domain is a property list file "<domain>.plist" in the preferences folder, replaced whole on
// every write.

#include <functional>
#include <string>
#include <vector>

#include "platform/UserDefaults.h"

namespace mirovale {

class FileUserDefaults : public UserDefaults {
 public:
  explicit FileUserDefaults(std::string folder) : folder_(std::move(folder)) {}

  std::vector<std::string> preferredLanguages() const override;
  std::optional<PropertyListDictionary> persistentDomain(const std::string& domain) const override;
  bool setPersistentDomain(const std::string& domain, const PropertyListDictionary& dictionary,
                           std::string* error) override;

  // The languages that these locale variables name, most preferred first, as "he-IL". As the C
  // library does, LANGUAGE counts only while the messages locale is not "C" or "POSIX".
  using Environment = std::function<const char*(const char* name)>;
  static std::vector<std::string> languagesFromLocale(const Environment& environment);
  // One locale name ("he_IL.UTF-8", "sr_RS@latin") as a language code ("he-IL", "sr-RS");
  // empty for "C", "POSIX" and names that hold no language.
  static std::string languageCode(const std::string& localeName);

 private:
  std::string pathFor(const std::string& domain) const;
  std::string folder_;
};

}  // namespace mirovale
