#pragma once
// A dispatcher on simulated platform services whose simulated document applications come from
// the fixtures of tests/fixtures/scripting.

#include <string>
#include <vector>

#include "platform/sim/SimApplicationScripting.h"
#include "support/DispatcherFixture.h"

namespace mirovale::test {

inline const std::string kScriptingFixtures = std::string(MV_SOURCE_DIR) + "/tests/fixtures/scripting/";

class ScriptingTest : public DispatcherTest {
 protected:
  SimApplicationScripting& scripting() { return platform->sim.scripting(); }
  // Adds the fixture's applications to the world, then makes the dispatcher.
  void load(const std::string& fixture) {
    std::string error;
    ASSERT_TRUE(scripting().load(kScriptingFixtures + fixture, &error)) << error;
    makeHelper();
    // What the set-up asked (an installed Word's version) belongs to no test of these.
    scripting().log.clear();
  }
  // The commands sent since the last call, without their replies.
  std::vector<std::string> sent() {
    std::vector<std::string> commands = scripting().commands();
    commands.erase(commands.begin(), commands.begin() + static_cast<long>(seen_));
    seen_ = scripting().commands().size();
    return commands;
  }

 private:
  std::size_t seen_ = 0;
};

}  // namespace mirovale::test
