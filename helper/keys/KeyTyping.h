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
std::optional<std::uint16_t> resolveKeyRequest(const KeyboardLayout& layout, const std::string& request);

// Types the request (plain text, already decoded) into the process `targetPid`. When `recorded`
// is given, the process must still be that one: a process id given to another program is
// refused. Every failure logs one W line and answers false; once the key was attempted the panel
// is brought back to the front whatever the result.
bool typeKeyRequest(const KeyboardLayout& layout, KeyPoster& poster, pid_t targetPid,
                    const std::optional<ProcessIdentity>& recorded, const std::optional<std::string>& request);

}  // namespace mirovale::keys
