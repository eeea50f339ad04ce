/*
 * Tests how Serializer turns CallValue trees of strings, numbers, booleans, nothing, lists and
 * dictionaries into invoke requests and result XML, and back again. The tests also cover what the
 * readers drop or refuse, what each refusal logs, and which output arguments a failed read leaves
 * untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helper/movie/Serializer.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

// Booleans are built through MiroBoolean and then used as CallValue arguments.
const MiroBoolean kYes = MiroBoolean::booleanWithValue(true);
const MiroBoolean kNo = MiroBoolean::booleanWithValue(false);

// The name is escaped in its attribute. A single nothing is written as <null/>, and an empty list
// leaves <arguments/> empty.
TEST(SerializerCall, WritesRequestsAsTheFlashPlayerDoes) {
  EXPECT_EQ(Serializer::writeFunctionName("f", CallList{"a", 2}),
            R"(<invoke name="f" returntype="xml"><arguments><string>a</string><number>2</number></arguments></invoke>)");
  EXPECT_EQ(Serializer::writeFunctionName("g", CallValue()),
            R"(<invoke name="g" returntype="xml"><arguments><null/></arguments></invoke>)");
  EXPECT_EQ(Serializer::writeFunctionName("h", CallList{}),
            R"(<invoke name="h" returntype="xml"><arguments/></invoke>)");
  EXPECT_EQ(Serializer::writeFunctionName("a\"<&", CallList{kYes, kNo, "x<y&z"}),
            R"(<invoke name="a&quot;&lt;&amp;" returntype="xml"><arguments><true/><false/>)"
            R"(<string>x&lt;y&amp;z</string></arguments></invoke>)");
}

// Numbers are written in the shortest form that reads back equal: 0.1 is written as 0.1, not its
// long binary expansion. 5e-324 is the smallest positive double.
TEST(SerializerCall, NumbersAreWrittenShortestInTheCLocaleAndReadBackEqual) {
  struct Case {
    double number;
    const char* text;
  } cases[] = {{2, "2"}, {0.5, "0.5"}, {-0.25, "-0.25"}, {0.1, "0.1"}, {1e100, "1e+100"},
               {123456789012.0, "123456789012"}, {5e-324, "5e-324"}};
  for (const auto& c : cases) {
    std::string text = Serializer::resultFromObject(c.number);
    EXPECT_EQ(text, std::string("<number>") + c.text + "</number>");
    EXPECT_EQ(Serializer::objectFromResult(text), CallValue(c.number)) << text;
  }
}

// The nothing keeps its id 1 when written, but reading drops it, so three items read back as two.
TEST(SerializerCall, ListWithNothingInItKeepsItsIndexAndDropsItOnReading) {
  CallList list{"a", CallValue(), "b"};
  std::string text = Serializer::resultFromObject(list);
  EXPECT_EQ(text, R"(<array><property id="0"><string>a</string></property>)"
                  R"(<property id="1"><null/></property>)"
                  R"(<property id="2"><string>b</string></property></array>)");
  EXPECT_EQ(Serializer::objectFromResult(text), CallValue(CallList{"a", "b"}));
}

// Keys with markup characters, quotes and a tab must read back equal, both from the written node
// and from the written string.
TEST(SerializerCall, NestedDictionaryReadsBackEqual) {
  CallDictionary inner{{"deep", CallList{1.5, kNo, CallDictionary{{"k", "v"}}}}};
  CallDictionary dictionary{
      {"text", "<b>&amp; \"quoted\"\n"},
      {"empty text", ""},
      {"number", -1234.5678},
      {"tiny", 1e-300},
      {"yes", kYes},
      {"no", kNo},
      {"list", CallList{"x", 2, CallList{"nested"}}},
      {"key <&\"'>\t", inner},
  };
  auto document = XmlDocument::create("scratch");
  XmlNode node = Serializer::writeDictionary(document->root(), &dictionary);
  EXPECT_EQ(Serializer::readObjectFromNode(node), CallValue(dictionary));
  EXPECT_EQ(Serializer::objectFromResult(Serializer::resultFromObject(dictionary)), CallValue(dictionary));
}

// An empty container reads back as nothing, not as an empty list or dictionary.
TEST(SerializerCall, EmptyListAndDictionaryAreWrittenEmptyAndReadAsNothing) {
  EXPECT_EQ(Serializer::resultFromObject(CallList{}), "<array/>");
  EXPECT_EQ(Serializer::resultFromObject(CallDictionary{}), "<object/>");
  EXPECT_TRUE(Serializer::objectFromResult("<array/>").isNothing());
  EXPECT_TRUE(Serializer::objectFromResult("<object/>").isNothing());
}

// A null container yields an empty node, adds no child and logs one warning.
TEST(SerializerCall, MissingListOrDictionaryIsLogged) {
  test::LogCapture log;
  auto document = XmlDocument::create("scratch");
  EXPECT_FALSE(Serializer::writeArray(document->root(), nullptr));
  EXPECT_FALSE(Serializer::writeDictionary(document->root(), nullptr));
  EXPECT_TRUE(document->root().children().empty());
  EXPECT_EQ(log.count('W', "Array is nil"), 1);
  EXPECT_EQ(log.count('W', "Dictionary is nil"), 1);
}

// A number is read from the start of its text. Leading space and a plus sign are accepted, and
// trailing text is ignored. No digits read as 0, overflow gives infinity and underflow gives 0.
// Text with no XML at all reads as nothing, without a warning.
TEST(SerializerCall, ReadsEachKindOfValue) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    CallValue value;
    const char* warning;  // the one W line expected, or nullptr
  } cases[] = {
      {"<true/>", kYes, nullptr},
      {"<false/>", kNo, nullptr},
      {"<null/>", {}, nullptr},
      {"<undefined/>", {}, nullptr},
      {"<number>2.5abc</number>", 2.5, nullptr},
      {"<number> \n-1e3</number>", -1000, nullptr},
      {"<number>+7</number>", 7, nullptr},
      {"<number>abc</number>", 0, nullptr},
      {"<number/>", 0, nullptr},
      {"<number>1e999</number>", inf, nullptr},
      {"<number>1e-999</number>", 0, nullptr},
      {"<string>a&amp;b&lt;<![CDATA[<c>]]></string>", "a&b<<c>", nullptr},
      {"<string/>", "", nullptr},
      {"<date>1</date>", {}, "Unhandled node"},
      {"<array><property id=\"0\">  <string>a</string></property></array>", CallList{}, "Unhandled node"},
      {"<array><property id=\"0\"/></array>", CallList{}, "Node is nil"},
      {"not xml", {}, nullptr},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    EXPECT_EQ(Serializer::objectFromResult(c.text), c.value) << c.text;
    // An empty text counts every warning, so each case allows exactly the one it names.
    EXPECT_EQ(log.count('W', ""), c.warning ? 1 : 0) << c.text;
    if (c.warning) {
      EXPECT_EQ(log.count('W', c.warning), 1) << c.text;
    }
  }
}

// Lists ignore their ids: the item with id 5 still comes first. Dictionaries drop properties
// without an id or with a null value, and a repeated id keeps its last value.
TEST(SerializerCall, ListsFollowDocumentOrderAndDictionariesTheirIds) {
  EXPECT_EQ(Serializer::objectFromResult(R"(<array><property id="5"><string>a</string></property>)"
                                         R"(<property id="0"><number>1</number></property></array>)"),
            CallValue(CallList{"a", 1}));
  EXPECT_EQ(Serializer::objectFromResult(R"(<object><property id="k"><string>first</string></property>)"
                                         R"(<property><string>no id</string></property>)"
                                         R"(<property id="n"><null/></property>)"
                                         R"(<property id="k"><string>second</string></property></object>)"),
            CallValue(CallDictionary{{"k", "second"}}));

  test::LogCapture log;
  // An array root is refused as a dictionary. Each of the three readers given an empty node logs
  // one warning of its own.
  auto document = XmlDocument::parse("<array/>");
  EXPECT_FALSE(Serializer::readDictionaryFromNode(document->root()));
  EXPECT_EQ(log.count('W', "No dictionary for node"), 1);
  EXPECT_FALSE(Serializer::readArrayFromNode(XmlNode()));
  EXPECT_FALSE(Serializer::readDictionaryFromNode(XmlNode()));
  EXPECT_TRUE(Serializer::readObjectFromNode(XmlNode()).isNothing());
  EXPECT_EQ(log.count('W', "Node is nil"), 3);
}

// Request arguments keep a nothing at its place, unlike list items in results.
TEST(SerializerCall, ReadsRequestsAndKeepsArgumentPositions) {
  CallList arguments{"a", CallValue(), CallDictionary{{"k", CallList{kYes}}}, -3};
  std::string name, error;
  CallList read;
  ASSERT_TRUE(Serializer::readFunction(Serializer::writeFunctionName("fn", arguments), &name, &read, &error));
  EXPECT_EQ(name, "fn");
  EXPECT_EQ(read, arguments);
  EXPECT_EQ(error, "");
}

TEST(SerializerCall, ATextLargerThanTenMegabytesArrivesWhole) {
  // A teacher's copied text, past the XML parser's usual limit on one text node.
  std::string text;
  while (text.size() < (11u << 20)) text += "Tom & Jerry <3, line after line\n";
  std::string name, error;
  CallList read;
  ASSERT_TRUE(Serializer::readFunction(Serializer::writeFunctionName("clipboardSetData", CallList{text}), &name, &read, &error)) << error;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], CallValue(text));
}

// With no arguments child, the name is still read and the error is cleared, but the stale
// arguments stay.
TEST(SerializerCall, RequestWithoutChildrenLeavesArgumentsAlone) {
  std::string name;
  std::string error = "stale";
  CallList arguments{"kept"};
  EXPECT_TRUE(Serializer::readFunction(R"(<invoke name="f" returntype="xml"/>)", &name, &arguments, &error));
  EXPECT_EQ(name, "f");
  EXPECT_EQ(arguments, CallList{"kept"});
  EXPECT_EQ(error, "");
}

// Text that is not XML is refused with an error but no log line. A missing name is refused and
// logged as an error. Neither refusal touches name or arguments.
TEST(SerializerCall, RefusedRequests) {
  std::string name = "before", error;
  CallList arguments{"kept"};
  {
    test::LogCapture log;
    EXPECT_FALSE(Serializer::readFunction("this is not XML", &name, &arguments, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(log.lines().empty());
  }
  {
    test::LogCapture log;
    EXPECT_FALSE(Serializer::readFunction("<invoke><arguments><string>a</string></arguments></invoke>", &name,
                                          &arguments, &error));
    EXPECT_EQ(error, "Unable to read name");
    EXPECT_EQ(log.count('E', "Unable to read name"), 1);
  }
  EXPECT_EQ(name, "before");
  EXPECT_EQ(arguments, CallList{"kept"});
}

// All three readers refuse without writing to stderr, and readFunction accepts null name and
// argument pointers. The three calls together log exactly one document error.
TEST(SerializerCall, TextInABrokenEncodingFailsWithoutPrintingPastTheLog) {
  const std::string broken("<\0\0\0\0\0\0\0", 8);  // announces UCS-4, then is not
  test::LogCapture log;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Serializer::objectFromResult(broken).isNothing());
  std::string error;
  EXPECT_FALSE(Serializer::readFunction(broken, nullptr, nullptr, &error));
  EXPECT_FALSE(Serializer::readArgumentsFromXML(broken));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(log.count('E', "Error building XML document from string:"), 1);
}

}  // namespace
}  // namespace mirovale
