#pragma once
// A screen of known content for the capture tests, on either screen source: a window of known
// colours at a known place, on a private Xvfb display or painted onto the synthetic screen.

#include <array>
#include <ostream>
#include <cstdint>
#include <memory>
#include <string>

#include "helper/capture/Lion.h"
#include "platform/image/BitmapImage.h"
#include "platform/sim/SimOpenGL.h"
#include "platform/sim/SimWindowListImage.h"
#include "support/SimPlatform.h"
#include "support/TestWindow.h"
#include "support/Xvfb.h"

namespace mirovale::test {

using Rgba = std::array<std::uint8_t, 4>;

enum class ScreenSource { Synthetic, Xvfb };

inline const char* sourceName(ScreenSource s) { return s == ScreenSource::Xvfb ? "Xvfb" : "Synthetic"; }
// The source's name, also where a test listing prints the parameter.
inline void PrintTo(ScreenSource s, std::ostream* out) { *out << sourceName(s); }

class KnownScreen {
 public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;
  // The window: its top half red, its bottom half blue, a green block at its top-left corner.
  static constexpr PixelRect kWindow{100, 60, 200, 120};
  static constexpr PixelRect kGreen{0, 0, 20, 10};
  static constexpr Rgba kRed{255, 0, 0, 255};
  static constexpr Rgba kBlue{0, 0, 255, 255};
  static constexpr Rgba kGreenColour{0, 255, 0, 255};
  // The colour at a point of the window, window coordinates.
  static Rgba windowPixel(int x, int y);

  explicit KnownScreen(ScreenSource source);
  // Empty when the screen is there; else why not.
  const std::string& skipReason() const { return skipReason_; }
  Platform& platform() { return *platform_; }
  // The Xvfb display's name; empty for the synthetic source.
  std::string display() const { return server_ ? server_->display() : std::string(); }
  SimOpenGL& openGL() { return platform_->sim.openGL(); }
  // Only for the synthetic source.
  SimWindowListImage* synthetic() { return synthetic_; }

 private:
  // The server outlives every connection to it.
  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<SimPlatform> platform_;
  std::unique_ptr<TestWindow> window_;
  SimWindowListImage* synthetic_ = nullptr;
  std::string skipReason_;
};

// Sets gIsLion for a scope.
class LionScope {
 public:
  explicit LionScope(bool lion) : saved_(gIsLion) { gIsLion = lion; }
  ~LionScope() { gIsLion = saved_; }

 private:
  bool saved_;
};

inline Rgba pixelAt(const BitmapImage& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Whether two colours differ by at most `tolerance` in every sample.
bool near(const Rgba& a, const Rgba& b, int tolerance);

}  // namespace mirovale::test
