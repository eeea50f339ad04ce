/*
 * Finds the language code of an XKB group name by walking a fixed table of English language names
 * in order. The first name that begins the group as a whole word wins.
 */
#include "platform/linux/LayoutLanguage.h"

#include <array>
#include <utility>

namespace mirovale {

namespace {

// Each pair is an English language name and its code. "Norwegian" gives "nb".
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kLanguages{{
    {"English", "en"},   {"German", "de"},     {"French", "fr"},     {"Spanish", "es"},    {"Italian", "it"},
    {"Portuguese", "pt"}, {"Dutch", "nl"},     {"Arabic", "ar"},     {"Hebrew", "he"},     {"Russian", "ru"},
    {"Polish", "pl"},    {"Swedish", "sv"},    {"Norwegian", "nb"},  {"Danish", "da"},     {"Finnish", "fi"},
    {"Turkish", "tr"},   {"Greek", "el"},      {"Czech", "cs"},      {"Slovak", "sk"},     {"Hungarian", "hu"},
    {"Romanian", "ro"},  {"Ukrainian", "uk"},  {"Japanese", "ja"},   {"Korean", "ko"},     {"Chinese", "zh"},
    {"Persian", "fa"},   {"Hindi", "hi"},      {"Thai", "th"},       {"Vietnamese", "vi"}, {"Catalan", "ca"},
    {"Croatian", "hr"},  {"Serbian", "sr"},    {"Slovenian", "sl"},  {"Bulgarian", "bg"},  {"Estonian", "et"},
    {"Latvian", "lv"},   {"Lithuanian", "lt"}, {"Icelandic", "is"},  {"Irish", "ga"},      {"Welsh", "cy"},
    {"Indonesian", "id"}, {"Malay", "ms"},     {"Urdu", "ur"},       {"Bosnian", "bs"},
}};

}  // namespace

std::optional<std::string> languageCodeForGroupName(std::string_view groupName) {
  for (const auto& [language, code] : kLanguages) {
    // A group name shorter than the language yields a shorter substr, which never matches.
    if (groupName.substr(0, language.size()) != language) continue;
    // The language must be a whole word: "Englishman" is not English.
    if (groupName.size() == language.size() || groupName[language.size()] == ' ' ||
        groupName[language.size()] == ',')
      return std::string(code);
  }
  return std::nullopt;
}

}  // namespace mirovale
