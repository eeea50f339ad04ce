#pragma once
// The embedded movie view: the movie calls its delegate for each native function call; the
// native side invokes the movie's functions, sets its variables and loads it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace mirovale {

// A key pressed while the movie view has the keyboard focus.
struct KeyEvent {
  std::uint16_t keyCode = 0;  // the virtual key code (36 Return, 49 Space, 51 Delete)
  std::string characters;     // what the key types, UTF-8
};

class MovieView;

class MovieViewDelegate {
 public:
  virtual ~MovieViewDelegate() = default;
  // One call per movie call, on the main thread; answered with a text. The arguments are the
  // delegate's: a copied text of megabytes can be let go as soon as it has been read.
  virtual std::string flashView(MovieView& view, const std::string& functionName,
                                std::vector<std::string> arguments) = 0;
  // One question per URL the movie wants to load.
  virtual bool netscapeView(MovieView& view, const std::string& request, int target) = 0;
};

class MovieView {
 public:
  virtual ~MovieView() = default;

  virtual void setDelegate(MovieViewDelegate* delegate) = 0;
  // Calls a movie function with one text argument; answers the movie's answer.
  virtual std::string invokeFunction(const std::string& name, const std::string& argument) = 0;
  virtual void setVariable(const std::string& name, const std::string& value) = 0;

  virtual void setScaleMode(int mode) = 0;
  virtual void setFrame(const Rect& frame) = 0;
  virtual void setTransparent(bool transparent) = 0;
  virtual void setStartupVariables(const std::string& variables) = 0;
  virtual void stop() = 0;
  // Answers whether the view took the movie.
  virtual bool loadMovie(const std::string& data, const std::string& movieUrl, const std::string& baseUrl) = 0;
  virtual void redisplay() = 0;
};

}  // namespace mirovale
