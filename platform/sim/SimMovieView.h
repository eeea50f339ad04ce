#pragma once
// A movie view that records what the native side does to it; tests play the movie by calling
// `call`, which goes to the delegate as the movie's own calls do.

#include <optional>

#include "platform/MovieView.h"

namespace mirovale {

class SimMovieView : public MovieView {
 public:
  struct Invocation {
    std::string function;
    std::string argument;
  };
  // One movie event sent to "BramtelData", read back from its text.
  struct Event {
    std::string name;
    std::string element;
    std::string value;  // decoded, as the movie reads it
    bool operator==(const Event&) const = default;
  };

  void setDelegate(MovieViewDelegate* delegate) override { delegate_ = delegate; }
  std::string invokeFunction(const std::string& name, const std::string& argument) override;
  void setVariable(const std::string& name, const std::string& value) override;
  void setScaleMode(int mode) override { scaleMode = mode; }
  void setFrame(const Rect& f) override { frame = f; }
  void setTransparent(bool t) override { transparent = t; }
  void setStartupVariables(const std::string& v) override { startupVariables = v; }
  void stop() override { ++stops; }
  bool loadMovie(const std::string& data, const std::string& movieUrl, const std::string& baseUrl) override;
  void redisplay() override { ++redisplays; }

  // The movie calls a native function.
  std::string call(const std::string& function, const std::vector<std::string>& arguments);

  // The callbacks so far ("BramtelData" unless another callback is named), read as events; and
  // clears them.
  std::vector<Event> events(const std::string& callback = "BramtelData") const;
  std::vector<Event> takeEvents(const std::string& callback = "BramtelData");

  std::vector<Invocation> invocations;
  std::vector<std::pair<std::string, std::string>> variables;
  std::optional<int> scaleMode;
  std::optional<Rect> frame;
  std::optional<bool> transparent;
  std::optional<std::string> startupVariables;
  std::optional<std::string> loadedMovieUrl;
  // Makes loadMovie refuse the movie.
  bool refuseMovie = false;
  int stops = 0;
  int redisplays = 0;

 private:
  MovieViewDelegate* delegate_ = nullptr;
};

}  // namespace mirovale
