#pragma once
// The panel set-up that both programs run once their interface file is connected, up to where
// they part: the plug-in check, the movie view's scale mode, the panel and the view fitted to the
// main screen, the program's delegate on the view and the view made transparent. What follows
// (handing the view on, its start-up variables, the movie load) differs in content and order, so
// each program does it itself once this answers `started`.
//
// Main thread only.

#include <memory>
#include <string>

#include "platform/Geometry.h"

namespace mirovale {

class Alerts;
class Application;
class MovieView;
class MovieViewDelegate;
class Screens;
class TransparentWindow;

struct MoviePanel {
  Alerts& alerts;
  Application& application;
  Screens& screens;
  // The plug-in the movie views host.
  const std::string& pluginPath;
  // Connected by the interface file; nothing where it connected none.
  TransparentWindow* window;
  MovieView* view;
  // The program's object that the movie calls.
  MovieViewDelegate* delegate;
};

enum class MoviePanelStart {
  // The plug-in is missing or too old: the alert has been shown and the application asked to
  // terminate.
  pluginMissing,
  // No movie view connected (logged).
  noView,
  started,
};

// `frame`, when given, receives the main screen's frame that the panel and the view were given.
MoviePanelStart startMoviePanel(const MoviePanel& panel, Rect* frame = nullptr);

}  // namespace mirovale
