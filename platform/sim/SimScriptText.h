#pragma once
// A small runner of script texts for the simulated applications: tell blocks of the few
// commands the system's scripts send. It understands, one a line (leading spaces and "--"
// comments ignored):
//   tell application "NAME"  /  tell application id "IDENTIFIER"  ...  end tell
//   activate | reopen | quit | run VB macro "MACRO" | make new KIND | get version | version
// The result is the last "version" read. Any other line is an error naming the line, as a
// script that does not compile reports one; so is a command that gets no reply.

#include <functional>
#include <optional>
#include <string>

#include "platform/ApplicationScripting.h"

namespace mirovale {

// `identify` names the application that has an identifier; nothing when none has it.
ScriptResult runSimpleScript(ApplicationScripting& scripting, const std::string& text,
                             const std::function<std::optional<std::string>(const std::string&)>& identify);

}  // namespace mirovale
