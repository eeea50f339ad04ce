#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/Files.h"
#include "platform/MainBundle.h"
#include "platform/Platform.h"
#include "platform/SystemVersion.h"
#include "platform/linux/ConfiguredSystemVersion.h"
#include "platform/linux/SpawnChildProcessLauncher.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimWorkspace.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

TEST(SystemVersion, ReadsVersionTextsAsTheSelectorAnswers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  for (Case c : {Case{"10.6.8", 0x1068}, Case{"10.7", 0x1070}, Case{"10.7.0", 0x1070}, Case{"10.12.3", 0x1093},
                 Case{"10", std::nullopt}, Case{"ten", std::nullopt}, Case{"10.6.8x", std::nullopt}}) {
    EXPECT_EQ(parseSystemVersion(c.text), c.value) << c.text;
  }
  unsetenv("MIROVALE_SYSTEM_VERSION");
  EXPECT_EQ(ConfiguredSystemVersion().gestaltSystemVersion(), 0x1070u);
  setenv("MIROVALE_SYSTEM_VERSION", "10.6.8", 1);
  EXPECT_EQ(ConfiguredSystemVersion().gestaltSystemVersion(), 0x1068u);
  unsetenv("MIROVALE_SYSTEM_VERSION");
}

TEST(MainBundle, ReadsInfoValuesAndFindsResources) {
  MainBundle bundle(MV_APP_DIR);
  EXPECT_EQ(bundle.identifier(), "com.bramtel.mirovale");
  EXPECT_TRUE(bundle.infoValue("CFBundleShortVersionString"));
  EXPECT_FALSE(bundle.infoValue("NoSuchKey"));
  EXPECT_EQ(bundle.pathForResource("MainMenu", "swf"), std::string(MV_APP_DIR) + "/Contents/Resources/MainMenu.swf");
  EXPECT_FALSE(bundle.pathForResource("missing", "swf"));
}

TEST(MainBundle, PropertyListReaderTakesTopLevelTexts) {
  std::string folder = test::makeTempFolder();
  ASSERT_FALSE(folder.empty());
  std::string path = folder + "/Info.plist";
  std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                         "<key>A</key><string>x &amp; y</string><key>B</key><integer>3</integer>"
                         "<key>C</key><true/><key>D</key><dict><key>E</key><string>no</string></dict>"
                         "</dict></plist>";
  auto values = readPropertyList(path);
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"A", "x & y"}, {"B", "3"}, {"C", "true"}}));
  EXPECT_TRUE(readPropertyList(path + ".missing").empty());
  removeTree(folder);
}

TEST(Platform, SimulationCanBeForced) {
  setenv("MIROVALE_PLATFORM", "sim", 1);
  EXPECT_TRUE(Platform::simulationForced());
  auto platform = Platform::create(MainBundle(MV_APP_DIR));
  EXPECT_EQ(platform->screens->screenFrames().size(), 1u);
}

TEST(Platform, NamedServicesCanBeSimulated) {
  unsetenv("MIROVALE_PLATFORM");
  setenv("MIROVALE_SIMULATE", "alerts,workspace", 1);
  auto platform = Platform::create(MainBundle(MV_APP_DIR));
  unsetenv("MIROVALE_SIMULATE");
  setenv("MIROVALE_PLATFORM", "sim", 1);
  EXPECT_TRUE(dynamic_cast<SimWorkspace*>(platform->workspace.get()));
  EXPECT_TRUE(dynamic_cast<SimAlerts*>(platform->alerts.get()));
  // Services not named keep their real backing.
  EXPECT_TRUE(dynamic_cast<SpawnChildProcessLauncher*>(platform->childProcesses.get()));
}

}  // namespace
}  // namespace mirovale
