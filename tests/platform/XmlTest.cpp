#include <gtest/gtest.h>

#include "platform/Xml.h"

namespace mirovale {
namespace {

std::vector<std::string> names(const std::vector<XmlNode>& nodes) {
  std::vector<std::string> out;
  for (const XmlNode& node : nodes) out.push_back(node.attribute("n").value_or("?"));
  return out;
}

TEST(Xml, DescendantsComeInDocumentOrderWithoutTheNodeItself) {
  auto doc = XmlDocument::parse("<a n='0'><b n='1'><a n='2'/>text<b n='3'><a n='4'/></b></b><a n='5'/></a>");
  EXPECT_EQ(names(doc->root().descendantElements()), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(names(doc->root().descendantElements("a")), (std::vector<std::string>{"2", "4", "5"}));
  EXPECT_TRUE(doc->root().descendantElements("a").front().descendantElements().empty());
}

TEST(Xml, ChildrenAreInsertedAtAPlaceAmongAllChildNodes) {
  auto doc = XmlDocument::parse("<r>t<x/><y/></r>");
  XmlNode y = doc->root().childElements()[1];
  EXPECT_EQ(y.index(), 2u);  // the text counts
  doc->root().insertChild(y.index(), "m");
  doc->root().insertChild(99, "z");
  doc->root().insertChild(0, "f");
  EXPECT_EQ(doc->root().toXml(), "<r><f/>t<x/><m/><y/><z/></r>");
}

TEST(Xml, RemovingNestedNodesRemovesEachOnce) {
  auto doc = XmlDocument::parse("<r><i n='1'><i n='2'><i n='3'/></i></i><i n='4'/><k/></r>");
  removeNodes(doc->root().descendantElements("i"));
  EXPECT_EQ(doc->root().toXml(), "<r><k/></r>");
}

TEST(Xml, AStandaloneDocumentSaysSoInItsDeclaration) {
  EXPECT_EQ(XmlDocument::create("r", true)->toString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<r/>\n");
  // A parsed document keeps its declaration.
  auto parsed = XmlDocument::parse("<?xml version=\"1.0\" standalone=\"no\"?><r/>");
  EXPECT_EQ(parsed->toString(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<r/>\n");
}

}  // namespace
}  // namespace mirovale
