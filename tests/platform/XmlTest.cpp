/*
 * Tests the XML layer: walking and editing parsed documents, writing declarations back, deciding
 * which text XML can hold and escaping the rest, decoding references in place, and the limits on
 * nesting depth and text size. The last test feeds the same texts to the parser, to XmlCheck and
 * to XmlStream in pieces of 1 byte, 7 bytes and the whole length. All three must agree on which
 * texts are well formed, except that the stream may instead report a text as unsupported.
 */
#include <gtest/gtest.h>

#include "platform/Xml.h"

namespace mirovale {
namespace {

// Lists each node's n attribute, or "?" where it has none, so that node order can be compared
// compactly.
std::vector<std::string> names(const std::vector<XmlNode>& nodes) {
  std::vector<std::string> out;
  for (const XmlNode& node : nodes) out.push_back(node.attribute("n").value_or("?"));
  return out;
}

TEST(Xml, DescendantsComeInDocumentOrderWithoutTheNodeItself) {
  // The root, n=0, is left out and the text node is skipped. Elements come depth first, so 2, 3
  // and 4 inside b=1 come before 5.
  auto doc = XmlDocument::parse("<a n='0'><b n='1'><a n='2'/>text<b n='3'><a n='4'/></b></b><a n='5'/></a>");
  EXPECT_EQ(names(doc->root().descendantElements()), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(names(doc->root().descendantElements("a")), (std::vector<std::string>{"2", "4", "5"}));
  // Element 2 has no children, so its list of descendants is empty.
  EXPECT_TRUE(doc->root().descendantElements("a").front().descendantElements().empty());
}

TEST(Xml, ChildrenAreInsertedAtAPlaceAmongAllChildNodes) {
  auto doc = XmlDocument::parse("<r>t<x/><y/></r>");
  // y is the second child element but the third child node, after the text and x.
  XmlNode y = doc->root().childElements()[1];
  EXPECT_EQ(y.index(), 2u);  // the text counts
  // Inserting m at y's index places it before y. Index 99 is past the end and appends z; index 0
  // puts f before the text.
  doc->root().insertChild(y.index(), "m");
  doc->root().insertChild(99, "z");
  doc->root().insertChild(0, "f");
  EXPECT_EQ(doc->root().toXml(), "<r><f/>t<x/><m/><y/><z/></r>");
}

TEST(Xml, RemovingNestedNodesRemovesEachOnce) {
  auto doc = XmlDocument::parse("<r><i n='1'><i n='2'><i n='3'/></i></i><i n='4'/><k/></r>");
  // The list holds 1, 2 nested in 1, 3 nested in 2, and 4. Removing 1 already takes 2 and 3 with
  // it, yet each node must come out only once, and k must stay.
  removeNodes(doc->root().descendantElements("i"));
  EXPECT_EQ(doc->root().toXml(), "<r><k/></r>");
}

TEST(Xml, AStandaloneDocumentSaysSoInItsDeclaration) {
  // Passing true writes standalone="yes" and an encoding of UTF-8 into the declaration, followed
  // by a newline and the empty root.
  EXPECT_EQ(XmlDocument::create("r", true)->toString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<r/>\n");
  // A parsed document keeps its declaration.
  auto parsed = XmlDocument::parse("<?xml version=\"1.0\" standalone=\"no\"?><r/>");
  // The parsed declaration had no encoding, yet one is written out; its standalone="no" is kept.
  EXPECT_EQ(parsed->toString(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<r/>\n");
}

TEST(Xml, TextThatXmlCannotHoldIsToldAndNamedEscaped) {
  struct Case {
    std::string text;
    bool xml;
    std::string escaped;
  };
  // Each case pairs a text with whether XML can hold it and with its escaped form. Bytes that
  // cannot be held are written as \xNN. Tab and newline are escaped too although XML holds them,
  // and so is the backslash itself, as \x5c.
  const Case cases[] = {
      {"plain/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.jpg", true, "plain/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.jpg"},
      {"tab\tand\nline", true, "tab\\x09and\\x0aline"},
      {"caf\xe9.jpg", false, "caf\\xe9.jpg"},                   // Latin-1
      {"red\x1b[31m.png", false, "red\\x1b[31m.png"},           // a control character
      {std::string("nul\0.png", 8), false, "nul\\x00.png"},
      {"\xc0\xae.png", false, "\\xc0\\xae.png"},                 // an overlong "."
      {"\xed\xa0\x80.png", false, "\\xed\\xa0\\x80.png"},         // a surrogate
      {"\xef\xbf\xbe", false, "\\xef\\xbf\\xbe"},                 // U+FFFE
      {"\xef\xbf\xbf", false, "\\xef\\xbf\\xbf"},                 // U+FFFF
      {"\xef\xbf\xbd", true, "\xef\xbf\xbd"},                     // U+FFFD
      {"\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"},     // past U+10FFFF
      {"cut\xe2\x82", false, "cut\\xe2\\x82"},
      {"back\\slash", true, "back\\x5cslash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(isXmlText(c.text), c.xml);
    EXPECT_EQ(escapedNonXmlText(c.text), c.escaped);
    // Only text that XML can hold goes through an attribute and a fresh parse, and it must come
    // back unchanged, tab and newline included.
    if (c.xml) {
      // What is XML text is written and read back as it is.
      auto document = XmlDocument::create("r");
      document->root().setAttribute("name", c.text);
      auto back = XmlDocument::parse(document->toString());
      ASSERT_TRUE(back);
      EXPECT_EQ(back->root().attribute("name"), c.text);
    }
  }
}

// References decode in the text's own memory: each character written where its reference was
// read. What is no reference (a NUL's, one past U+10FFFF, an unknown name, no ";") stays as it is,
// and so do bytes that are no UTF-8.
TEST(Xml, ReferencesDecodeInPlaceAndWhatIsNoReferenceStays) {
  // Decimal references, hex references with x or X, and leading zeros all decode. A decimal
  // reference with nine digits stays as written, though eight digits decode. Bytes that are not
  // UTF-8 pass through while the &lt; between them still decodes.
  const std::pair<std::string, std::string> cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"a&#10;b&#x9;c&#X41;&#65;", "a\nb\tcAA"},
      {"&#xfc;&#8364;&#x1F600;&#128512;!", "\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\xf0\x9f\x98\x80!"},
      {"&#0;&#x110000;&#xD800;&#000000065;&nbsp;&#;& x &amp", "&#0;&#x110000;&#xD800;&#000000065;&nbsp;&#;& x &amp"},
      {"&#00000065;&#x0000041;", "AA"},
      {"bad \xc3( &lt; \xff", "bad \xc3( < \xff"},
      {std::string("nul\0&amp;\0", 10), std::string("nul\0&\0", 6)},
  };
  for (const auto& [text, decoded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeXmlText(text), decoded);
  }
}

TEST(Xml, DocumentsReadBackUpToTheDepthTheParserTakes) {
  // Builds depth nested empty e elements: all opening tags first, then all closing tags.
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  // Exactly kMaxDepth parses. kMaxDepth + 2 is refused with an error that mentions depth.
  EXPECT_TRUE(XmlDocument::parse(nested(XmlDocument::kMaxDepth)));
  std::string error;
  EXPECT_FALSE(XmlDocument::parse(nested(XmlDocument::kMaxDepth + 2), &error));
  EXPECT_NE(error.find("depth"), std::string::npos) << error;
}

TEST(Xml, ATextLargerThanTheParsersTextLimitIsReadWholeOrRefusedNeverCut) {
  // 11 MB of text in one node, past the parser's own 10 MB limit on a text node; references make
  // the parser hand the text over in pieces.
  std::string text, document = "<r>";
  // Each round adds the same line to the expected text and its escaped form to the document, until
  // the text reaches 11 MiB (11 << 20 bytes).
  while (text.size() < (11u << 20)) {
    text += "Tom & Jerry, line after line\n";
    document += "Tom &amp; Jerry, line after line\n";
  }
  document += "</r>";
  std::string error;
  // kLargeText lets the parser take the whole text, whose decoded length must match. Without it
  // the document must be refused with an error.
  auto whole = XmlDocument::parse(document, &error, XmlDocument::kLargeText);
  ASSERT_TRUE(whole) << error;
  EXPECT_EQ(whole->root().textContent().size(), text.size());
  auto limited = XmlDocument::parse(document, &error);
  // A successful parse here would have cut the text, so it is reported as a failure along with the
  // length that was read.
  if (limited) ADD_FAILURE() << "a text cut to " << limited->root().textContent().size() << " bytes was read as the document";
  EXPECT_FALSE(error.empty());
}

TEST(Xml, ACheckOrAStreamInPiecesAgreesWithTheParser) {
  std::string large = "<?xml version=\"1.0\"?>\n<r>";
  while (large.size() < (std::size_t{12} << 20)) large += "<m label=\"IMG_1000.jpg\" FileName=\"/p/caf\xc3\xa9\"/>";
  large += "</r>\n";
  // The internal entity definition is well formed, so the parser and XmlCheck must accept it, and
  // the stream must accept it or report it unsupported.
  const std::pair<std::string, bool> cases[] = {
      {"<r a=\"1\"><c/>text &amp; more</r>", true},
      {large, true},
      {"<r><c></r>", false},
      {"<r a=\"caf\xe9\"/>", false},
      {"<r>\x1b</r>", false},
      {"<r/><r/>", false},
      {"", false},
      {"<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>", true},
  };
  for (const auto& [text, wellFormed] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(static_cast<bool>(XmlDocument::parse(text)), wellFormed);
    // Pieces of 1 and 7 bytes are skipped for the 12 MiB text. text.size() + 1 feeds a text in one
    // piece, and the empty text in none.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size() + 1}) {
      if (piece < 64 && text.size() > 1000) continue;
      XmlCheck check;
      for (std::size_t at = 0; at < text.size(); at += piece) check.add(std::string_view(text).substr(at, piece));
      std::string error;
      EXPECT_EQ(check.finish(&error), wellFormed) << piece << ": " << error;
      // A stream reads what the parser reads, or says it does not read it.
      struct Nothing : XmlStreamHandler {
        void declaration(std::string_view, int) override {}
        void startElement(std::string_view, const std::vector<Attribute>&) override {}
        void endElement(std::string_view) override {}
        void text(std::string_view) override {}
        void comment(std::string_view) override {}
      } nothing;
      XmlStream stream(nothing);
      for (std::size_t at = 0; at < text.size(); at += piece) stream.add(std::string_view(text).substr(at, piece));
      XmlStream::Result result = stream.finish();
      // Unsupported is accepted for any case; otherwise a Read result must match the parser's
      // answer.
      if (result != XmlStream::Result::Unsupported) {
        EXPECT_EQ(result == XmlStream::Result::Read, wellFormed) << piece;
      }
    }
  }
}

}  // namespace
}  // namespace mirovale
