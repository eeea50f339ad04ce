#pragma once
// The application without a panel window of its own: the shared state and notifications, with
// the requests to terminate and to activate counted for tests.

#include "platform/BasicApplication.h"

namespace mirovale {

class SimApplication : public BasicApplication {
 public:
  using BasicApplication::BasicApplication;

  void terminate() override;
  void activate(bool ignoringOtherApps) override;

  int terminateRequests = 0;
  int activations = 0;
};

}  // namespace mirovale
