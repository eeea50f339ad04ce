#include "platform/MainBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Xml.h"

namespace mirovale {

std::map<std::string, std::string> readPropertyList(const std::string& path) {
  std::map<std::string, std::string> values;
  auto doc = XmlDocument::load(path);
  if (!doc) return values;
  auto dicts = doc->root().xpath("/plist/dict");
  if (!dicts || dicts->empty()) return values;
  std::optional<std::string> key;
  for (XmlNode node : dicts->front().childElements()) {
    std::string name = node.name().value_or("");
    if (name == "key") {
      key = node.textContent();
    } else if (key) {
      if (name == "string" || name == "integer" || name == "real") values[*key] = node.textContent();
      else if (name == "true" || name == "false") values[*key] = name;
      key.reset();
    }
  }
  return values;
}

MainBundle::MainBundle(std::string bundlePath)
    : bundlePath_(std::move(bundlePath)), info_(readPropertyList(bundlePath_ + "/Contents/Info.plist")) {}

MainBundle MainBundle::fromExecutable() {
  if (const char* named = std::getenv("MIROVALE_BUNDLE"); named && *named) return MainBundle(named);
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // .../X.app/Contents/MacOS/X
  std::filesystem::path bundle = exe.parent_path().parent_path().parent_path();
  return MainBundle(bundle.string());
}

std::optional<std::string> MainBundle::pathForResource(const std::string& name, const std::string& type) const {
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
    if (name.size() > 4 && name.ends_with(".app")) name.resize(name.size() - 4);
  }
  if (!isSingleName(name)) return std::nullopt;
  return bundlePath_ + "/Contents/MacOS/" + name;
}

}  // namespace mirovale
