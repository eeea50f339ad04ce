#pragma once
// A thin wrapper over libxml2 for every XML text the system reads or writes. Parsing never
// expands a declared entity, never loads a DTD and never touches the network.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/XmlText.h"

namespace mirovale {

class XmlDocument;

// A handle on a node of an XmlDocument; valid while the document lives and the node is in it.
class XmlNode {
 public:
  XmlNode() = default;
  explicit operator bool() const { return node_ != nullptr; }

  bool isElement() const;
  bool isText() const;
  bool isAttribute() const;
  // An attribute node's value, stored as given (escaped when written out); other nodes ignore it.
  void setAttributeValue(const std::string& value);
  // The node's name; nothing for a node without one (text, comment).
  std::optional<std::string> name() const;
  std::optional<std::string> attribute(const std::string& name) const;
  void setAttribute(const std::string& name, const std::string& value);
  // All text below the node, decoded.
  std::string textContent() const;
  // The node written out as XML text (an element with its markup, a text node escaped).
  std::string toXml() const;

  std::vector<XmlNode> children() const;       // every child node
  std::vector<XmlNode> childElements() const;  // element children only
  XmlNode firstChild() const;
  XmlNode parent() const;
  // Element descendants in document order, the node itself excluded; only those of that name
  // when one is given.
  std::vector<XmlNode> descendantElements(const std::optional<std::string>& name = std::nullopt) const;
  // The node's position among all its parent's child nodes; 0 without a parent.
  size_t index() const;

  // Adds an element child (with text content when given) and answers it.
  XmlNode addChild(const std::string& name, const std::optional<std::string>& text = std::nullopt);
  void addText(const std::string& text);
  // Adds a text child at that position among all child nodes (appended past the last); text
  // next to it is merged into one text node, as libxml2 keeps text.
  void insertText(size_t index, const std::string& text);
  // Adds an element child at that position among all child nodes (appended past the last) and
  // answers it.
  XmlNode insertChild(size_t index, const std::string& name);
  // Adds a deep copy of a node of another (or the same) document.
  XmlNode addCopy(const XmlNode& node);
  // Unlinks the node from its document and frees it; the handle is invalid afterwards.
  void remove();

  // Evaluates an XPath query with this node as context; the namespace prefixes declared on an
  // element context and its ancestors may be used. Nothing on an evaluation error.
  std::optional<std::vector<XmlNode>> xpath(const std::string& query) const;

  explicit XmlNode(void* node) : node_(node) {}

 private:
  friend void removeNodes(const std::vector<XmlNode>& nodes);

  void* node_ = nullptr;
};

class XmlDocument {
 public:
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The deepest nesting of elements that parse reads (the root element at depth 1): a document
  // nested deeper can be written but not read back.
  static constexpr int kMaxDepth = 256;

  // The parser takes at most 10 MB of text in one node; kLargeText takes any, for texts already
  // bounded by whoever read them (a movie line's values: a teacher's copied text can be larger).
  enum Limits { kUsualLimits, kLargeText };
  // Parses a text; on failure answers nothing and puts the parser's message in *error. A text
  // the parser gave up on part way (a text node past its limit) is a failure, never a document
  // of what was read up to there.
  static std::unique_ptr<XmlDocument> parse(std::string_view text, std::string* error = nullptr,
                                            Limits limits = kUsualLimits);
  // Parses a file, read as readFile reads it: a regular file of bounded size.
  static std::unique_ptr<XmlDocument> load(const std::string& path, std::string* error = nullptr);
  // A new document holding only a root element of that name; its declaration says
  // standalone="yes" when asked.
  static std::unique_ptr<XmlDocument> create(const std::string& rootName, bool standalone = false);

  XmlNode root() const;
  // The whole document as text: with or without the XML declaration, indented or on one line.
  std::string toString(bool declaration = true, bool indent = false) const;

 private:
  explicit XmlDocument(void* doc) : doc_(doc) {}
  void* doc_;
};

// Tells whether a text given in pieces is a document that parse reads, without building it: for
// a large text about to be written, at a fraction of parse's time and memory.
class XmlCheck {
 public:
  XmlCheck();
  ~XmlCheck();
  XmlCheck(const XmlCheck&) = delete;
  XmlCheck& operator=(const XmlCheck&) = delete;

  void add(std::string_view piece);
  // Whether the pieces made a well-formed document; on failure *error says why.
  bool finish(std::string* error = nullptr);

 private:
  void* context_;
  bool failed_ = false;
};

// What an XmlStream finds, in document order. Views are valid during the call only.
class XmlStreamHandler {
 public:
  struct Attribute {
    std::string_view name;
    std::string_view value;  // decoded, as XmlNode::attribute gives it
  };
  virtual ~XmlStreamHandler() = default;
  // Before anything else: the declaration's version ("1.0" without one) and standalone (1 yes,
  // 0 no, -1 not said).
  virtual void declaration(std::string_view version, int standalone) = 0;
  virtual void startElement(std::string_view name, const std::vector<Attribute>& attributes) = 0;
  virtual void endElement(std::string_view name) = 0;
  // Text, decoded; one text node may come in several calls.
  virtual void text(std::string_view text) = 0;
  virtual void comment(std::string_view text) = 0;
};

// Reads an XML text in pieces and tells a handler what it holds, without building a document:
// for a large file that is copied with a few changes, in a fraction of parse's memory. It reads
// what parse reads, under the same limits, but only documents in UTF-8 made of elements,
// attributes, text and comments; anything else (a document type, processing instructions, CDATA
// sections, namespaces, another encoding) ends the reading as Unsupported, so that the caller
// can take the document instead.
class XmlStream {
 public:
  enum class Result { Read, DoesNotParse, Unsupported };

  explicit XmlStream(XmlStreamHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  void add(std::string_view piece);
  // How the reading ended; on DoesNotParse *error says why.
  Result finish(std::string* error = nullptr);

  // Reads a regular file of at most maxBytes (opened as readRegularFile opens it) through the
  // handler; a file that cannot be read is DoesNotParse, with *error saying why.
  static Result readFile(const std::string& path, size_t maxBytes, XmlStreamHandler& handler,
                         std::string* error = nullptr);

 private:
  struct Callbacks;

  XmlStreamHandler& handler_;
  void* context_;
  bool unsupported_ = false;
  bool failed_ = false;
  bool started_ = false;
  bool ended_ = false;  // a NUL byte ended the text
  std::vector<XmlStreamHandler::Attribute> attributes_;
};

// Removes each node from its document; nodes inside another of them go with it.
void removeNodes(const std::vector<XmlNode>& nodes);

}  // namespace mirovale
