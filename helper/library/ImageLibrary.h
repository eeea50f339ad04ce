#pragma once
// The image library's document "Category.xml": a tree of Category elements (ID, label) holding
// Media entries (label, FileName, ID), with three categories known by their fixed identifiers.

#include <memory>
#include <string>

#include "platform/Xml.h"

namespace mirovale::imagelibrary {

constexpr char kFileName[] = "Category.xml";
constexpr char kThumbsFolder[] = "thumbs";
constexpr char kUserImagesFolder[] = "images";
constexpr char kUserImagesFile[] = "UserImages.xml";

// The root of the library, the category that receives every added picture, and the category
// before which a new My Images category is put.
constexpr char kRootCategoryID[] = "E26147A3-E566-42DD-917F-4E009468B9A0";
constexpr char kMyImagesCategoryID[] = "732000D8-D7DA-4972-9C5C-30C7A091725F";
constexpr char kAnchorCategoryID[] = "747ECFA7-3F70-44CF-80BA-7957977DE37B";
constexpr char kMyImagesLabel[] = "My Images";

// The largest library, user image list or image-folder file read (about a million entries).
constexpr size_t kMaxDocumentBytes = size_t{256} << 20;

// The first Category element with that ID below the node, in document order; with `orSelf` the
// node itself counts first. A null node when there is none.
XmlNode findCategory(const XmlNode& node, const std::string& id, bool orSelf = false);

// The library a fresh bundle falls back on: the root category, labelled "untitled", alone.
std::unique_ptr<XmlDocument> minimalLibrary();

// Appends a Media entry for the picture at that path with a new identifier.
XmlNode addMedia(XmlNode category, const std::string& label, const std::string& fileName);

// A library document as it is written to disk.
std::string libraryText(const XmlDocument& document);

// Writes a library document (the image library, the image-folder file) whole, through a
// temporary file, and only once its text was found to parse again: a reader is never handed a
// file it cannot read. False, with *error, otherwise; the file is then as it was.
bool writeLibraryDocument(const XmlDocument& document, const std::string& path, std::string* error = nullptr);

// Whether a picture's or folder's path can go into a library document as it is. One that cannot
// (not UTF-8, control characters) is left out: a W line names it, escaped.
bool canListPath(const std::string& path);

}  // namespace mirovale::imagelibrary
