#include "platform/linux/ZenityAlerts.h"

#include "platform/Log.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/X11PanelWindow.h"

namespace mirovale {

std::unique_ptr<ZenityAlerts> ZenityAlerts::create(std::string* why) {
  auto program = findDesktopZenity(why);
  if (!program) return nullptr;
  return std::unique_ptr<ZenityAlerts>(new ZenityAlerts(*program));
}

std::vector<std::string> ZenityAlerts::arguments(const std::string& program, const Alert& alert) {
  std::string text = alert.messageText;
  if (!alert.informativeText.empty()) text += "\n\n" + alert.informativeText;
  std::vector<std::string> args = {program};
  args.push_back(alert.alternateButton.empty() ? "--info" : "--question");
  // Plain text: without markup zenity shows the text as it is, backslashes included.
  args.push_back("--no-markup");
  args.push_back("--title=MiroVale");
  args.push_back("--text=" + text);
  args.push_back("--ok-label=" + alert.defaultButton);
  if (!alert.alternateButton.empty()) args.push_back("--cancel-label=" + alert.alternateButton);
  if (!alert.otherButton.empty()) args.push_back("--extra-button=" + alert.otherButton);
  // Lets the keyboard's panel tell the program's dialogs from other windows and leave them above.
  args.push_back(std::string("--name=") + kDialogInstanceName);
  return args;
}

AlertResponse ZenityAlerts::runModal(const Alert& alert) {
  std::string output;
  std::string error;
  auto status = runProgram(arguments(program_, alert), &output, &error);
  if (!status) {
    LOG_W("Unable to show an alert: %s", error.c_str());
    return responseWhenClosed(alert);
  }
  if (*status == 0) return AlertResponse::Default;
  // The extra button ends zenity with status 1 and prints its title.
  if (!alert.otherButton.empty() && output == alert.otherButton + "\n") return AlertResponse::Other;
  return responseWhenClosed(alert);
}

}  // namespace mirovale
