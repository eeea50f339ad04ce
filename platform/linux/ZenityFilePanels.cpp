#include "platform/linux/ZenityFilePanels.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/ZenityAlerts.h"
#include "platform/linux/X11PanelWindow.h"

namespace mirovale {

namespace {

std::string upperCase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "--file-filter=jpg png | *.jpg *.JPG *.png *.PNG": the patterns match case-sensitively.
std::optional<std::string> fileFilter(const std::vector<std::string>& types) {
  if (types.empty()) return std::nullopt;
  std::string names, patterns;
  for (const auto& type : types) {
    names += (names.empty() ? "" : " ") + type;
    patterns += " *." + type;
    if (upperCase(type) != type) patterns += " *." + upperCase(type);
  }
  return "--file-filter=" + names + " |" + patterns;
}

std::string startPath(const std::string& directory, const std::string& fileName) {
  return joinPath(directory.empty() ? "." : directory, fileName.empty() ? "" : fileName);
}

// Between the paths of a multiple choice. zenity prints the chosen paths joined by its separator
// and then one newline; any byte but NUL may stand in a name, but the chooser's paths are
// absolute and canonical, with no empty component, so "//" never stands inside one.
constexpr char kSeparator[] = "//";

bool namesUtf8(const char* value) {
  if (!value || !*value) return false;
  std::string text = upperCase(value);
  return text.find("UTF-8") != std::string::npos || text.find("UTF8") != std::string::npos;
}

// zenity prints the paths in the encoding of its character locale, with "?" for every character
// that the encoding lacks: in the C locale a name in Japanese would come back as question marks.
// Where the locale does not take UTF-8, zenity gets one that does for its characters alone, its
// messages staying in the user's language.
EnvironmentChanges utf8Characters() {
  const char* all = std::getenv("LC_ALL");
  const char* ctype = all && *all ? all : std::getenv("LC_CTYPE");
  if (!(ctype && *ctype)) ctype = std::getenv("LANG");
  if (namesUtf8(ctype)) return {};
  EnvironmentChanges changes = {{"LC_CTYPE", "C.UTF-8"}};
  if (all && *all) changes.insert(changes.begin(), {{"LC_ALL", std::nullopt}, {"LANG", std::string(all)}});
  return changes;
}

// The paths in zenity's output: without its closing newline, one path (which may hold newlines
// itself), or with `several` the paths between separators.
std::vector<std::string> chosenPaths(std::string output, bool several) {
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (output.empty()) return {};
  if (!several) return {output};
  std::vector<std::string> paths;
  size_t start = 0;
  for (;;) {
    size_t end = output.find(kSeparator, start);
    paths.push_back(output.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + std::strlen(kSeparator);
  }
  std::erase(paths, std::string());
  return paths;
}

}  // namespace

std::unique_ptr<ZenityFilePanels> ZenityFilePanels::create(std::string* reason, std::optional<std::string> program) {
  program = findDesktopZenity(reason, program);
  if (!program) return nullptr;
  return std::unique_ptr<ZenityFilePanels>(new ZenityFilePanels(*program));
}

std::optional<SavePanelChoice> ZenityFilePanels::runSavePanel(const SavePanelRequest& request) {
  std::vector<std::string> arguments = {"--file-selection", "--save", "--confirm-overwrite",
                                        "--title=" + request.title,
                                        "--filename=" + startPath(request.directory, request.fileName)};
  if (auto filter = fileFilter(request.allowedTypes)) arguments.push_back(*filter);
  auto paths = run(arguments, false);
  if (!paths || paths->empty()) return std::nullopt;
  const std::string& typed = paths->front();
  SavePanelChoice choice{withAllowedType(typed, request.allowedTypes), false};
  if (!pathExists(choice.path)) return choice;
  // The chooser asked about the name as typed; a name it never saw is asked about here.
  choice.replace = choice.path == typed || confirmReplacing(choice.path);
  return choice;
}

bool ZenityFilePanels::confirmReplacing(const std::string& path) {
  Alert question{"A file named \"" + lastPathComponent(path) + "\" already exists. Do you want to replace it?",
                 "It is in " + parentPath(path) + ". Replacing it overwrites what it holds.", "Replace", "Cancel", ""};
  std::string output, error;
  auto status = runProgram(ZenityAlerts::arguments(program_, question), &output, &error, utf8Characters());
  return status && *status == 0;
}

std::optional<std::vector<std::string>> ZenityFilePanels::runOpenPanel(const OpenPanelRequest& request) {
  std::vector<std::string> arguments = {"--file-selection", "--title=" + request.title,
                                        "--filename=" + startPath(request.directory, request.fileName)};
  // "|", zenity's own separator, and the newline may stand in a file name.
  if (request.multipleSelection) arguments.insert(arguments.end(), {"--multiple", std::string("--separator=") + kSeparator});
  if (request.chooseFolders) arguments.push_back("--directory");
  else if (auto filter = fileFilter(request.allowedTypes)) arguments.push_back(*filter);
  auto paths = run(arguments, request.multipleSelection);
  if (!paths || paths->empty()) return std::nullopt;
  return paths;
}

std::optional<std::vector<std::string>> ZenityFilePanels::run(const std::vector<std::string>& arguments,
                                                               bool several) {
  std::vector<std::string> argv = {program_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Lets the keyboard's panel tell the program's dialogs from other windows and leave them above.
  argv.push_back(std::string("--name=") + kDialogInstanceName);
  std::string output, error;
  auto status = runProgram(argv, &output, &error, utf8Characters());
  if (!status || (*status != 0 && *status != 1)) {
    LOG_W("%s ended abnormally (%s)", program_.c_str(), status ? std::to_string(*status).c_str() : error.c_str());
    return std::nullopt;
  }
  if (*status != 0) return std::nullopt;  // cancelled
  return chosenPaths(std::move(output), several);
}

}  // namespace mirovale
