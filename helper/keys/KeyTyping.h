#pragma once
// Typing one key request into the injection target: the target is checked and brought to the
// front, the request resolved to a key of the current layout, its key-down and key-up posted, and
// this program's panel brought back to the front.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/KeyPoster.h"

namespace mirovale {
class KeyboardLayout;
}

namespace mirovale::keys {

// The virtual key code of an already rewritten request in the current layout: its standard key
// name, else the key of its first character through the layout's Unicode data (kind uchr) or
// the character-to-key table (other kinds). Nothing, with W logged, when the layout, its kind or
// its Unicode data cannot be had.
// With `debugLines` it tells at D which kind of layout it found.
std::optional<std::uint16_t> resolveKeyRequest(const KeyboardLayout& layout, const std::string& request,
                                               bool debugLines = true);

// What a program writes while it types: the main program follows each step at D and says nothing
// more when the key-up event cannot be made; the keyboard program writes no D lines and a
// warning of its own for the key-up event.
struct KeyTypingLog {
  bool debugLines = true;
  const char* keyUpFailure = nullptr;  // W line; nothing logged when null
};

// Types the request (plain text, already decoded) into the process `targetPid`. When `recorded`
// is given, the process must still be that one: a process id given to another program is
// refused. Every failure logs one W line (a key-up event that cannot be made: as `log` says) and
// answers false; once the key was attempted the panel is brought back to the front whatever the
// result.
bool typeKeyRequest(const KeyboardLayout& layout, KeyPoster& poster, pid_t targetPid,
                    const std::optional<ProcessIdentity>& recorded, const std::optional<std::string>& request,
                    const KeyTypingLog& log = {});

}  // namespace mirovale::keys
