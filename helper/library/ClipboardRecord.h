#pragma once
// The clipboard record the movie hands over when it copies: up to three parts joined by
// "!}-{!": a text, an image (Base64 data, or "location:" with one further character and a path)
// and the movie's serialised object for the private pasteboard type.

#include <optional>
#include <string>

namespace mirovale {

struct ClipboardRecord {
  static constexpr const char* kSeparator = "!}-{!";

  std::optional<std::string> text;
  std::optional<std::string> image;
  std::optional<std::string> object;

  // A part is absent when the record has fewer parts, or it is empty or exactly "null"; parts
  // after the third are ignored. The record is taken over: its longest part (a copied text of
  // megabytes, a picture's Base64) keeps the record's memory instead of being copied.
  static ClipboardRecord split(std::string record);
};

// Whether an image part names a file ("location:...") rather than holding the data.
bool isImageLocation(const std::string& imagePart);
// The path of a "location:" image part: the text from its eleventh character on. A path that
// begins with "scripts" lies inside the resources folder; one that would leave it through ".."
// is refused (nothing). Any other path is taken as it is.
std::optional<std::string> imageLocationPath(const std::string& imagePart, const std::string& resourcePath);

}  // namespace mirovale
