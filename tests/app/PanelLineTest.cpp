/*
 * Runs the main program on the simulated platform with a scripted input, where a "#panel" line
 * gives the answer for the next file panel. Here "openfile image" gets the photo and "openfile
 * video,false" gets a cancel, so only the chosen photo produces an OpenFileRequest line. Its
 * location points at a copy in the config folder's Bramtel/Temp, named by the kind followed by the
 * file name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "support/RunningProgram.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// The main program played over its line protocol: "#panel" lines answer the next file panel.
TEST(MainProgram, PanelLinesAnswerTheNextFilePanel) {
  std::string folder = test::makeTempFolder();
  std::ofstream(folder + "/photo.jpg") << "jpeg";
  test::RunningProgram program({},
                               {{"MIROVALE_PLATFORM", "sim"},
                                {"ASAN_OPTIONS", "detect_leaks=1"},
                                {"XDG_CONFIG_HOME", folder + "/config"}},
                               folder);
  program.write("#panel " + folder + "/photo.jpg\nopenfile image\n#panel cancel\nopenfile video,false\n");
  program.closeInput();
  ASSERT_EQ(program.wait(60), 0);

  std::vector<std::string> replies;
  std::istringstream in(program.output());
  for (std::string line; std::getline(in, line);) {
    if (line.find("OpenFileRequest") != std::string::npos) replies.push_back(line);
  }
  std::string target = folder + "/config/Bramtel/Temp/imagephoto.jpg";
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("&lt;Location&gt;file://" + target + "&lt;/Location&gt;"), std::string::npos) << replies[0];
  EXPECT_EQ(readFile(target), "jpeg");
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale
