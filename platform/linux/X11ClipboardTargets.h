#pragma once
// How the pasteboard's types travel as targets of the X CLIPBOARD selection, for the side that
// serves it and the side that reads it:
//
// | type | served as | read from, first found |
// |---|---|---|
// | text | UTF8_STRING, text/plain;charset=utf-8, STRING (when the text fits Latin-1), TEXT | the same, in that order |
// | picture (TIFF) | image/tiff, image/png (made from the same picture) | image/tiff, image/png, image/jpeg, image/bmp, image/gif |
// | files | text/uri-list, x-special/gnome-copied-files | the same, in that order |
// | any other | the target of the type's name | the same |
//
// Plain functions over names and bytes: no display is needed, so they can be tested and fuzzed.

#include <optional>
#include <string>
#include <vector>

namespace mirovale::clipboard {

// Targets of the selection protocol itself, never a type.
bool isProtocolTarget(const std::string& target);

// The targets that serve a type, in the order they are listed to readers; `data` is the type's
// data (a text is offered as STRING only when it fits Latin-1).
std::vector<std::string> targetsForType(const std::string& type, const std::string& data);
// The targets to ask for when reading a type, in order of preference.
std::vector<std::string> readTargetsForType(const std::string& type);
// The pasteboard types a list of offered targets stands for, in the order of first appearance.
std::vector<std::string> typesForTargets(const std::vector<std::string>& targets);

// What a request for one of the targets serving a type gets: the property type, and the bytes
// when they differ from the type's data (nothing: the data as it is). The picture made on demand
// (image/png) is the owner's to make; nothing for it here.
struct TargetData {
  std::string propertyType;
  std::optional<std::string> converted;
};
std::optional<TargetData> dataForTarget(const std::string& type, const std::string& target, const std::string& data);
constexpr const char* kPngTarget = "image/png";

// Data that arrived under a target (with the property type the owner gave it) as data of the
// type: texts become valid UTF-8 (Latin-1 converted), a file list a URI list. Nothing when the
// data cannot stand for the type (a text in an encoding we do not read).
std::optional<std::string> dataFromTarget(const std::string& type, const std::string& target,
                                          const std::string& propertyType, std::string data);

// Text conversions for STRING, which holds Latin-1.
bool fitsLatin1(const std::string& text);
std::optional<std::string> utf8ToLatin1(const std::string& text);
std::string latin1ToUtf8(const std::string& text);

// A URI list as the file managers' "x-special/gnome-copied-files" holds it, and back.
std::string gnomeCopiedFiles(const std::string& uriList);
std::string uriListFromGnomeCopiedFiles(const std::string& text);

}  // namespace mirovale::clipboard
