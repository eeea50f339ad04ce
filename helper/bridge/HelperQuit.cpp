// The dispatcher's life-cycle commands: quit, and the program's end whatever asked for it.

#include "helper/bridge/Helper.h"
#include "platform/Application.h"
#include "platform/Platform.h"

namespace mirovale {

bool Helper::quit() {
  terminating_ = true;
  for (const auto& area : areas_) area->quitting();
  platform_.application->terminate();
  return true;
}

void Helper::prepareToQuit() {
  terminating_ = true;
  for (const auto& area : areas_) area->programEnding();
}

}  // namespace mirovale
