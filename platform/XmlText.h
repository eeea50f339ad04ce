#pragma once
// XML text without a parser: character checks, escaping as the XML writer escapes, and decoding
// of character references.

#include <optional>
#include <string>
#include <string_view>

namespace mirovale {

// Decodes the character references of XML text ("&lt;" to "<", "&#10;" to a line break), in the
// text's own memory: a text handed over is not copied. Handlers that use a received movie value
// as plain text decode it with this, once.
std::string decodeXmlText(std::string text);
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
// Makes `text` into head + text escaped as appendXmlContent escapes it + tail, in the text's own
// memory: escaping only grows a text, so it is written from the end backwards, each byte read
// before anything is written over it. The memory grows only where its room falls short.
void wrapXmlContent(std::string& text, std::string_view head, std::string_view tail);
// Character data (the text between two tags) as the document parser reads it and the writer
// writes that text node out again: references decoded, then escaped as appendXmlContent
// escapes. The data is text[from, from + size); on success `text` holds the rewritten data alone,
// written over its own memory (in two passes, for texts of megabytes) unless a run of ">", which
// grows, would overtake what is still to be read. False, and `text` untouched, for data the
// parser might read otherwise or refuse: markup, a literal CR or other control character, "]]>",
// a reference other than the five predefined ones and character references with at most eight
// digits, invalid UTF-8 or a character XML forbids. Such data takes the document's way.
bool rewriteXmlContent(std::string& text, std::size_t from, std::size_t size);

}  // namespace mirovale
