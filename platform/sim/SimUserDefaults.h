#pragma once
// User defaults held in memory: tests set the languages and the domains, and read back what was
// written.

#include <map>

#include "platform/UserDefaults.h"

namespace mirovale {

class SimUserDefaults : public UserDefaults {
 public:
  std::vector<std::string> preferredLanguages() const override { return languages; }
  std::optional<PropertyListDictionary> persistentDomain(const std::string& domain) const override;
  bool setPersistentDomain(const std::string& domain, const PropertyListDictionary& dictionary,
                           std::string* error) override;

  std::vector<std::string> languages = {"en"};
  std::map<std::string, PropertyListDictionary> domains;
  int writes = 0;
  // Makes every write fail.
  bool failWrites = false;
};

}  // namespace mirovale
