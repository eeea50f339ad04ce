/*
 * Adds a second path for typed keys under right-to-left languages; the view's own handling always
 * runs afterwards.
 */
#include "app/MyFlashView.h"

#include <algorithm>
#include <cctype>

#include "app/Controller.h"

namespace mirovale {

bool MyFlashView::isRightToLeftLanguage(const std::optional<std::string>& languageCode) {
  if (!languageCode) return false;
  // The part before the first '-' or '_' is lower-cased: "HE-il" gives "he", "ar_SA" gives "ar",
  // and "fr" stays "fr".
  std::string language = languageCode->substr(0, languageCode->find_first_of("-_"));
  std::transform(language.begin(), language.end(), language.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "iw" is the older code for Hebrew, still written by some locale settings.
  return language == "ar" || language == "he" || language == "iw";
}

void MyFlashView::keyDown(const KeyEvent* event) {
  if (!event) return;
  // Without a connected controller, keys go to the view alone.
  if (_controller && isRightToLeftLanguage(_controller->languageCode())) {
    bool keptByView = event->keyCode == kReturnKey || event->keyCode == kSpaceKey || event->keyCode == kDeleteKey;
    if (!keptByView) _controller->passKeyToFlash(event->characters);
  }
  LineMovieView::keyDown(event);
}

}  // namespace mirovale
