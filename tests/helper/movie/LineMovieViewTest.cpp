/*
 * Tests the line protocol of LineMovieView. Each test feeds lines with feedLine and checks two
 * things: the calls a recording delegate receives and the text the view writes to a string stream.
 * A simulated run loop advances time only through runFor, so waits finish exactly when a test
 * says. Log capture checks the warnings for refused lines and the counts that echo lines report.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "helper/movie/LineMovieView.h"
#include "helper/movie/Serializer.h"
#include "platform/Log.h"
#include "platform/sim/SimRunLoop.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

// Keeps every flashView call as its function name and arguments, in the order the calls arrive.
struct RecordingDelegate : MovieViewDelegate {
  std::string flashView(MovieView&, const std::string& function, std::vector<std::string> args) override {
    calls.push_back({function, args});
    return "";
  }
  bool netscapeView(MovieView&, const std::string&, int) override { return true; }
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
};

class LineProtocol : public ::testing::Test {
 protected:
  // out and loop are declared before view, so they are constructed before view uses them. The
  // delegate is declared later, but only its address is kept here.
  LineProtocol() : view(out, loop) { view.setDelegate(&delegate); }
  std::ostringstream out;
  SimRunLoop loop;
  LineMovieView view;
  RecordingDelegate delegate;
};

// A plain line with a trailing CR becomes a bramteldata event, named by its first word and
// carrying the rest as escaped text. A line starting with markup is passed whole as one argument.
// An invoke line is parsed into its name and arguments. The empty line makes no call.
TEST_F(LineProtocol, EachKindOfLineBecomesOneMovieCall) {
  view.feedLine("settings <a>x</a> & more\r");
  view.feedLine("<b><flashplayer><event name=\"raise\"/></flashplayer></b>");
  view.feedLine("<invoke name=\"BramtelData\" returntype=\"xml\"><arguments><string>t</string><number>2</number>"
                "<true/></arguments></invoke>");
  view.feedLine("");
  ASSERT_EQ(delegate.calls.size(), 3u);

  EXPECT_EQ(delegate.calls[0].first, "bramteldata");
  auto event = Serializer::readArgumentsFromXML(delegate.calls[0].second.at(0));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->eventName(), "settings");
  EXPECT_EQ(event->element(), "Value");
  // The CR does not reach the value: otherwise it would appear here escaped.
  EXPECT_EQ(event->value(), "&lt;a&gt;x&lt;/a&gt; &amp; more") << "the shorthand's value is plain text";

  EXPECT_EQ(delegate.calls[1].second, (std::vector<std::string>{"<b><flashplayer><event name=\"raise\"/></flashplayer></b>"}));
  EXPECT_EQ(delegate.calls[2].first, "BramtelData");
  EXPECT_EQ(delegate.calls[2].second, (std::vector<std::string>{"t", "2", "true"}));
}

// endOfInput's callback is held back until the lines queued behind the wait have run.
TEST_F(LineProtocol, WaitHoldsTheFollowingLinesAndEndOfInputWaitsForThem) {
  bool ended = false;
  view.feedLine("#wait 1.5");
  view.feedLine("first");
  view.endOfInput([&] { ended = true; });
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_FALSE(ended);
  // One second is still short of the 1.5-second wait, so nothing has run yet. The second runFor
  // brings the total to 2.0, which passes it.
  loop.runFor(1.0);
  EXPECT_TRUE(delegate.calls.empty());
  loop.runFor(1.0);
  EXPECT_EQ(delegate.calls.size(), 1u);
  EXPECT_TRUE(ended);
}

TEST_F(LineProtocol, EchoLinesAreSaidInTurnAfterWhatCameBefore) {
  view.feedLine("#wait 1");
  view.feedLine("#echo the wait is over");
  view.feedLine("# a comment says nothing");
  EXPECT_EQ(out.str(), "");
  // invokeFunction writes its line at once, while the echo waits its turn, so the echo comes out
  // after the call's line. The substr skips that call line.
  view.invokeFunction("BramtelData", "<a/>");
  loop.runFor(1.5);
  std::string text = out.str();
  EXPECT_EQ(text.substr(text.find('\n') + 1), "# the wait is over\n");

  // What went wrong since the step before is told with it.
  test::LogCapture log;
  out.str("");
  LOG_W("Failed to write %s", "something");
  LOG_E("Unable to %s", "do more");
  // Debug lines are not counted. Only the first echo after the two lines reports them; the second
  // echo shows the count started again.
  LOG_D("Details are no trouble");
  view.feedLine("#echo the step failed");
  view.feedLine("#echo the next one did not");
  EXPECT_EQ(out.str(),
            "# the step failed (but the log shows 2 warnings or errors since the step before)\n"
            "# the next one did not\n");
}

// A registered command receives the rest of its line, spaces included. Unknown commands and
// unreadable waits are each logged once.
TEST_F(LineProtocol, CommandsAndUnknownCommands) {
  std::string seen;
  view.setCommand("#panel", [&](const std::string& argument) { seen = argument; });
  test::LogCapture log;
  view.feedLine("#panel /tmp/a b.png");
  view.feedLine("#nosuch 1");
  view.feedLine("#wait soon");
  EXPECT_EQ(seen, "/tmp/a b.png");
  EXPECT_EQ(log.count('W', "Unknown line command #nosuch"), 1);
  EXPECT_EQ(log.count('W', "Bad wait: soon"), 1);
}

// Each refused wait is logged with its exact text and does not hold anything, so the following
// line runs at once. 3600 is accepted, while 3600.5 is over the limit.
TEST_F(LineProtocol, AWaitMustBeAPlainNumberOfSecondsUpToAnHour) {
  test::LogCapture log;
  for (const char* bad : {"inf", "nan", "1e300", "-1", "3600.5", "0x10", "5s", "", " 2"}) {
    log.clear();
    view.feedLine(std::string("#wait ") + bad);
    view.feedLine("after");
    EXPECT_EQ(log.countExact('W', std::string("Bad wait: ") + bad), 1) << bad;
    EXPECT_EQ(delegate.calls.size(), 1u) << bad << ": the next line runs at once";
    delegate.calls.clear();
  }
  view.feedLine("#wait 3600");
  view.feedLine("after");
  EXPECT_TRUE(delegate.calls.empty());
  loop.runFor(3600);
  EXPECT_EQ(delegate.calls.size(), 1u);
}

// first runs, and the wait holds #end. When #end runs it closes the view, so neither second nor
// the line fed after the close ever runs.
TEST_F(LineProtocol, OnceClosedNoFurtherLineRuns) {
  view.setCommand("#end", [&](const std::string&) { view.close(); });
  view.feedLine("first");
  view.feedLine("#wait 1");
  view.feedLine("#end");
  view.feedLine("second");
  loop.runFor(2);
  view.feedLine("third");
  EXPECT_EQ(delegate.calls.size(), 1u);
}

// A call's line is written in pieces as its argument is escaped; it must be the line its document
// would be written as, whatever the argument holds, and whole across the pieces.
TEST_F(LineProtocol, CallLinesAreWhatTheCallsDocumentWrites) {
  // Over 300 KiB of UTF-8, markup characters, line ends and control bytes, so escaping spans many
  // written pieces.
  std::string large;
  while (large.size() < (300u << 10)) large += "Gr\xc3\xbc\xc3\x9f <&> \r\n\t\x01\x7f ";
  const std::string arguments[] = {
      "", "plain", "<a k=\"1\">x &amp; y</a>", std::string("nul\0after", 9), "\r\n\t\x1b[2J\x7f",
      "bad \xc3( utf-8 \xff", large,
  };
  // The second name checks that the function name is escaped as the document escapes it.
  for (const char* name : {"BramtelData", "odd name&"}) {
    for (const auto& argument : arguments) {
      out.str("");
      view.invokeFunction(name, argument);
      EXPECT_EQ(out.str(), oneLine(Serializer::writeFunctionName(name, CallValue(argument))) + "\n")
          << name << " " << argument.substr(0, 40);
    }
  }
}

// Six calls give exactly six lines: the newline inside the first argument must not split its line.
TEST_F(LineProtocol, EveryCallOnTheMovieIsOneOutputLine) {
  view.invokeFunction("BramtelData", "<a>line one\nline two</a>");
  view.setVariable("alpha", "1 & 2");
  view.setStartupVariables("voteOff=true");
  view.setTransparent(true);
  view.setFrame({0, 0, 1440, 900});
  view.setVariable("v", std::string("a\x1b[2Jb\0c\td\x7f", 11));
  std::istringstream lines(out.str());
  std::vector<std::string> written;
  for (std::string line; std::getline(lines, line);) written.push_back(line);
  ASSERT_EQ(written.size(), 6u);
  std::string name;
  CallList arguments;
  // Reading the line back as a request restores the embedded newline.
  ASSERT_TRUE(Serializer::readFunction(written[0], &name, &arguments, nullptr));
  EXPECT_EQ(name, "BramtelData");
  ASSERT_EQ(arguments.size(), 1u);
  EXPECT_EQ(std::get<std::string>(arguments[0].value), "<a>line one\nline two</a>");
  EXPECT_EQ(written[1], "@setVariable alpha 1 &amp; 2");
  EXPECT_EQ(written[2], "@startupVariables voteOff=true");
  // A true value is written as YES.
  EXPECT_EQ(written[3], "@transparent YES");
  EXPECT_EQ(written[4], "@frame 0 0 1440 900");
  // No value can steer the terminal that shows the lines, nor end one.
  EXPECT_EQ(written[5], "@setVariable v a&#27;[2Jb&#0;c&#9;d&#127;");
}

// A key line is written as @keyDown with its code and characters as given, entities untouched. A
// missing character part leaves a trailing space. Lines with no code, a non-numeric code, or a
// code outside 0 to 65535 are refused.
TEST_F(LineProtocol, KeyLinesReachTheViewsKeyHandling) {
  test::LogCapture log;
  view.feedLine("#key 0 a");
  view.feedLine("#key 36 &#13;");
  view.feedLine("#key 12 &lt;&amp;");
  view.feedLine("#key 7");
  for (const char* bad : {"#key", "#key x a", "#key 65536 a", "#key -1 a"}) view.feedLine(bad);
  EXPECT_EQ(out.str(), "@keyDown 0 a\n@keyDown 36 &#13;\n@keyDown 12 &lt;&amp;\n@keyDown 7 \n");
  EXPECT_EQ(log.count('W', "Bad key line"), 4);
  EXPECT_TRUE(delegate.calls.empty());

  // Only one space separates the code from the characters, so the second space is the character
  // itself.
  auto event = readKeyLine("49  ");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->keyCode, 49);
  EXPECT_EQ(event->characters, " ");
}

}  // namespace
}  // namespace mirovale
