/*
 * Runs the shared panel set-up in a fixed order and stops at the first failure, so the view is
 * touched only after the plug-in passes.
 */
#include "app/MoviePanelStart.h"

#include "app/PluginChecker.h"
#include "app/TransparentWindow.h"
#include "platform/Log.h"
#include "platform/MovieView.h"
#include "platform/Screens.h"

namespace mirovale {

namespace {

constexpr const char* kMinimumPluginVersion = "10.1";
constexpr const char* kPluginVersionKey = "CFBundleShortVersionString";
// The movie view's own numbering; the line view only reports it.
constexpr int kScaleMode = 2;

}  // namespace

MoviePanelStart startMoviePanel(const MoviePanel& panel, Rect* frame) {
  if (!PluginChecker::checkForPlugin(panel.alerts, panel.application, panel.pluginPath, kMinimumPluginVersion,
                                     kPluginVersionKey)) {
    return MoviePanelStart::pluginMissing;
  }
  if (!panel.view) {
    LOG_E("No movie view connected");
    return MoviePanelStart::noView;
  }
  panel.view->setScaleMode(kScaleMode);
  Rect screen = panel.screens.mainScreenFrame();
  // A panel absent from the interface file is skipped while the view is still sized; the true flag
  // counts one display on the window.
  if (panel.window) panel.window->setFrame(screen, true);
  panel.view->setFrame(screen);
  panel.view->setDelegate(panel.delegate);
  panel.view->setTransparent(true);
  // Filled only on success.
  if (frame) *frame = screen;
  return MoviePanelStart::started;
}

}  // namespace mirovale
