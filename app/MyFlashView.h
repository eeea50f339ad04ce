#pragma once
// The main movie view. While the user's first language is written right to left (Arabic,
// Hebrew), the characters of each key pressed in the panel also go to the dispatcher as a key
// request, so that the movie receives them as it receives keys typed elsewhere; Return, Space and
// Delete are left to the movie view alone.

#include <optional>
#include <string>

#include "helper/movie/LineMovieView.h"

namespace mirovale {

class Controller;

class MyFlashView : public LineMovieView {
 public:
  using LineMovieView::LineMovieView;

  // Virtual key codes the movie view keeps to itself.
  static constexpr std::uint16_t kReturnKey = 36;
  static constexpr std::uint16_t kSpaceKey = 49;
  static constexpr std::uint16_t kDeleteKey = 51;

  void keyDown(const KeyEvent* event) override;

  // Whether a language code ("he", "he-IL", "ar_SA", "iw") names Arabic or Hebrew.
  static bool isRightToLeftLanguage(const std::optional<std::string>& languageCode);

  // Connected by the main interface; not owned.
  Controller* _controller = nullptr;
};

}  // namespace mirovale
