#include "platform/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/ApplicationScripting.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/linux/ConfiguredSystemVersion.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/NoApplicationScripting.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/SessionBusNotificationCenter.h"
#include "platform/linux/SpawnChildProcessLauncher.h"
#include "platform/linux/SpawnWorkspace.h"
#include "platform/linux/SystemRunLoop.h"
#include "platform/linux/ThreadDisplayLinks.h"
#include "platform/linux/X11Application.h"
#include "platform/linux/X11FrontApplication.h"
#include "platform/linux/X11KeyboardApplication.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/X11Screens.h"
#include "platform/linux/X11WindowListImage.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/linux/ZenityAlerts.h"
#include "platform/linux/ZenityFilePanels.h"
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

namespace mirovale {

// What the simulations of one platform are made for.
struct SimulationUse {
  // The bus that joins other simulated programs; null gives the platform a bus of its own.
  std::shared_ptr<SimNotificationBus> bus;
  // Whether a test scripts the simulations (it delivers sound by hand), rather than a running
  // program standing on them where nobody does.
  bool scripted = false;
};
using Use = const SimulationUse&;

// One service: its name (in the log and in MIROVALE_SIMULATE), and how its real backing and its
// simulation are put in place. Both may use the services of the rows above.
struct ServiceRow {
  const char* name;
  // False, with the reason, where the real backing cannot reach what it needs.
  std::function<bool(Platform&, std::string* reason)> real;
  std::function<void(Platform&, Use)> simulation;
};

namespace {

// A row from the platform's field for the service and its two factories, each answering the
// backing: real(Platform&, std::string* reason), null with the reason where it cannot be made;
// simulation(Platform&, Use).
template <typename Service, typename Real, typename Simulation>
ServiceRow row(const char* name, std::unique_ptr<Service> Platform::*field, Real real, Simulation simulation) {
  return {name,
          [field, real](Platform& p, std::string* reason) {
            p.*field = real(p, reason);
            return p.*field != nullptr;
          },
          [field, simulation](Platform& p, Use use) { p.*field = simulation(p, use); }};
}

// The real factory of a service that has no real backing here, saying why.
auto noRealBacking(const char* why) {
  return [why](Platform&, std::string* reason) {
    *reason = why;
    return nullptr;
  };
}

// The fixtures of simulated applications that a running program scripts, when some are named.
std::optional<std::string> scriptingWorldFile() {
  const char* path = std::getenv("MIROVALE_SCRIPTING_WORLD");
  if (!path || !*path) return std::nullopt;
  return std::string(path);
}

// The services in the order they are made: each row may use those above it. A new service is a
// field in Platform and a row here.
std::vector<ServiceRow> serviceTable() {
  return {
      // The system's clocks, or a virtual clock that moves straight to the next timer.
      row("run loop", &Platform::runLoop,
          [](Platform&, std::string*) { return std::make_unique<SystemRunLoop>(); },
          [](Platform&, Use) { return std::make_unique<SimRunLoop>(); }),
      // One in-process centre on the chosen loop serves both.
      row("local notifications", &Platform::notifications,
          [](Platform& p, std::string*) { return std::make_unique<NotificationCenter>(*p.runLoop); },
          [](Platform& p, Use) { return std::make_unique<NotificationCenter>(*p.runLoop); }),
      row("system version", &Platform::systemVersion,
          [](Platform&, std::string*) { return std::make_unique<ConfiguredSystemVersion>(); },
          [](Platform&, Use) { return std::make_unique<SimSystemVersion>(); }),
      row("screens", &Platform::screens,
          [](Platform&, std::string* why) { return X11Screens::create(why); },
          [](Platform&, Use) { return std::make_unique<SimScreens>(); }),
      row("distributed notifications", &Platform::distributedNotifications,
          [](Platform& p, std::string* why) -> std::unique_ptr<DistributedNotificationCenter> {
            const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            if (!address || !*address) {
              *why = "no DBUS_SESSION_BUS_ADDRESS";
              return nullptr;
            }
            return SessionBusNotificationCenter::create(*p.runLoop, address, why);
          },
          [](Platform& p, Use use) {
            return std::make_unique<SimDistributedNotificationCenter>(
                *p.runLoop, use.bus ? use.bus : std::make_shared<SimNotificationBus>());
          }),
      row("front application", &Platform::frontApplication,
          [](Platform& p, std::string* why) { return X11FrontApplication::create(*p.runLoop, why); },
          [](Platform& p, Use) { return std::make_unique<SimFrontApplication>(*p.runLoop); }),
      // Where a display is reachable, a window of its own stands for the movie panel.
      row("application", &Platform::application,
          [](Platform& p, std::string* why) { return X11Application::create(*p.notifications, why); },
          [](Platform& p, Use) { return std::make_unique<SimApplication>(*p.notifications); }),
      row("workspace", &Platform::workspace,
          [](Platform&, std::string*) { return std::make_unique<SpawnWorkspace>(); },
          [](Platform&, Use) { return std::make_unique<SimWorkspace>(); }),
      row("alerts", &Platform::alerts,
          [](Platform&, std::string* why) { return ZenityAlerts::create(why); },
          [](Platform&, Use) { return std::make_unique<SimAlerts>(); }),
      // Files in the user's preferences folder, and the locale's languages; the simulation keeps
      // them in memory, so a simulated program never reads or writes the user's own.
      row("user defaults", &Platform::userDefaults,
          [](Platform&, std::string*) { return std::make_unique<FileUserDefaults>(preferencesFolder()); },
          [](Platform&, Use) { return std::make_unique<SimUserDefaults>(); }),
      row("software updater", &Platform::softwareUpdater, noRealBacking("no update feed"),
          [](Platform&, Use) { return std::make_unique<SimSoftwareUpdater>(); }),
      // The X CLIPBOARD selection, shared with every program on the display; the simulation keeps
      // the pasteboard in memory.
      row("pasteboard", &Platform::pasteboard,
          [](Platform&, std::string* why) { return X11Pasteboard::create(why); },
          [](Platform&, Use) { return std::make_unique<SimPasteboard>(); }),
      row("file panels", &Platform::filePanels,
          [](Platform&, std::string* why) { return ZenityFilePanels::create(why); },
          [](Platform&, Use) { return std::make_unique<SimFilePanels>(); }),
      row("keyboard layout", &Platform::keyboardLayout,
          [](Platform&, std::string* why) { return XkbKeyboardLayout::create(why); },
          [](Platform&, Use) { return std::make_unique<SimKeyboardLayout>(); }),
      row("key posting", &Platform::keyPoster,
          [](Platform&, std::string* why) { return XTestKeyPoster::create(why); },
          [](Platform&, Use) { return std::make_unique<SimKeyPoster>(); }),
      row("child processes", &Platform::childProcesses,
          [](Platform&, std::string*) { return std::make_unique<SpawnChildProcessLauncher>(); },
          [](Platform&, Use) { return std::make_unique<SimChildProcessLauncher>(); }),
      // The synthetic screen takes the size of the main screen.
      row("window-list image", &Platform::windowListImage,
          [](Platform&, std::string* why) { return X11WindowListImage::create(why); },
          [](Platform& p, Use) {
            Rect main = p.screens->mainScreenFrame();
            return std::make_unique<SimWindowListImage>(static_cast<int>(main.width), static_cast<int>(main.height));
          }),
      // No graphics hardware is needed: the read-back runs over plain buffers showing the
      // window-list image, the X display's where that is real.
      row("opengl", &Platform::openGL, noRealBacking("read-back over plain buffers"),
          [](Platform& p, Use) { return std::make_unique<SimOpenGL>(*p.windowListImage); }),
      // A thread paces recordings at the display's rate, whatever the display; the simulation
      // is ticked by hand.
      row("display links", &Platform::displayLinks,
          [](Platform&, std::string*) { return std::make_unique<ThreadDisplayLinks>(); },
          [](Platform&, Use) { return std::make_unique<SimDisplayLinks>(); }),
      // PulseAudio wherever it is the sound system, reached at each recording's start, so a
      // server that is slow or not yet up when the program starts does not cost the session its
      // recorder. Elsewhere there is no microphone, as on a machine without one: no recorder.
      // Only a test delivers the simulated tone.
      row("audio input", &Platform::audioInput,
          [](Platform&, std::string* why) { return PulseAudioInput::create(why); },
          [](Platform&, Use use) {
            return use.scripted ? std::make_unique<SimAudioInput>() : SimAudioInput::noDevice();
          }),
      // No document application exists here. A running program given a world of simulated ones
      // (MIROVALE_SCRIPTING_WORLD) scripts those; a test sets up its own world.
      row("scripting", &Platform::scripting,
          [](Platform&, std::string* why) -> std::unique_ptr<ApplicationScripting> {
            if (scriptingWorldFile()) {
              *why = "MIROVALE_SCRIPTING_WORLD";
              return nullptr;
            }
            return std::make_unique<NoApplicationScripting>();
          },
          [](Platform& p, Use use) {
            auto scripting = std::make_unique<SimApplicationScripting>();
            // A paste reads the platform's pasteboard, whichever it holds then.
            scripting->pasteboard = [&p](const std::string& type) { return p.pasteboard->dataForType(type); };
            std::string error;
            auto world = scriptingWorldFile();
            // One fixture, or several separated by ":" (Pages and Word in one world).
            for (std::size_t start = 0; !use.scripted && world && start <= world->size();) {
              std::size_t end = std::min(world->find(':', start), world->size());
              std::string fixture = world->substr(start, end - start);
              start = end + 1;
              if (!fixture.empty() && !scripting->load(fixture, &error)) {
                LOG_E("No simulated applications: %s", error.c_str());
              }
            }
            return scripting;
          }),
  };
}

// The keyboard program's rows: the services it uses, in the table's order, with its own panel as
// the application's real backing (the simulation stays the shared one).
std::vector<ServiceRow> keyboardServiceTable() {
  static const std::vector<std::string_view> used = {
      "run loop",    "local notifications", "screens",     "front application", "application",
      "alerts",      "keyboard layout",     "key posting", "child processes"};
  std::vector<ServiceRow> rows;
  for (ServiceRow& service : serviceTable()) {
    if (std::find(used.begin(), used.end(), service.name) == used.end()) continue;
    if (std::string_view(service.name) == "application") {
      service.real = [](Platform& p, std::string* why) {
        p.application = X11KeyboardApplication::create(*p.notifications, why);
        return p.application != nullptr;
      };
    }
    rows.push_back(std::move(service));
  }
  return rows;
}

// The names in MIROVALE_SIMULATE, a comma-separated list ("alerts,file panels"): scripts then
// answer those services' dialogs themselves.
std::vector<std::string> namesToSimulate() {
  std::vector<std::string> names;
  const char* list = std::getenv("MIROVALE_SIMULATE");
  if (!list) return names;
  std::string rest = list;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string name = rest.substr(0, comma);
    if (!name.empty()) names.push_back(name);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Platform::Platform(MainBundle b) : bundle(std::move(b)) {}

// The fields are declared so that every service goes before those it refers to.
Platform::~Platform() = default;

bool Platform::simulationForced() {
  const char* value = std::getenv("MIROVALE_PLATFORM");
  return value && std::strcmp(value, "sim") == 0;
}

std::unique_ptr<Platform> Platform::create(MainBundle bundle) { return choose(std::move(bundle), serviceTable()); }

std::unique_ptr<Platform> Platform::createKeyboard(MainBundle bundle) {
  return choose(std::move(bundle), keyboardServiceTable());
}

std::unique_ptr<Platform> Platform::choose(MainBundle bundle, const std::vector<ServiceRow>& table) {
  bool forced = simulationForced();
  std::vector<std::string> asked = namesToSimulate();
  auto p = std::make_unique<Platform>(std::move(bundle));
  SimulationUse use;
  for (const ServiceRow& service : table) {
    std::string reason;
    bool simulate = true;
    if (forced) reason = "MIROVALE_PLATFORM=sim";
    else if (contains(asked, service.name)) reason = "MIROVALE_SIMULATE";
    else if (service.real(*p, &reason)) simulate = false;
    else if (reason.empty()) reason = "unavailable";
    if (simulate) {
      LOG_I("%s = sim (%s)", service.name, reason.c_str());
      service.simulation(*p, use);
    } else {
      LOG_I("%s = real", service.name);
    }
    p->choices_.push_back({service.name, simulate});
  }
  // A program that makes only some of the services still knows the others' names.
  auto all = serviceTable();
  for (const std::string& name : asked) {
    bool known = std::any_of(all.begin(), all.end(), [&](const ServiceRow& service) { return name == service.name; });
    if (!known) LOG_W("MIROVALE_SIMULATE names no platform service \"%s\"", name.c_str());
  }
  return p;
}

std::unique_ptr<Platform> Platform::simulated(MainBundle bundle, std::shared_ptr<SimNotificationBus> bus) {
  auto p = std::make_unique<Platform>(std::move(bundle));
  p->simulateAll(std::move(bus));
  return p;
}

void Platform::simulateAll(std::shared_ptr<SimNotificationBus> bus) {
  SimulationUse use{std::move(bus), true};
  for (const ServiceRow& service : serviceTable()) {
    service.simulation(*this, use);
    choices_.push_back({service.name, true});
  }
}

std::vector<std::string> Platform::serviceNames() const {
  std::vector<std::string> names;
  for (const Choice& choice : choices_) names.push_back(choice.service);
  return names;
}

const Platform::Choice* Platform::choiceOf(std::string_view service) const {
  for (const Choice& choice : choices_) {
    if (choice.service == service) return &choice;
  }
  return nullptr;
}

bool Platform::isSimulated(std::string_view service) const {
  if (const Choice* choice = choiceOf(service)) return choice->simulated;
  LOG_E("No platform service is named \"%.*s\"", static_cast<int>(service.size()), service.data());
  return false;
}

}  // namespace mirovale
