/*
 * Checks how the platform layer is built from environment settings: parsing the configured system
 * version, reading the application bundle and its property list, and how Platform::create and
 * Platform::createKeyboard choose a real or simulated backing for each named service and log that
 * choice. Most tests set or clear variables such as MIROVALE_PLATFORM and MIROVALE_SIMULATE before
 * calling create, so the order of setenv against create decides what is checked. Log lines are
 * counted exactly through a LogCapture. The PlatformChoice fixture clears the display, bus, sound
 * and preferences variables for each test and points PulseAudio and XDG_CONFIG_HOME into a fresh
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/ApplicationScripting.h"
#include "platform/AudioInput.h"
#include "platform/Files.h"
#include "platform/MainBundle.h"
#include "platform/Platform.h"
#include "platform/PropertyList.h"
#include "platform/Screens.h"
#include "platform/SystemVersion.h"
#include "platform/UserDefaults.h"
#include "platform/linux/ConfiguredSystemVersion.h"
#include "platform/linux/SpawnChildProcessLauncher.h"
#include "support/EnvScope.h"
#include "support/LogCapture.h"
#include "support/SimPlatform.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

TEST(SystemVersion, ReadsVersionTextsAsTheSelectorAnswers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // Each part of the version fills one hex digit: "10.6.8" gives 1, 0, 6, 8, so 0x1068, and a
  // missing third part counts as 0. The 10.12.3 case is expected as 0x1093, with its minor part
  // held at 9. A lone major number, words or trailing letters give no value.
  for (Case c : {Case{"10.6.8", 0x1068}, Case{"10.7", 0x1070}, Case{"10.7.0", 0x1070}, Case{"10.12.3", 0x1093},
                 Case{"10", std::nullopt}, Case{"ten", std::nullopt}, Case{"10.6.8x", std::nullopt}}) {
    EXPECT_EQ(parseSystemVersion(c.text), c.value) << c.text;
  }
  // With no setting the configured version must be 0x1070, that of 10.7, and nothing is logged. A
  // valid setting replaces it silently.
  unsetenv("MIROVALE_SYSTEM_VERSION");
  test::LogCapture log;
  EXPECT_EQ(ConfiguredSystemVersion().gestaltSystemVersion(), 0x1070u);
  setenv("MIROVALE_SYSTEM_VERSION", "10.6.8", 1);
  EXPECT_EQ(ConfiguredSystemVersion().gestaltSystemVersion(), 0x1068u);
  EXPECT_TRUE(log.lines().empty());
  // A setting that is no version is named, with what it is taken as.
  for (const char* bad : {"abc", "99"}) {
    setenv("MIROVALE_SYSTEM_VERSION", bad, 1);
    // The capture is cleared for each bad value, so every warning is counted against its own
    // setting. "99" fails like the lone "10" above.
    log.clear();
    EXPECT_EQ(ConfiguredSystemVersion().gestaltSystemVersion(), std::nullopt) << bad;
    EXPECT_EQ(log.count('W', std::string("MIROVALE_SYSTEM_VERSION \"") + bad + "\" is not a version like 10.6.8: "
                                                                          "taken as a system before 10.7"),
              1)
        << bad;
  }
  // Cleared so that tests run afterwards read the default again.
  unsetenv("MIROVALE_SYSTEM_VERSION");
}

TEST(MainBundle, ReadsInfoValuesAndFindsResources) {
  MainBundle bundle(MV_APP_DIR);
  EXPECT_EQ(bundle.identifier(), "com.bramtel.mirovale");
  EXPECT_TRUE(bundle.infoValue("CFBundleShortVersionString"));
  EXPECT_FALSE(bundle.infoValue("NoSuchKey"));
  // A resource is looked up by name and extension under Contents/Resources of the bundle folder.
  // One that is not there gives no path.
  EXPECT_EQ(bundle.pathForResource("MainMenu", "swf"), std::string(MV_APP_DIR) + "/Contents/Resources/MainMenu.swf");
  EXPECT_FALSE(bundle.pathForResource("missing", "swf"));
}

TEST(MainBundle, PropertyListReaderTakesTopLevelTexts) {
  std::string folder = test::makeTempFolder();
  ASSERT_FALSE(folder.empty());
  std::string path = folder + "/Info.plist";
  // The file mixes an escaped string, an integer, a boolean and a nested dict. Only the top-level
  // values come back, all as text, with &amp; decoded; the nested dict under D is dropped.
  std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                         "<key>A</key><string>x &amp; y</string><key>B</key><integer>3</integer>"
                         "<key>C</key><true/><key>D</key><dict><key>E</key><string>no</string></dict>"
                         "</dict></plist>";
  auto values = readPropertyList(path);
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"A", "x & y"}, {"B", "3"}, {"C", "true"}}));
  // A file that cannot be read gives an empty map rather than a failure.
  EXPECT_TRUE(readPropertyList(path + ".missing").empty());
  removeTree(folder);
}

TEST(Platform, SimulationCanBeForced) {
  // With the platform forced to sim, the simulated screens report exactly one screen frame.
  setenv("MIROVALE_PLATFORM", "sim", 1);
  EXPECT_TRUE(Platform::simulationForced());
  auto platform = Platform::create(MainBundle(MV_APP_DIR));
  EXPECT_EQ(platform->screens->screenFrames().size(), 1u);
}

TEST(Platform, NamedServicesCanBeSimulated) {
  unsetenv("MIROVALE_PLATFORM");
  // MIROVALE_PLATFORM is unset, so every service not named here gets its real backing.
  setenv("MIROVALE_SIMULATE", "alerts,workspace", 1);
  auto platform = Platform::create(MainBundle(MV_APP_DIR));
  // The settings are changed only after create, so the checks below show that a platform keeps the
  // choice made when it was created. Setting sim now does not make child processes simulated.
  unsetenv("MIROVALE_SIMULATE");
  setenv("MIROVALE_PLATFORM", "sim", 1);
  EXPECT_TRUE(platform->isSimulated("workspace"));
  EXPECT_TRUE(platform->isSimulated("alerts"));
  // Services not named keep their real backing.
  EXPECT_TRUE(dynamic_cast<SpawnChildProcessLauncher*>(platform->childProcesses.get()));
}

// True only for a path that exists and is a Unix-domain socket. A failing stat, as for a missing
// path, gives false.
bool isSocket(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Platform::create on an environment of its own, where no display, session bus or sound server
// is reachable and the preferences folder is a new one.
class PlatformChoice : public ::testing::Test {
 protected:
  // Each test gets a new folder. pulse names a socket path inside it that nothing listens on, so a
  // PulseAudio connection attempt fails without reaching a real server.
  void SetUp() override {
    folder = test::makeTempFolder();
    pulse = folder + "/no-sound-server";
  }
  // Removes the folder together with everything the test wrote there, the preferences folder
  // included.
  void TearDown() override { removeTree(folder); }

  // The environment is read at the moment of the call, so settings must be made before it.
  std::unique_ptr<Platform> create() { return Platform::create(MainBundle(MV_APP_DIR)); }
  // SetUp does not create this folder; a test that needs files there makes it itself.
  std::string preferences() const { return folder + "/config"; }

  std::string folder;
  std::string pulse;
  // Each EnvScope clears its variable for the test and puts the earlier value back afterwards, so
  // settings made in one test cannot reach the next.
  test::EnvScope platformChoice{"MIROVALE_PLATFORM", nullptr};
  test::EnvScope named{"MIROVALE_SIMULATE", nullptr};
  test::EnvScope display{"DISPLAY", nullptr};
  test::EnvScope wayland{"WAYLAND_DISPLAY", nullptr};
  test::EnvScope bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  test::EnvScope sound{"PULSE_SERVER", nullptr};
  test::EnvScope config{"XDG_CONFIG_HOME", nullptr};
  // Collects log lines with their level letter ('I', 'W' or 'E') for the counts the tests check.
  test::LogCapture log;

  // Called first in each test. It points PULSE_SERVER at the missing socket and XDG_CONFIG_HOME at
  // the not-yet-made preferences folder, so real backings created afterwards find nothing outside.
  void isolate() {
    setenv("PULSE_SERVER", ("unix:" + pulse).c_str(), 1);
    setenv("XDG_CONFIG_HOME", preferences().c_str(), 1);
  }
};

// The services the table must hold, among them those with nothing outside to reach.
const std::vector<std::string> kServices = {
    "run loop",  "local notifications", "system version", "screens", "distributed notifications",
    "front application", "application", "workspace", "alerts", "user defaults", "software updater",
    "pasteboard", "file panels", "keyboard layout", "key posting", "child processes", "window-list image",
    "opengl", "display links", "audio input", "scripting"};

TEST_F(PlatformChoice, ForcedSimulationTakesEveryServicesSimulationAndLeavesThePreferencesAlone) {
  isolate();
  setenv("MIROVALE_PLATFORM", "sim", 1);
  auto platform = create();
  // Compared as a vector, so the simulated platform must list every service in exactly this order.
  EXPECT_EQ(platform->serviceNames(), kServices);
  for (const std::string& service : platform->serviceNames()) {
    EXPECT_TRUE(platform->isSimulated(service)) << service;
    // Each service logs one line naming the forcing variable as its reason.
    EXPECT_EQ(log.countExact('I', service + " = sim (MIROVALE_PLATFORM=sim)"), 1) << service;
  }
  // The user defaults are held in memory: a domain's file in the preferences folder is neither
  // read nor written.
  mkdir(preferences().c_str(), 0700);
  std::string planted = preferences() + "/com.example.planted.plist";
  const std::string text = "<plist version=\"1.0\"><dict><key>A</key><integer>1</integer></dict></plist>";
  std::ofstream(planted) << text;
  // Nothing is read from disk, so the in-memory store has no such domain.
  EXPECT_EQ(platform->userDefaults->persistentDomain("com.example.planted"), std::nullopt);
  std::string error;
  EXPECT_TRUE(platform->userDefaults->setPersistentDomain("com.example.planted", {}, &error)) << error;
  std::ifstream in(planted);
  // The file still holds exactly the planted text, so setPersistentDomain wrote only to memory.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(PlatformChoice, EveryServiceCanBeNamedForItsSimulation) {
  isolate();
  // The service names come from a SimPlatform, so the loop covers every service. Each setting
  // lists alerts and the service; for alerts itself that is alerts twice.
  for (const std::string& service : test::SimPlatform(MainBundle(MV_APP_DIR)).serviceNames()) {
    setenv("MIROVALE_SIMULATE", ("alerts," + service).c_str(), 1);
    log.clear();
    auto platform = create();
    EXPECT_TRUE(platform->isSimulated(service)) << service;
    EXPECT_EQ(log.countExact('I', service + " = sim (MIROVALE_SIMULATE)"), 1) << service;
    // Services not named keep a real backing that reaches nothing outside.
    std::string other = service == "child processes" ? "workspace" : "child processes";
    EXPECT_FALSE(platform->isSimulated(other)) << service;
    // Naming any real service, including alerts twice, draws no warning.
    EXPECT_EQ(log.count('W', "MIROVALE_SIMULATE"), 0) << service;
  }
}

TEST_F(PlatformChoice, RealBackingsThatCannotBeMadeSayWhy) {
  isolate();
  // Neither variable is set, so each service takes its real backing where one can be made. Where
  // it cannot, the service logs sim with the reason in parentheses.
  auto platform = create();
  for (const char* line : {"opengl = sim (read-back over plain buffers)", "software updater = sim (no update feed)",
                           "distributed notifications = sim (no DBUS_SESSION_BUS_ADDRESS)", "run loop = real",
                           "user defaults = real", "system version = real", "display links = real",
                           "child processes = real", "workspace = real", "scripting = real"}) {
    EXPECT_EQ(log.countExact('I', line), 1) << line;
  }
  // Only the prefix of the screens line is matched, because its reason is not fixed here. With
  // DISPLAY and WAYLAND_DISPLAY unset, screens end up simulated.
  EXPECT_EQ(log.count('I', "screens = sim ("), 1);
  EXPECT_FALSE(platform->isSimulated("user defaults"));
  EXPECT_TRUE(platform->isSimulated("screens"));
}

// PulseAudio is the sound input wherever it is the sound system, whether or not its server
// answers when the program starts: a server named but not (yet) there is reached at each start of
// the device, which fails with the reason while it is missing. Where PulseAudio is not the sound
// system there is no microphone, as on a machine without one.
TEST_F(PlatformChoice, PulseAudioIsTheSoundInputWhereItIsTheSoundSystemEvenWithoutItsServer) {
  isolate();
  auto platform = create();
  EXPECT_EQ(log.countExact('I', "audio input = real"), 1);
  AudioInputError error;
  auto device = platform->audioInput->openDefaultInput(AudioFormat{}, &error);
  ASSERT_TRUE(device) << error.detail;
  int status = device->start();
  EXPECT_NE(status, 0);
  // rfind with a start of 0 checks that the status text begins with "PulseAudio: ".
  EXPECT_EQ(device->statusText(status).rfind("PulseAudio: ", 0), 0u) << device->statusText(status);

  // No server named, no socket in place, no server program to be found.
  test::EnvScope noServer("PULSE_SERVER", nullptr);
  test::EnvScope noRuntime("PULSE_RUNTIME_PATH", nullptr);
  // The runtime folder is the empty temporary folder, so no per-user pulse socket is found there.
  test::EnvScope runtime("XDG_RUNTIME_DIR", folder.c_str());
  // PATH holds only the temporary folder, so no server program can be found on it.
  test::EnvScope path("PATH", folder.c_str());
  // The fixed system socket paths cannot be redirected. If a server answers on one of them, the
  // missing-server case cannot be shown and the test is skipped.
  if (isSocket("/run/user/" + std::to_string(getuid()) + "/pulse/native") || isSocket("/run/pulse/native") ||
      isSocket("/var/run/pulse/native")) {
    GTEST_SKIP() << "a PulseAudio server of this machine's is running";
  }
  log.clear();
  // This platform is created after the changes, so it sees no server anywhere and simulates audio
  // input, whose default input cannot be opened.
  auto without = create();
  EXPECT_EQ(log.countExact('I', "audio input = sim (PulseAudio: no server named, running or installed)"), 1);
  EXPECT_FALSE(without->audioInput->openDefaultInput(AudioFormat{}, &error));
}

// A running program given a world of simulated applications scripts those, and says so; without
// one it scripts what Linux has: nothing.
TEST_F(PlatformChoice, ScriptingTakesTheNamedWorldOfSimulatedApplications) {
  isolate();
  // A fixture world that lists simulated applications with their install paths.
  const std::string fixture = std::string(MV_SOURCE_DIR) + "/tests/fixtures/scripting/pages.xml";
  // Set only around create, because the world is read when the platform is made. Unsetting it
  // straight after keeps it away from the later creates.
  setenv("MIROVALE_SCRIPTING_WORLD", fixture.c_str(), 1);
  auto platform = create();
  unsetenv("MIROVALE_SCRIPTING_WORLD");
  EXPECT_EQ(log.countExact('I', "scripting = sim (MIROVALE_SCRIPTING_WORLD)"), 1);
  EXPECT_EQ(platform->scripting->fullPathForApplication("Pages"), "/Applications/iWork '09/Pages.app");

  // A world file that does not exist logs an error, even with everything simulated, and leaves
  // scripting with no applications.
  setenv("MIROVALE_SCRIPTING_WORLD", "/nonexistent/world.xml", 1);
  setenv("MIROVALE_PLATFORM", "sim", 1);
  log.clear();
  auto broken = create();
  unsetenv("MIROVALE_SCRIPTING_WORLD");
  EXPECT_EQ(log.count('E', "No simulated applications: /nonexistent/world.xml: "), 1);
  EXPECT_EQ(broken->scripting->fullPathForApplication("Pages"), std::nullopt);

  // With no simulation and no world, real scripting finds no application and activates none. Both
  // a compiled script and a text script fail; runScript reports the failure in its result's error.
  unsetenv("MIROVALE_PLATFORM");
  auto real = create();
  EXPECT_EQ(real->scripting->fullPathForApplication("Pages"), std::nullopt);
  EXPECT_FALSE(real->scripting->activate("Pages"));
  EXPECT_FALSE(
      real->scripting->runCompiledScript(std::string(MV_APP_DIR) + "/Contents/Resources/CreateNewPresentation.scpt"));
  EXPECT_TRUE(real->scripting->runScript("tell application \"Pages\"\nactivate\nend tell").error);
}

TEST_F(PlatformChoice, NamesThatAreNoServiceAreReported) {
  isolate();
  setenv("MIROVALE_PLATFORM", "sim", 1);
  // The list has an empty entry between the commas, which draws no warning. It also has "file
  // panel", one letter short of the service "file panels"; only that name is warned about, and
  // only once.
  setenv("MIROVALE_SIMULATE", "alerts,,file panel", 1);
  auto platform = create();
  EXPECT_EQ(log.countExact('W', "MIROVALE_SIMULATE names no platform service \"file panel\""), 1);
  EXPECT_EQ(log.count('W', "MIROVALE_SIMULATE names"), 1);
  EXPECT_FALSE(platform->isSimulated("file panel"));
  // Asking isSimulated about an unknown name logs an error as well as returning false.
  EXPECT_EQ(log.countExact('E', "No platform service is named \"file panel\""), 1);
}

// The keyboard program's platform: only its services, by the same rules; a service of the main
// program's named in the environment it inherits is no mistake.
TEST_F(PlatformChoice, TheKeyboardProgramMakesOnlyItsServices) {
  isolate();
  // file panels is not a keyboard-program service, yet naming it draws no warning and no log line.
  // alerts, which is one, is simulated.
  setenv("MIROVALE_SIMULATE", "file panels,alerts", 1);
  auto platform = Platform::createKeyboard(MainBundle(MV_APP_DIR));
  // Nine services in this order. The main program's other members, such as filePanels,
  // userDefaults and audioInput, stay null.
  EXPECT_EQ(platform->serviceNames(),
            (std::vector<std::string>{"run loop", "local notifications", "screens", "front application", "application",
                                      "alerts", "keyboard layout", "key posting", "child processes"}));
  EXPECT_EQ(log.countExact('I', "alerts = sim (MIROVALE_SIMULATE)"), 1);
  // With no display the application service is simulated even though it was not named.
  EXPECT_TRUE(platform->isSimulated("application")) << "no display";
  EXPECT_FALSE(platform->isSimulated("child processes"));
  EXPECT_EQ(log.count('W', "MIROVALE_SIMULATE"), 0);
  EXPECT_EQ(log.count('I', "file panels ="), 0);
  EXPECT_EQ(platform->filePanels, nullptr);
  EXPECT_EQ(platform->userDefaults, nullptr);
  EXPECT_EQ(platform->audioInput, nullptr);
}

}  // namespace
}  // namespace mirovale
