#pragma once
// How a platform service's backing is chosen at start: the real backing unless the simulation is
// asked for (MIROVALE_PLATFORM=sim for every service, MIROVALE_SIMULATE for the services it
// names) or the real one cannot reach what it needs. Each choice is logged at I with its reason.

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Log.h"

namespace mirovale {

// Whether MIROVALE_PLATFORM asks for the simulations.
inline bool simulationForcedByEnvironment() {
  const char* value = std::getenv("MIROVALE_PLATFORM");
  return value && std::string(value) == "sim";
}

// Whether MIROVALE_SIMULATE, a comma-separated list of service names ("alerts,file panels"),
// asks for this service's simulation: scripts can then answer its dialogs themselves.
inline bool simulationAsked(const char* service) {
  const char* list = std::getenv("MIROVALE_SIMULATE");
  if (!list) return false;
  std::string names = std::string(",") + list + ",";
  return names.find(std::string(",") + service + ",") != std::string::npos;
}

// Tries the real backing; on a refusal takes the simulation and says why.
template <typename Service, typename Real, typename Sim>
std::unique_ptr<Service> chooseService(const char* service, bool forced, Real real, Sim sim) {
  std::string reason = "MIROVALE_PLATFORM=sim";
  if (!forced && simulationAsked(service)) {
    reason = "MIROVALE_SIMULATE";
    forced = true;
  }
  if (!forced) {
    if (auto backing = real(&reason)) {
      LOG_I("%s = real", service);
      return backing;
    }
  }
  LOG_I("%s = sim (%s)", service, reason.c_str());
  return sim();
}

}  // namespace mirovale
