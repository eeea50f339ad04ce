#pragma once
// The application bundle the running program belongs to: MiroVale.app with Contents/Info.plist,
// Contents/MacOS and Contents/Resources. Found from the program's own path.

#include <map>
#include <optional>
#include <string>

namespace mirovale {

class MainBundle {
 public:
  // The bundle at that path ("/.../MiroVale.app"); reads its Info.plist once.
  explicit MainBundle(std::string bundlePath);
  // The bundle that holds the running executable (its Contents/MacOS folder); MIROVALE_BUNDLE
  // names another one.
  static MainBundle fromExecutable();

  const std::string& bundlePath() const { return bundlePath_; }
  std::string resourcePath() const { return bundlePath_ + "/Contents/Resources"; }
  // "name.type" in the resources folder, when it exists.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;
  // A text value of Info.plist's top dictionary.
  std::optional<std::string> infoValue(const std::string& key) const;
  std::string identifier() const { return infoValue("CFBundleIdentifier").value_or(""); }
  // Contents/MacOS/ + the Info.plist's CFBundleExecutable, or the bundle's name without ".app"
  // when it names none; nothing when the name is not a single file name.
  std::optional<std::string> executablePath() const;

 private:
  std::string bundlePath_;
  std::map<std::string, std::string> info_;
};

// Reads the text values ("string", "integer", "real", "true"/"false") of a property list's top
// dictionary. Empty when the file is missing or no property list.
std::map<std::string, std::string> readPropertyList(const std::string& path);

}  // namespace mirovale
