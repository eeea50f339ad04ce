#pragma once
// XML text without a parser: character checks, escaping as the XML writer escapes, and decoding
// of character references.

#include <optional>
#include <string>
#include <string_view>

namespace mirovale {

// Decodes the character references of XML text ("&lt;" to "<", "&#10;" to a line break).
// Handlers that use a received movie value as plain text decode it with this, once.
std::string decodeXmlText(std::string_view text);
// Whether the text can stand in an XML document as it is: valid UTF-8 holding only characters
// XML allows (no control characters but tab, line feed and carriage return; no U+FFFE, U+FFFF).
bool isXmlText(std::string_view text);
// The text for naming it in a log line: what isXmlText refuses, control characters and "\"
// written as \xNN per byte.
std::string escapedNonXmlText(std::string_view text);
// Escapes text for XML content or attribute values.
std::string escapeXmlText(std::string_view text);
// Appends text as the XML writer writes it into content ("<", ">", "&" and CR escaped) or into
// a double-quoted attribute value (also '"', LF and tab), growing `out` once, so that a long text
// is not copied more than once.
void appendXmlContent(std::string& out, std::string_view text);
void appendXmlAttribute(std::string& out, std::string_view text);
// Character data (the text between two tags) as the document parser reads it and the writer
// writes that text node out again: references decoded, then escaped as appendXmlContent
// escapes; in two passes over the data and one string, for texts of megabytes. Nothing for data
// the parser might read otherwise or refuse: markup, a literal CR or other control character,
// "]]>", a reference other than the five predefined ones and character references with at most
// eight digits, invalid UTF-8 or a character XML forbids. Such data takes the document's way.
std::optional<std::string> rewrittenXmlContent(std::string_view data);

}  // namespace mirovale
