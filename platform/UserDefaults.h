#pragma once
// The user's defaults: the preferred languages, and preference domains of other applications,
// each a dictionary stored on its own.

#include <optional>
#include <string>
#include <vector>

#include "platform/PropertyList.h"

namespace mirovale {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // The user's languages, most preferred first, written like "en-GB"; empty when none is set.
  virtual std::vector<std::string> preferredLanguages() const = 0;
  // A domain's stored dictionary; nothing when the domain does not exist or cannot be read.
  virtual std::optional<PropertyListDictionary> persistentDomain(const std::string& domain) const = 0;
  // Stores the whole dictionary as the domain's, completely or not at all; *error says why not.
  virtual bool setPersistentDomain(const std::string& domain, const PropertyListDictionary& dictionary,
                                   std::string* error) = 0;
};

}  // namespace mirovale
