/*
 * Gives a save path the first allowed type as its extension unless its own extension already
 * matches one of them, compared without case.
 */
#include "platform/FilePanels.h"

#include <strings.h>

#include "platform/Files.h"

namespace mirovale {

std::string withAllowedType(const std::string& path, const std::vector<std::string>& allowedTypes) {
  if (allowedTypes.empty()) return path;
  std::string name = lastPathComponent(path);
  size_t dot = name.rfind('.');
  // A dot that begins the name is not an extension: ".mov" with ["mov"] becomes ".mov.mov".
  if (dot != std::string::npos && dot > 0) {
    std::string extension = name.substr(dot + 1);
    for (const auto& type : allowedTypes) {
      if (strcasecmp(type.c_str(), extension.c_str()) == 0) return path;
    }
  }
  // An unmatched extension is kept: "clip.txt" with ["mov"] becomes "clip.txt.mov".
  return path + "." + allowedTypes.front();
}

}  // namespace mirovale
