#include "platform/Xml.h"

#include "platform/Files.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace mirovale {
namespace {

// No entity substitution, no DTD loading, no network; keep blank text nodes as written.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

xmlNodePtr asNode(void* p) { return static_cast<xmlNodePtr>(p); }
const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string takeString(xmlChar* text) {
  if (!text) return {};
  std::string s(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return s;
}

// libxml2 prints some errors itself, past XML_PARSE_NOERROR (input in a broken encoding, text
// that is not UTF-8 on output), straight to standard error and so into the log file in no log
// format. Callers learn of each failure from the answer and xmlGetLastError instead. The handler
// is kept per thread by libxml2, so each thread installs it once.
void ignoreLibxmlMessage(void*, const char*, ...) {}
void quietLibxml() {
  thread_local bool quiet = false;
  if (!quiet) {
    xmlSetGenericErrorFunc(nullptr, ignoreLibxmlMessage);
    quiet = true;
  }
}

std::string lastErrorText() {
  const xmlError* error = xmlGetLastError();
  if (!error || !error->message) return "unknown XML error";
  std::string message = error->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

}  // namespace

bool XmlNode::isElement() const { return node_ && asNode(node_)->type == XML_ELEMENT_NODE; }
bool XmlNode::isAttribute() const { return node_ && asNode(node_)->type == XML_ATTRIBUTE_NODE; }

void XmlNode::setAttributeValue(const std::string& value) {
  if (!isAttribute()) return;
  xmlAttrPtr attribute = reinterpret_cast<xmlAttrPtr>(node_);
  // Through the owning element, so that the value is stored as plain text, not parsed as markup.
  if (attribute->parent) xmlSetNsProp(attribute->parent, attribute->ns, attribute->name, x(value));
}

bool XmlNode::isText() const {
  return node_ && (asNode(node_)->type == XML_TEXT_NODE || asNode(node_)->type == XML_CDATA_SECTION_NODE);
}

std::optional<std::string> XmlNode::name() const {
  if (!node_) return std::nullopt;
  xmlNodePtr n = asNode(node_);
  if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE && n->type != XML_PI_NODE) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(n->name));
}

std::optional<std::string> XmlNode::attribute(const std::string& name) const {
  if (!isElement()) return std::nullopt;
  xmlChar* value = xmlGetProp(asNode(node_), x(name));
  if (!value) return std::nullopt;
  return takeString(value);
}

void XmlNode::setAttribute(const std::string& name, const std::string& value) {
  if (isElement()) xmlSetProp(asNode(node_), x(name), x(value));
}

std::string XmlNode::textContent() const {
  if (!node_) return {};
  return takeString(xmlNodeGetContent(asNode(node_)));
}

std::string XmlNode::toXml() const {
  if (!node_) return {};
  // A text node is its escaped text: written here, without the writer's buffer and its copy.
  if (asNode(node_)->type == XML_TEXT_NODE) {
    const char* content = reinterpret_cast<const char*>(asNode(node_)->content);
    std::string text;
    appendXmlContent(text, content ? content : "");
    return text;
  }
  quietLibxml();
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, asNode(node_)->doc, asNode(node_), 0, 0);
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return s;
}

std::vector<XmlNode> XmlNode::children() const {
  std::vector<XmlNode> out;
  if (!node_) return out;
  for (xmlNodePtr c = asNode(node_)->children; c; c = c->next) out.emplace_back(c);
  return out;
}

std::vector<XmlNode> XmlNode::childElements() const {
  std::vector<XmlNode> out;
  if (!node_) return out;
  for (xmlNodePtr c = asNode(node_)->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out.emplace_back(c);
  }
  return out;
}

XmlNode XmlNode::firstChild() const { return node_ ? XmlNode(asNode(node_)->children) : XmlNode(); }
XmlNode XmlNode::parent() const { return node_ ? XmlNode(asNode(node_)->parent) : XmlNode(); }

std::vector<XmlNode> XmlNode::descendantElements(const std::optional<std::string>& name) const {
  std::vector<XmlNode> out;
  if (!node_) return out;
  xmlNodePtr top = asNode(node_);
  // Document order without recursion: down to the first child, else on to the next sibling of
  // the nearest level that has one.
  xmlNodePtr n = top->children;
  while (n) {
    if (n->type == XML_ELEMENT_NODE && (!name || xmlStrEqual(n->name, x(*name)))) out.emplace_back(n);
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && n != top && !n->next) n = n->parent;
    n = (n && n != top) ? n->next : nullptr;
  }
  return out;
}

size_t XmlNode::index() const {
  if (!node_ || !asNode(node_)->parent) return 0;
  size_t i = 0;
  for (xmlNodePtr c = asNode(node_)->parent->children; c && c != asNode(node_); c = c->next) ++i;
  return i;
}

XmlNode XmlNode::insertChild(size_t index, const std::string& name) {
  if (!node_) return {};
  xmlNodePtr child = xmlNewDocNode(asNode(node_)->doc, nullptr, x(name), nullptr);
  xmlNodePtr at = asNode(node_)->children;
  for (size_t i = 0; at && i < index; ++i) at = at->next;
  return XmlNode(at ? xmlAddPrevSibling(at, child) : xmlAddChild(asNode(node_), child));
}

XmlNode XmlNode::addChild(const std::string& name, const std::optional<std::string>& text) {
  if (!node_) return {};
  xmlNodePtr child = xmlNewDocNode(asNode(node_)->doc, nullptr, x(name), nullptr);
  // An empty text is kept as a text node, so the element is written <name></name>.
  if (text) xmlAddChild(child, xmlNewDocText(asNode(node_)->doc, x(*text)));
  return XmlNode(xmlAddChild(asNode(node_), child));
}

void XmlNode::addText(const std::string& text) {
  if (node_) xmlNodeAddContent(asNode(node_), x(text));
}

void XmlNode::insertText(size_t index, const std::string& text) {
  if (!node_) return;
  xmlNodePtr at = asNode(node_)->children;
  for (size_t i = 0; at && i < index; ++i) at = at->next;
  if (!at) return addText(text);
  xmlNodePtr piece = xmlNewDocText(asNode(node_)->doc, x(text));
  // libxml2 merges the piece into text next to it (and frees it then); either way the tree owns it.
  xmlAddPrevSibling(at, piece);
}

XmlNode XmlNode::addCopy(const XmlNode& node) {
  if (!node_ || !node) return {};
  xmlNodePtr copy = xmlDocCopyNode(asNode(node.node_), asNode(node_)->doc, 1);
  return XmlNode(xmlAddChild(asNode(node_), copy));
}

void XmlNode::remove() {
  if (!node_) return;
  xmlUnlinkNode(asNode(node_));
  xmlFreeNode(asNode(node_));
  node_ = nullptr;
}

std::optional<std::vector<XmlNode>> XmlNode::xpath(const std::string& query) const {
  if (!node_) return std::nullopt;
  quietLibxml();
  xmlXPathContextPtr context = xmlXPathNewContext(asNode(node_)->doc);
  if (!context) return std::nullopt;
  context->node = asNode(node_);
  // The prefixes declared on the node and its ancestors name their namespaces in the query.
  if (asNode(node_)->type == XML_ELEMENT_NODE) {
    if (xmlNsPtr* spaces = xmlGetNsList(asNode(node_)->doc, asNode(node_))) {
      for (xmlNsPtr* ns = spaces; *ns; ++ns) {
        if ((*ns)->prefix && (*ns)->href) xmlXPathRegisterNs(context, (*ns)->prefix, (*ns)->href);
      }
      xmlFree(spaces);
    }
  }
  xmlXPathObjectPtr result = xmlXPathEvalExpression(x(query), context);
  std::optional<std::vector<XmlNode>> out;
  if (result) {
    out.emplace();
    if (result->type == XPATH_NODESET && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) out->emplace_back(result->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(result);
  }
  xmlXPathFreeContext(context);
  return out;
}

void removeNodes(const std::vector<XmlNode>& nodes) {
  // Only the outermost are removed: freeing one frees what it holds, so a handle inside it would
  // be left dangling.
  std::unordered_set<void*> all;
  for (const XmlNode& node : nodes) all.insert(node.node_);
  std::vector<XmlNode> outermost;
  for (const XmlNode& node : nodes) {
    bool inside = false;
    for (XmlNode up = node.parent(); up && !inside; up = up.parent()) inside = all.count(up.node_) > 0;
    if (!inside) outermost.push_back(node);
  }
  for (XmlNode node : outermost) node.remove();
}

XmlDocument::~XmlDocument() { xmlFreeDoc(static_cast<xmlDocPtr>(doc_)); }

std::unique_ptr<XmlDocument> XmlDocument::parse(std::string_view text, std::string* error, Limits limits) {
  quietLibxml();
  xmlResetLastError();
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    if (error) *error = "document too large";
    return nullptr;
  }
  int options = kParseOptions | (limits == kLargeText ? XML_PARSE_HUGE : 0);
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, options);
  // Past a limit (or out of memory) the parser stops where it is, says so as an error, and still
  // hands over what it built.
  const xmlError* last = xmlGetLastError();
  if (doc && last && (last->level == XML_ERR_FATAL || last->code == XML_ERR_NO_MEMORY)) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (!doc) {
    if (error) *error = lastErrorText();
    return nullptr;
  }
  return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

namespace {

// A document type's entities are kept, even by a parser without callbacks, in a document the
// parser makes for them and leaves to its caller.
void freePushParser(xmlParserCtxtPtr context) {
  if (context->myDoc) xmlFreeDoc(context->myDoc);
  xmlFreeParserCtxt(context);
}

}  // namespace

XmlCheck::XmlCheck() {
  quietLibxml();
  // No callbacks: the text is read and checked, nothing is built.
  static xmlSAXHandler nothing = [] {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    return handler;
  }();
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&nothing, nullptr, nullptr, 0, nullptr);
  if (context) xmlCtxtUseOptions(context, kParseOptions);
  context_ = context;
}

XmlCheck::~XmlCheck() {
  if (context_) freePushParser(static_cast<xmlParserCtxtPtr>(context_));
}

namespace {

// Hands text to a push parser in pieces: it refuses to look more than 10 MB ahead in the piece it
// was given. False once the parser has failed or was stopped.
bool pushText(xmlParserCtxtPtr context, std::string_view text) {
  constexpr std::size_t kLargest = std::size_t{64} << 10;
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), kLargest);
    if (xmlParseChunk(context, text.data(), static_cast<int>(n), 0) != 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

// Ends a push parser's text; answers whether the whole text was well-formed, and *error why not.
bool pushEnd(xmlParserCtxtPtr context, bool failed, std::string* error) {
  if (!failed && xmlParseChunk(context, nullptr, 0, 1) != 0) failed = true;
  bool ok = !failed && context->wellFormed;
  if (!ok && error) {
    const xmlError* last = xmlCtxtGetLastError(context);
    std::string message = last && last->message ? last->message : "not well-formed";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    *error = message;
  }
  return ok;
}

}  // namespace

void XmlCheck::add(std::string_view piece) {
  auto* context = static_cast<xmlParserCtxtPtr>(context_);
  if (context && !failed_ && !pushText(context, piece)) failed_ = true;
}

bool XmlCheck::finish(std::string* error) {
  auto* context = static_cast<xmlParserCtxtPtr>(context_);
  if (!context) {
    if (error) *error = "no parser";
    return false;
  }
  return pushEnd(context, failed_, error);
}

// The parser's callbacks, each handing on to the stream's handler or ending the reading.
struct XmlStream::Callbacks {
  static XmlStream& of(void* user) { return *static_cast<XmlStream*>(user); }
  static std::string_view view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
  }
  static void refuse(void* user) {
    XmlStream& stream = of(user);
    stream.unsupported_ = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(stream.context_));
  }

  static void startDocument(void* user) {
    XmlStream& stream = of(user);
    auto* context = static_cast<xmlParserCtxtPtr>(stream.context_);
    const xmlChar* encoding = context->encoding;
    if (encoding && xmlStrcasecmp(encoding, BAD_CAST "UTF-8") != 0) return refuse(user);
    int standalone = context->standalone == 1 || context->standalone == 0 ? context->standalone : -1;
    stream.handler_.declaration(context->version ? view(context->version) : "1.0", standalone);
  }
  static void startElement(void* user, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
                           int namespaces, const xmlChar**, int count, int, const xmlChar** attributes) {
    XmlStream& stream = of(user);
    if (prefix || uri || namespaces > 0) return refuse(user);
    stream.attributes_.clear();
    // Five pointers per attribute: name, prefix, namespace, value and the value's end.
    for (int i = 0; i < count; ++i) {
      const xmlChar** attribute = attributes + 5 * i;
      if (attribute[1] || attribute[2]) return refuse(user);
      stream.attributes_.push_back(
          {view(attribute[0]), std::string_view(reinterpret_cast<const char*>(attribute[3]),
                                                static_cast<size_t>(attribute[4] - attribute[3]))});
    }
    stream.handler_.startElement(view(name), stream.attributes_);
  }
  static void endElement(void* user, const xmlChar* name, const xmlChar*, const xmlChar*) {
    of(user).handler_.endElement(view(name));
  }
  static void characters(void* user, const xmlChar* text, int length) {
    of(user).handler_.text(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
  }
  static void comment(void* user, const xmlChar* text) { of(user).handler_.comment(view(text)); }
  static void processingInstruction(void* user, const xmlChar*, const xmlChar*) { refuse(user); }
  static void cdata(void* user, const xmlChar*, int) { refuse(user); }
  static void documentType(void* user, const xmlChar*, const xmlChar*, const xmlChar*) { refuse(user); }
  static void reference(void* user, const xmlChar*) { refuse(user); }
};

XmlStream::XmlStream(XmlStreamHandler& handler) : handler_(handler) {
  quietLibxml();
  static xmlSAXHandler callbacks = [] {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startDocument = Callbacks::startDocument;
    handler.startElementNs = Callbacks::startElement;
    handler.endElementNs = Callbacks::endElement;
    handler.characters = Callbacks::characters;
    handler.ignorableWhitespace = Callbacks::characters;
    handler.comment = Callbacks::comment;
    handler.processingInstruction = Callbacks::processingInstruction;
    handler.cdataBlock = Callbacks::cdata;
    // Stopped as soon as its name is read, before any entity of it is declared.
    handler.internalSubset = Callbacks::documentType;
    handler.externalSubset = Callbacks::documentType;
    handler.reference = Callbacks::reference;
    return handler;
  }();
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&callbacks, this, nullptr, 0, nullptr);
  // Without a document type the only references are the predefined ones and characters:
  // replacing them gives attribute values decoded as the document's nodes hold them.
  if (context) xmlCtxtUseOptions(context, kParseOptions | XML_PARSE_NOENT);
  context_ = context;
}

XmlStream::~XmlStream() {
  if (context_) freePushParser(static_cast<xmlParserCtxtPtr>(context_));
}

void XmlStream::add(std::string_view piece) {
  auto* context = static_cast<xmlParserCtxtPtr>(context_);
  if (!started_ && !piece.empty()) {
    started_ = true;
    // Only UTF-8 (with or without its byte order mark) is read here: text in another encoding
    // starts with another byte.
    unsigned char first = static_cast<unsigned char>(piece[0]);
    if (first != '<' && first != 0xEF && first != ' ' && first != '\t' && first != '\n' && first != '\r') {
      unsupported_ = true;
    }
  }
  if (ended_) return;
  // The document parser takes a NUL byte as the end of the text (what follows the root element
  // there is not read); so does the stream, so that both read the same documents.
  if (size_t nul = piece.find('\0'); nul != std::string_view::npos) {
    piece = piece.substr(0, nul);
    ended_ = true;
  }
  if (context && !failed_ && !unsupported_ && !pushText(context, piece)) failed_ = true;
}

XmlStream::Result XmlStream::finish(std::string* error) {
  auto* context = static_cast<xmlParserCtxtPtr>(context_);
  if (!context) {
    if (error) *error = "no parser";
    return Result::DoesNotParse;
  }
  if (unsupported_) return Result::Unsupported;
  bool read = pushEnd(context, failed_, error);
  // A stop in the last callbacks shows only now.
  if (unsupported_) return Result::Unsupported;
  return read ? Result::Read : Result::DoesNotParse;
}

XmlStream::Result XmlStream::readFile(const std::string& path, size_t maxBytes, XmlStreamHandler& handler,
                                      std::string* error) {
  std::uint64_t size = 0;
  int fd = openRegularFile(path, Links::follow, error, &size);
  if (fd < 0) return Result::DoesNotParse;
  XmlStream stream(handler);
  std::optional<std::string> failure;
  if (size > maxBytes) failure = "file too large";
  std::vector<char> buffer(std::size_t{64} << 10);
  for (std::uint64_t total = 0; !failure;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = describeError(errno);
    if (n <= 0) break;
    total += static_cast<std::uint64_t>(n);
    // A file that grows while it is read stops at the limit.
    if (total > maxBytes) failure = "file too large";
    else stream.add(std::string_view(buffer.data(), static_cast<size_t>(n)));
    if (stream.unsupported_ || stream.failed_ || stream.ended_) break;
  }
  close(fd);
  if (failure) {
    if (error) *error = *failure;
    return Result::DoesNotParse;
  }
  return stream.finish(error);
}

std::unique_ptr<XmlDocument> XmlDocument::load(const std::string& path, std::string* error) {
  // Read as every file is: never a FIFO or a device, never without bound.
  auto text = readFile(path, error);
  return text ? parse(*text, error) : nullptr;
}

std::unique_ptr<XmlDocument> XmlDocument::create(const std::string& rootName, bool standalone) {
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (standalone) doc->standalone = 1;
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, x(rootName), nullptr);
  xmlDocSetRootElement(doc, root);
  return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

XmlNode XmlDocument::root() const { return XmlNode(xmlDocGetRootElement(static_cast<xmlDocPtr>(doc_))); }

std::string XmlDocument::toString(bool declaration, bool indent) const {
  quietLibxml();
  xmlBufferPtr buffer = xmlBufferCreate();
  int options = (declaration ? 0 : XML_SAVE_NO_DECL) | (indent ? XML_SAVE_FORMAT : 0);
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", options);
  xmlSaveDoc(save, static_cast<xmlDocPtr>(doc_));
  xmlSaveClose(save);
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return s;
}

}  // namespace mirovale
