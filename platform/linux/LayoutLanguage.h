#pragma once
// The language code of an XKB group from its name: group names begin with the language in
// English ("German", "French (Canada)", "English (US)").

#include <optional>
#include <string>
#include <string_view>

namespace mirovale {

// The two-letter code of the language the name begins with ("de" for "German (Switzerland)");
// nothing for a name that begins with no known language.
std::optional<std::string> languageCodeForGroupName(std::string_view groupName);

}  // namespace mirovale
