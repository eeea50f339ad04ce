#include "platform/sim/SimApplication.h"

namespace mirovale {

void SimApplication::terminate() {
  ++terminateRequests;
  BasicApplication::terminate();
}

void SimApplication::activate(bool ignoringOtherApps) {
  ++activations;
  BasicApplication::activate(ignoringOtherApps);
}

}  // namespace mirovale
