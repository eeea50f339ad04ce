/*
 * Builds a Platform and has simulateAll fill its services with their simulations, passing the
 * shared notification bus along. The Simulations accessors each look up the platform's service
 * member at call time and downcast it to its simulation type with a checked cast. The sim member
 * holds a reference to this same platform, so tests reach every simulation through it.
 */
#include "support/SimPlatform.h"

#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimApplicationScripting.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimChildProcessLauncher.h"
#include "platform/sim/SimDisplayLinks.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimFilePanels.h"
#include "platform/sim/SimFrontApplication.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimOpenGL.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimRunLoop.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSoftwareUpdater.h"
#include "platform/sim/SimSystemVersion.h"
#include "platform/sim/SimUserDefaults.h"
#include "platform/sim/SimWindowListImage.h"
#include "platform/sim/SimWorkspace.h"

namespace mirovale::test {

namespace {

// Checked: a service a test replaced is no longer the simulation.
template <typename Simulation, typename Service>
Simulation& as(const std::unique_ptr<Service>& service) {
  // A dynamic_cast to a reference throws std::bad_cast on a mismatch instead of yielding null,
  // which is how a replaced service shows up.
  return dynamic_cast<Simulation&>(*service);
}

}  // namespace

// Platform takes the bundle first, so the services exist before simulateAll replaces them.
SimPlatform::SimPlatform(MainBundle bundle, std::shared_ptr<SimNotificationBus> bus) : Platform(std::move(bundle)) {
  simulateAll(std::move(bus));
}

using S = SimPlatform::Simulations;

// Although sim and its accessors are const, they return mutable simulations: const only fixes
// which platform is referred to. Each call reads the member anew, so a later replacement is
// noticed.
SimRunLoop& S::runLoop() const { return as<SimRunLoop>(platform_.runLoop); }
SimSystemVersion& S::systemVersion() const { return as<SimSystemVersion>(platform_.systemVersion); }
SimScreens& S::screens() const { return as<SimScreens>(platform_.screens); }
SimDistributedNotificationCenter& S::distributedNotifications() const {
  return as<SimDistributedNotificationCenter>(platform_.distributedNotifications);
}
SimFrontApplication& S::frontApplication() const { return as<SimFrontApplication>(platform_.frontApplication); }
SimApplication& S::application() const { return as<SimApplication>(platform_.application); }
SimWorkspace& S::workspace() const { return as<SimWorkspace>(platform_.workspace); }
SimAlerts& S::alerts() const { return as<SimAlerts>(platform_.alerts); }
SimUserDefaults& S::userDefaults() const { return as<SimUserDefaults>(platform_.userDefaults); }
SimSoftwareUpdater& S::softwareUpdater() const { return as<SimSoftwareUpdater>(platform_.softwareUpdater); }
SimPasteboard& S::pasteboard() const { return as<SimPasteboard>(platform_.pasteboard); }
SimFilePanels& S::filePanels() const { return as<SimFilePanels>(platform_.filePanels); }
SimKeyboardLayout& S::keyboardLayout() const { return as<SimKeyboardLayout>(platform_.keyboardLayout); }
SimKeyPoster& S::keyPoster() const { return as<SimKeyPoster>(platform_.keyPoster); }
// Accessor names follow the platform's member names, not the simulation types: childProcesses
// gives a SimChildProcessLauncher.
SimChildProcessLauncher& S::childProcesses() const { return as<SimChildProcessLauncher>(platform_.childProcesses); }
SimWindowListImage& S::windowListImage() const { return as<SimWindowListImage>(platform_.windowListImage); }
SimOpenGL& S::openGL() const { return as<SimOpenGL>(platform_.openGL); }
SimDisplayLinks& S::displayLinks() const { return as<SimDisplayLinks>(platform_.displayLinks); }
SimAudioInput& S::audioInput() const { return as<SimAudioInput>(platform_.audioInput); }
// The cast checks the exact simulation type, so a subclass of it also passes.
SimApplicationScripting& S::scripting() const { return as<SimApplicationScripting>(platform_.scripting); }

}  // namespace mirovale::test
