#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// The main program played over its line protocol: "#panel" lines answer the next file panel.
TEST(MainProgram, PanelLinesAnswerTheNextFilePanel) {
  std::string folder = test::makeTempFolder();
  std::ofstream(folder + "/photo.jpg") << "jpeg";
  std::ofstream(folder + "/input") << "#panel " << folder << "/photo.jpg\n"
                                   << "openfile image\n"
                                   << "#panel cancel\n"
                                   << "openfile video,false\n";
  // The dispatcher lives as long as the process and is never released: no leak check here.
  std::string command = "env MIROVALE_PLATFORM=sim ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME='" + folder +
                        "/config' '" MV_APP_DIR
                        "/Contents/MacOS/MiroVale' <'" + folder + "/input' >'" + folder + "/output' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  std::ifstream in(folder + "/output");
  std::vector<std::string> replies;
  for (std::string line; std::getline(in, line);) {
    if (line.find("OpenFileRequest") != std::string::npos) replies.push_back(line);
  }
  std::string target = folder + "/config/Bramtel/Temp/imagephoto.jpg";
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("&lt;Location&gt;file://" + target + "&lt;/Location&gt;"), std::string::npos) << replies[0];
  std::ifstream copy(target);
  std::string bytes;
  copy >> bytes;
  EXPECT_EQ(bytes, "jpeg");
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale
