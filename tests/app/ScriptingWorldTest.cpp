// The main program given a world of simulated applications: what they receive is written among
// the movie's lines, and a drawing ends up pasted into the simulated Pages.

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/RunningProgram.h"
#include "support/TempFolder.h"

namespace mirovale::test {
namespace {

TEST(ScriptingWorld, WhatTheSimulatedApplicationsReceiveIsWrittenAsScriptingLines) {
  std::string folder = makeTempFolder();
  const std::string fixtures = std::string(MV_SOURCE_DIR) + "/tests/fixtures/scripting/";
  RunningProgram program({},
                         {{"XDG_CONFIG_HOME", folder + "/config"},
                          {"MIROVALE_PLATFORM", "sim"},
                          {"MIROVALE_SCRIPTING_WORLD", fixtures + "pages.xml:" + fixtures + "word2011.xml"},
                          {"DISPLAY", std::nullopt}},
                         folder);
  ASSERT_TRUE(program.started());
  // One stroke inside page 2, red, 2 points wide.
  program.write("drawinpages |{}|610,505,620,510|{}||{}||{}||{}||{}|16711680|{}||{}||{}||{}|2|{}|1|{}||{}||{}|"
                "600|{}|500|{}|40|{}|20|{}|\n");
  program.closeInput();
  ASSERT_EQ(program.wait(60), 0) << program.errors();
  std::string output = program.output();
  for (const char* line : {
           "@scripting Pages: get view scale of window of document 1 -&gt; 50\n",
           "@scripting Pages: select insertion point before paragraph 3 of document 1\n",
           "@scripting scripts: run compiled script &quot;CreateFixedLineInPages.scpt&quot;\n",
           "@scripting System Events: keystroke &quot;v&quot; using {command down}\n",
           "@scripting Pages: paste SFVNativePBObject09 &lt;?xml",
       }) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
  // The shape's XML is on one line.
  std::size_t paste = output.find("@scripting Pages: paste");
  ASSERT_NE(paste, std::string::npos);
  std::string pasteLine = output.substr(paste, output.find('\n', paste) - paste);
  EXPECT_NE(pasteLine.find("M 20.000000 10.000000L 40.000000 20.000000"), std::string::npos) << pasteLine;
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale::test
