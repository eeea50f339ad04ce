/*
 * Tests how FlashSetValue writes a movie event as one line of text, and how Serializer reads one
 * back. readArgumentsFromXML has a shortcut for the movie's own exact form;
 * readArgumentsFromDocument always parses a document. Parameterised cases fix which player, event,
 * element and value are found and what is logged. Further tests feed both readers the same texts —
 * many values, every position of an unusual character, near variants of the form, and a very large
 * value — and require identical answers, refusals included.
 */
#include <gtest/gtest.h>

#include "helper/movie/FlashSetValue.h"
#include "helper/movie/Serializer.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

// The element becomes the child tag of the event, and the value becomes its text.
TEST(MovieEvent, WritesTheEventTextOnOneLine) {
  FlashSetValue event;
  event.setEventName("Store");
  event.setElement("StoreData");
  event.setValue("Refresh");
  EXPECT_EQ(event.toString(),
            "<bramtel><flashplayer version=\"2.0\"><event name=\"Store\"><StoreData>Refresh</StoreData>"
            "</event></flashplayer></bramtel>");
}

// Unset name and value are written as empty, and the getters read them back as empty.
TEST(MovieEvent, MissingPartsAreWrittenAndKeptAsEmpty) {
  FlashSetValue event;
  event.setElement("Value");
  std::string text = event.toString();
  EXPECT_NE(text.find("<event name=\"\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<Value></Value>"), std::string::npos) << text;
  EXPECT_EQ(event.value(), "");
  EXPECT_EQ(event.eventName(), "");
}

// The CR becomes &#13; and > is escaped as well.
TEST(MovieEvent, ReservedCharactersAreEscapedAndReadBackEscaped) {
  FlashSetValue event;
  event.setEventName("a<b");
  event.setElement("Value");
  event.setValue("x < y & z\r>");
  std::string text = event.toString();
  EXPECT_NE(text.find("<Value>x &lt; y &amp; z&#13;&gt;</Value>"), std::string::npos) << text;
  // Made in the value's own memory, the text is the same.
  EXPECT_EQ(FlashSetValue(event).takeText(), text);

  // The reader unescapes the name attribute but returns the value in its escaped form, just as it
  // stands in the text.
  auto read = Serializer::readArgumentsFromXML(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->eventName(), "a<b");
  EXPECT_EQ(read->element(), "Value");
  EXPECT_EQ(read->value(), "x &lt; y &amp; z&#13;&gt;");
}

// yields says whether the read returns an event; element and value are the expected results,
// nullopt meaning none.
struct ReadCase {
  const char* name;
  const char* text;
  bool yields;
  std::optional<std::string> element;
  std::optional<std::string> value;
  const char* logLine;  // one line holding this text, or nothing
};

// The case's name, also where a test listing prints the parameter.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class MovieEventRead : public ::testing::TestWithParam<ReadCase> {};

// When a log line is expected it must be the only one; otherwise nothing may be logged.
TEST_P(MovieEventRead, ReadsTheFirstEventBelowTheFirstPlayer) {
  const ReadCase& c = GetParam();
  test::LogCapture log;
  auto read = Serializer::readArgumentsFromXML(c.text);
  ASSERT_EQ(read != nullptr, c.yields);
  if (read) {
    EXPECT_EQ(read->element(), c.element);
    EXPECT_EQ(read->value(), c.value);
  }
  if (c.logLine) {
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains(c.logLine));
  } else {
    EXPECT_TRUE(log.lines().empty());
  }
}

// The player must sit below the root and only the first one is searched. The first event in
// document order counts, even when nested deeper. The element is the event's first child element.
// The value is that element's first child, with markup kept whole; an empty element has no value.
INSTANTIATE_TEST_SUITE_P(
    Cases, MovieEventRead,
    ::testing::Values(
        ReadCase{"PlayerBelowAnyRoot", "<x><flashplayer><event name=\"e\"><Value>v</Value></event></flashplayer></x>", true, "Value", "v",
                 nullptr},
        ReadCase{"PlayerAsTheRootIsNotFound", "<flashplayer><event name=\"e\"><Value>v</Value></event></flashplayer>", false, {}, {},
                 "Failed to run XPath using descendant::flashplayer"},
        ReadCase{"OnlyTheFirstPlayerCounts", "<b><flashplayer/><flashplayer><event name=\"e\"><V>v</V></event></flashplayer></b>", false, {}, {},
                 "Failed to run XPath using descendant::event"},
        ReadCase{"EmptyElementHasNoValue", "<b><flashplayer><event name=\"e\"><Value/></event></flashplayer></b>", true, "Value", std::nullopt,
                 nullptr},
        ReadCase{"TextWithoutElement", "<b><flashplayer><event name=\"e\">text</event></flashplayer></b>", true, std::nullopt,
                 std::nullopt, nullptr},
        ReadCase{"MarkupValueKeptWhole", "<b><flashplayer><event name=\"e\"><V><a k=\"1\">x</a></V></event></flashplayer></b>", true, "V",
                 "<a k=\"1\">x</a>", nullptr},
        ReadCase{"OnlyTheFirstChild", "<b><flashplayer><event name=\"e\"><V>t<a/></V></event></flashplayer></b>", true, "V", "t",
                 nullptr},
        ReadCase{"FirstEventInDocumentOrder", "<b><flashplayer><g><event name=\"e\"><V>1</V></event></g><event name=\"f\"><V>2</V></event>"
                 "</flashplayer></b>",
                 true, "V", "1", nullptr},
        ReadCase{"NotXml", "not xml <", false, {}, {}, "Error building XML document from string:"}),
    [](const auto& info) { return std::string(info.param.name); });

// The movie's own form is read without a document; every text must read as the document reads
// it, refusals included.
class MovieEventShortcut : public ::testing::TestWithParam<const char*> {};

// Wraps each value in the movie's exact form. Both readers must agree on whether they refuse, and
// otherwise on name, element and value.
TEST_P(MovieEventShortcut, ReadsAsTheDocumentReads) {
  test::LogCapture log;
  std::string text = std::string("<bramtel><flashplayer version=\"2.0\"><event name=\"e\"><Value>") + GetParam() +
                     "</Value></event></flashplayer></bramtel>";
  auto shortcut = Serializer::readArgumentsFromXML(text);
  auto document = Serializer::readArgumentsFromDocument(text);
  ASSERT_EQ(shortcut != nullptr, document != nullptr) << text;
  if (shortcut) {
    EXPECT_EQ(shortcut->eventName(), document->eventName());
    EXPECT_EQ(shortcut->element(), document->element());
    EXPECT_EQ(shortcut->value(), document->value()) << text;
  }
}

// The values cover predefined entities, the CDATA terminator, decimal and hex character
// references, references the document refuses (NUL, surrogate, non-character), leading zeros,
// undeclared entities, bare ampersands, broken UTF-8, control bytes, markup and whitespace-only
// text.
INSTANTIATE_TEST_SUITE_P(
    Values, MovieEventShortcut,
    ::testing::Values("", "plain", "a &lt; b &gt; c &amp; d &quot;q&quot; &apos;s&apos;", "x > y", "]]> ends CDATA",
                      "]] > apart", "line&#10;break &#13; cr &#9; tab", "&#60;&#62;&#38;&#x3c;&#x3E;&#x26;&#xD;",
                      "Gr\xc3\xbc\xc3\x9f\xe2\x82\xac \xf0\x9f\x98\x80 &#xfc;&#252;&#x1F600;", "literal\rcr",
                      "&#X41; upper x", "&#0; nul", "&#xD800; surrogate", "&#xFFFE; not a character",
                      "&#000000065; nine digits", "&#00000065; eight digits", "&foo; undeclared", "& bare", "&amp",
                      "&#; empty", "bad \xc3( utf-8", "\xef\xbf\xbe", "tab\tand \x01 control", "<b>markup</b>",
                      "t<a/>", "   ",
                      // Each ">" grows as it is rewritten: past the room before the value, the
                      // rewrite cannot stay in the line's memory; after many line breaks it can.
                      ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> &#10;&lt;",
                      "&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;&#10;"
                      ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> &#x1F600;&#xfc;"));

// Plain text is passed over eight bytes at a time: whatever is not plain must be seen at every
// place within those eight bytes, and at the ends of the value.
TEST(MovieEvent, EveryPlaceOfANonPlainCharacterReadsAsTheDocumentReads) {
  test::LogCapture log;
  // Each case is inserted at every offset from 0 to 17 of 17 plain bytes. That puts it at each
  // place in the first two eight-byte steps and at both ends; for example, offset 8 starts the
  // second step and offset 17 is the very end.
  const char* unplain[] = {"<",  ">",  "&lt;", "&", "\x01", "\r", "\t", "\n", "\x7f", "\xc3\xbc", "\xc3", "]]>", " "};
  for (const char* odd : unplain) {
    for (std::size_t at = 0; at <= 17; ++at) {
      std::string value = std::string(17, 'p');
      value.insert(at, odd);
      std::string text = "<bramtel><flashplayer version=\"2.0\"><event name=\"e\"><Value>" + value +
                         "</Value></event></flashplayer></bramtel>";
      auto shortcut = Serializer::readArgumentsFromXML(text);
      auto document = Serializer::readArgumentsFromDocument(text);
      ASSERT_EQ(shortcut != nullptr, document != nullptr) << text;
      if (shortcut) {
        EXPECT_EQ(shortcut->value(), document->value()) << text;
      }
    }
  }
}

// Around the form: anything else takes the document's way, with the same answer.
TEST(MovieEvent, TextsAroundTheMoviesFormReadAsTheDocumentReads) {
  test::LogCapture log;
  // Each text leaves the exact form in one way: a trailing space, a mismatched close tag, an
  // entity in the name, an empty name, an invalid element name, content after the root, a missing
  // close tag, or an XML declaration.
  const char* texts[] = {
      "<bramtel><flashplayer version=\"2.0\"><event name=\"e\"><V>1</V></event></flashplayer></bramtel> ",
      "<bramtel><flashplayer version=\"2.0\"><event name=\"e\"><V>1</W></event></flashplayer></bramtel>",
      "<bramtel><flashplayer version=\"2.0\"><event name=\"a&amp;b\"><V>1</V></event></flashplayer></bramtel>",
      "<bramtel><flashplayer version=\"2.0\"><event name=\"\"><V>1</V></event></flashplayer></bramtel>",
      "<bramtel><flashplayer version=\"2.0\"><event name=\"e\"><1V>1</1V></event></flashplayer></bramtel>",
      "<bramtel><flashplayer version=\"2.0\"><event name=\"e\"><V>1</V></event></flashplayer></bramtel><x/>",
      "<bramtel><flashplayer version=\"2.0\"><event name=\"e\"><V>1</V></event></flashplayer>",
      "<?xml version=\"1.0\"?><bramtel><flashplayer version=\"2.0\"><event name=\"e\"><V>1</V></event></flashplayer></bramtel>",
  };
  for (const char* text : texts) {
    auto shortcut = Serializer::readArgumentsFromXML(text);
    auto document = Serializer::readArgumentsFromDocument(text);
    ASSERT_EQ(shortcut != nullptr, document != nullptr) << text;
    if (shortcut) {
      EXPECT_EQ(shortcut->eventName(), document->eventName()) << text;
      EXPECT_EQ(shortcut->element(), document->element()) << text;
      EXPECT_EQ(shortcut->value(), document->value()) << text;
    }
  }
}

// A copied text past the parser's usual 10 MB bound arrives whole, as the document reads it.
TEST(MovieEvent, ElevenMegabyteValueArrivesWhole) {
  // Repeats until the value reaches 11 << 20 = 11,534,336 bytes, mixing entities, references and
  // multibyte characters throughout.
  std::string value;
  while (value.size() < (11u << 20)) value += "Zeile &lt;&#10;Gr\xc3\xbc\xc3\x9f &amp; &#x1F600; > ";
  std::string text = "<bramtel><flashplayer version=\"2.0\"><event name=\"clipboardsetdata\"><Value>" + value +
                     "</Value></event></flashplayer></bramtel>";
  auto shortcut = Serializer::readArgumentsFromXML(text);
  auto document = Serializer::readArgumentsFromDocument(text);
  ASSERT_TRUE(shortcut && document);
  EXPECT_EQ(shortcut->value(), document->value());
}

// Without a name attribute the name is absent, not an empty string.
TEST(MovieEvent, EventWithoutNameYieldsEmptyName) {
  auto read = Serializer::readArgumentsFromXML("<b><flashplayer><event><V>1</V></event></flashplayer></b>");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->eventName());
}

}  // namespace
}  // namespace mirovale
