#pragma once
// The keyboard language kept in the settings folder (the option "settings"): "kbSettings.xml",
// written here, and the main movie's "Settings.xml", only read. The language is the text of the
// first "xml" element of a document that also has a "langRef" element; the file written here is
// <bramtel><langRef><xml>LANGUAGE</xml></langRef></bramtel>.
//
// The language becomes part of the keyboard movie's start-up variables, so only a language code
// is ever stored or handed on: letters, digits, "-" and "_", at most 16 characters.

#include <optional>
#include <string>
#include <string_view>

namespace mirovale::keyboard {

inline constexpr const char* kKeyboardSettingsName = "kbSettings.xml";
inline constexpr const char* kMovieSettingsName = "Settings.xml";
inline constexpr const char* kDefaultLanguage = "en";
inline constexpr std::size_t kMaxLanguageLength = 16;
// Settings files past this size are not read: the two files hold a few lines each.
inline constexpr std::size_t kMaxSettingsBytes = 4u << 20;

bool isLanguageCode(std::string_view text);

// The language of the folder: "kbSettings.xml" when it exists, else "Settings.xml" when that
// exists. "en" without a folder, without either file, for a file that cannot be read or lacks
// the two elements, and (with W logged) for a stored text that is no language code.
std::string readLanguage(const std::optional<std::string>& folder);

// Stores the language (plain text) in the folder's "kbSettings.xml": an existing file keeps its
// own layout and only the first "xml" element's content is replaced (a "langRef" element within it
// is kept, after the language); a missing one is created.
// The file is written whole (temporary file, rename). False, with W logged, without a folder,
// for a text that is no language code, for an existing file that cannot be read or lacks the two
// elements (it is left untouched) and when the write fails.
bool storeLanguage(const std::optional<std::string>& folder, const std::string& language);

}  // namespace mirovale::keyboard
