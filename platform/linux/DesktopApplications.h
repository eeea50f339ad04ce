#pragma once
// Desktop applications as the freedesktop.org desktop entries describe them: found by name in
// the applications folders of the XDG data folders, started by their Exec line's program and
// literal arguments (field codes dropped, never a shell).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovale {

// The Exec line of the desktop application with that name as an argument vector; nothing when
// no application has that name. The name matches a desktop file's id ("org.example.Editor"),
// the id's last part ("Editor", any case) or its Name ("Text Editor", any case); an entry of
// the user's data folder hides the same id further along.
std::optional<std::vector<std::string>> desktopApplicationCommand(const std::string& name);

// The Exec value's arguments: string escapes and double quotes resolved, field codes ("%f",
// "%U", ...) dropped, "%%" kept as "%". Nothing when the quotes do not close.
std::optional<std::vector<std::string>> parseDesktopExec(std::string_view exec);

// The applications folders searched, in order of precedence.
std::vector<std::string> desktopApplicationFolders();

}  // namespace mirovale
