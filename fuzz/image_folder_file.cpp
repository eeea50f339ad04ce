// Image-folder files from outside: the rescan that reads the stored file as a stream must write,
// byte for byte apart from the new identifiers, what the rescan of the parsed document writes, or
// leave the file as it was; a file it does not read must be one the parser refuses or one it
// hands to the document rescan.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "helper/library/ImageFolderMirror.h"
#include "helper/library/ImageFolderRescan.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Xml.h"

namespace {

std::string gFolder;

void writeAll(const std::string& path, std::string_view data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The text with every ID value blanked: new identifiers are random.
std::string withoutIdentifiers(const std::string& text) {
  std::string out;
  for (size_t at = 0;;) {
    size_t id = text.find("ID=\"", at);
    if (id == std::string::npos) return out + text.substr(at);
    size_t end = text.find('"', id + 4);
    if (end == std::string::npos) return out + text.substr(at);
    out += text.substr(at, id + 4 - at);
    at = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  char folder[] = "/tmp/fuzz-imagefolder-XXXXXX";
  if (!mkdtemp(folder)) abort();
  gFolder = folder;
  std::atexit([] { mirovale::removeTree(gFolder); });
  // The mirrored folder, by a relative path that inputs can name: pictures, a subfolder with one,
  // and an empty one.
  if (chdir(folder) != 0) abort();
  std::string photos = "P";
  for (const char* sub : {"", "/S", "/E"}) mkdir((photos + sub).c_str(), 0700);
  for (const char* file : {"/a.jpg", "/b.png", "/S/c.gif", "/notes.txt"}) writeAll(photos + file, "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mirovale::ImageFolderRescan;
  std::string_view stored(reinterpret_cast<const char*>(data), size);
  const std::string photos = "P", streamed = "streamed.xml", document = "document.xml";
  writeAll(streamed, stored);
  ImageFolderRescan rescan(photos, streamed);
  ImageFolderRescan::Outcome outcome = rescan.run();
  auto parsed = mirovale::XmlDocument::parse(stored);
  auto text = mirovale::readFile(streamed).value_or("");
  if (outcome != ImageFolderRescan::Outcome::Written) {
    if (text != stored) __builtin_trap();
    if (outcome == ImageFolderRescan::Outcome::DoesNotParse && parsed) __builtin_trap();
    return 0;
  }
  mirovale::XmlNode library = parsed ? mirovale::imageLibraryElement(*parsed) : mirovale::XmlNode();
  if (!library) __builtin_trap();
  mirovale::ImageFolderMirror(*parsed, document).scanNode(library, photos);
  if (withoutIdentifiers(text) != withoutIdentifiers(mirovale::readFile(document).value_or(""))) __builtin_trap();
  return 0;
}
