/*
 * Runs the main program on the simulated platform with its own config folder and drives the
 * pasteboard over standard input. It then keeps only the reply lines about the clipboard, dropped
 * data and pasted slides. Each "#clipboard" line fills or shows the pasteboard, and the
 * clipboardgetdata and clipboardsetdata calls are answered between them, so the expected list
 * follows the order of the written lines.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Transcript.h"
#include "platform/Files.h"
#include "support/Pictures.h"
#include "support/RunningProgram.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// The main program played over its line protocol: "#clipboard" lines put on the pasteboard what
// another program would copy, and show what it holds.
TEST(MainProgram, ClipboardLinesFillAndShowThePasteboard) {
  std::string folder = test::makeTempFolder();
  // A 12 by 9 gradient saved as PNG; the later "show" reports it by its size as "12x9".
  std::ofstream(folder + "/p.png", std::ios::binary) << test::pngData(test::gradient(12, 9));
  test::RunningProgram program({},
                               {{"MIROVALE_PLATFORM", "sim"},
                                {"ASAN_OPTIONS", "detect_leaks=1"},
                                {"XDG_CONFIG_HOME", folder + "/config"}},
                               folder);
  program.write(
      "#clipboard text Hello &lt;you&gt;&#10;two\n"
      "clipboardgetdata\n"
      "#clipboard show\n"
      "#clipboard files /tmp/x.png file:///tmp/a%20b.gif\n"
      "#clipboard show\n"
      "clipboardgetdata\n"
      "#clipboard picture " + folder + "/p.png\n"
      "#clipboard show\n"
      "#clipboard data MiroValeFormat &lt;o/&gt;\n"
      "clipboardgetdata false\n"
      "#clipboard show\n"
      "clipboardsetdata copied!}-{!null!}-{!obj\n"
      "#clipboard show\n"
      "#clipboard clear\n"
      "#clipboard show\n");
  program.closeInput();
  ASSERT_EQ(program.wait(60), 0);

  std::vector<std::string> replies;
  for (const auto& line : test::transcript(program.output())) {
    // A prefix match (rfind at 0) on each line; all other protocol output is ignored.
    if (line.rfind("@clipboard", 0) == 0 || line.rfind("dataDrop", 0) == 0 || line.rfind("pasteFlash", 0) == 0) {
      replies.push_back(line);
    }
  }
  // "clipboardgetdata false" answers the custom format data with a pasteFlashSlide line, and
  // "clipboardsetdata" splits its value at "!}-{!" into the text and the MiroValeFormat data, with
  // the middle "null" part showing nothing.
  EXPECT_EQ(replies, (std::vector<std::string>{
                         "dataDrop value=2Hello <you>\ntwo",
                         "@clipboard text Hello &lt;you&gt;&#10;two",
                         "@clipboard file /tmp/x.png",
                         "@clipboard file /tmp/a b.gif",
                         "dataDrop value=0/tmp/x.png",
                         "dataDrop value=0/tmp/a b.gif",
                         "@clipboard picture 12x9",
                         "pasteFlashSlide value=<o/>",
                         "@clipboard data MiroValeFormat &lt;o/&gt;",
                         "@clipboard text copied",
                         "@clipboard data MiroValeFormat obj",
                         "@clipboard empty",
                     }));
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale
