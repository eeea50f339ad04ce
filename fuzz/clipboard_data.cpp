// What other programs put on the X clipboard, read as the pasteboard's types: texts in each
// encoding, file lists in both forms, target lists and 32-bit items. The first byte picks the
// target the data arrived under and the property type the owner gave it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/linux/X11ClipboardTargets.h"
#include "platform/linux/X11SelectionProperty.h"

namespace {

const char* const kTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/uri-list",
                                "x-special/gnome-copied-files", "image/png", "MiroValeFormat"};
const char* const kPropertyTypes[] = {"UTF8_STRING", "STRING", "COMPOUND_TEXT", "text/plain", "ATOM"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirovale;
  if (size == 0) return 0;
  std::string target = kTargets[data[0] % 8];
  std::string propertyType = kPropertyTypes[(data[0] >> 3) % 5];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  for (const auto& type : clipboard::typesForTargets({target})) {
    if (auto value = clipboard::dataFromTarget(type, target, propertyType, bytes)) {
      if (type == Pasteboard::kFilenamesType) pathsFromUriList(*value);
    }
  }
  // The same bytes as a list of target names, one a line, and as 32-bit items.
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= bytes.size() && names.size() < 64) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    names.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  clipboard::typesForTargets(names);
  atomsOfProperty(bytes, 1024);
  // What we would serve of it again.
  for (const char* type : {Pasteboard::kStringType, Pasteboard::kFilenamesType}) {
    for (const auto& served : clipboard::targetsForType(type, bytes)) clipboard::dataForTarget(type, served, bytes);
  }
  return 0;
}
