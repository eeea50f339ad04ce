/*
 * Finds the running program's bundle folder, from a non-empty MIROVALE_BUNDLE or three levels up
 * from the executable's link target, and reads its Info.plist once into a map of texts that
 * infoValue, identifier and executablePath then answer from.
 */
#include "platform/MainBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace mirovale {

// Keeps only scalar values: strings, integers and reals as their text, booleans as the word "true"
// or "false"; any other kind of value is left out, so infoValue answers nothing for it.
std::map<std::string, std::string> readPropertyList(const std::string& path) {
  std::map<std::string, std::string> values;
  auto dictionary = readPropertyListDictionary(path);
  if (!dictionary) return values;
  for (const auto& [key, value] : *dictionary) {
    const std::string& kind = value.kind();
    if (kind == "string" || kind == "integer" || kind == "real") {
      values[key] = value.text();
    } else if (kind == "true" || kind == "false") {
      values[key] = kind;
    }
  }
  return values;
}

MainBundle::MainBundle(std::string bundlePath)
    : bundlePath_(std::move(bundlePath)), info_(readPropertyList(bundlePath_ + "/Contents/Info.plist")) {}

MainBundle MainBundle::fromExecutable() {
  if (const char* named = std::getenv("MIROVALE_BUNDLE"); named && *named) return MainBundle(named);
  std::error_code error;
  // For /opt/X.app/Contents/MacOS/X, the three parent_path steps give /opt/X.app.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // .../X.app/Contents/MacOS/X
  std::filesystem::path bundle = exe.parent_path().parent_path().parent_path();
  return MainBundle(bundle.string());
}

std::optional<std::string> MainBundle::pathForResource(const std::string& name, const std::string& type) const {
  // An empty type adds no dot: ("Icon", "") gives Resources/Icon and ("Icon", "png") gives
  // Resources/Icon.png. The test is only for existence, so a folder of that name passes too.
  std::string path = resourcePath() + "/" + name + (type.empty() ? "" : "." + type);
  if (access(path.c_str(), F_OK) != 0) return std::nullopt;
  return path;
}

std::optional<std::string> MainBundle::infoValue(const std::string& key) const {
  auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MainBundle::executablePath() const {
  std::string name = infoValue("CFBundleExecutable").value_or("");
  if (name.empty()) {
    name = lastPathComponent(bundlePath_);
    // "/opt/MiroVale.app" gives "MiroVale"; the size test leaves a name that is only ".app" as it
    // is.
    if (name.size() > 4 && name.ends_with(".app")) name.resize(name.size() - 4);
  }
  // A name that isSingleName refuses gives nothing rather than a path.
  if (!isSingleName(name)) return std::nullopt;
  return bundlePath_ + "/Contents/MacOS/" + name;
}

}  // namespace mirovale
