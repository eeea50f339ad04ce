#pragma once
// The screens of the X display named by DISPLAY: one screen, the size of the root window.

#include <memory>
#include <string>

#include "platform/Screens.h"
#include "platform/linux/X11Connection.h"

namespace mirovale {

class X11Screens : public Screens {
 public:
  // Nothing, with the reason, when no display can be opened.
  static std::unique_ptr<X11Screens> create(std::string* reason);
  std::vector<Rect> screenFrames() const override;

 private:
  explicit X11Screens(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace mirovale
