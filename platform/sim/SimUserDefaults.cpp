#include "platform/sim/SimUserDefaults.h"

#include "platform/Files.h"

namespace mirovale {

std::optional<PropertyListDictionary> SimUserDefaults::persistentDomain(const std::string& domain) const {
  auto found = domains.find(domain);
  if (found == domains.end()) return std::nullopt;
  return found->second;
}

bool SimUserDefaults::setPersistentDomain(const std::string& domain, const PropertyListDictionary& dictionary,
                                          std::string* error) {
  // A domain is one name, as where each is a file of its own.
  if (!isSingleName(domain)) {
    if (error) *error = "not a domain name";
    return false;
  }
  if (failWrites) {
    if (error) *error = "disk full";
    return false;
  }
  ++writes;
  domains[domain] = dictionary;
  return true;
}

}  // namespace mirovale
