/*
 * Resolves a key request to a virtual key code of the current keyboard layout and types it into
 * another process. typeKeyRequest rewrites the request, checks the target and brings it to the
 * front, then calls resolveKeyRequest, which tries the standard key names before the layout's own
 * character search. The key-up is posted only after the key-down succeeds.
 */
#include "helper/keys/KeyTyping.h"

#include "helper/keys/Ascii2KeyCodeTable.h"
#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyRequest.h"
#include "helper/keys/UnicodeLayoutSearch.h"
#include "platform/KeyboardLayout.h"
#include "platform/Log.h"

namespace mirovale::keys {

std::optional<std::uint16_t> resolveKeyRequest(const KeyboardLayout& layout, const std::string& request,
                                               bool debugLines) {
  auto current = layout.currentLayout();
  if (!current) {
    LOG_W("Failed to set current layout");
    return std::nullopt;
  }
  if (!current->kind) {
    LOG_W("Failed to determine keyboard type");
    return std::nullopt;
  }
  if (debugLines) LOG_D("Checking kind of keyboard");
  // A name match is used for both layout kinds; 0 means no name, which sends a uchr layout to its
  // Unicode data and any other kind to the KCHR table.
  std::uint16_t code = standardKeyCodeForCharacter(request);
  if (*current->kind == KeyboardLayoutKind::uchr) {
    if (debugLines) LOG_D("UCHR Keyboard type");
    // This check runs before the name result is used, so a uchr layout without data fails even for
    // a standard name such as "TAB".
    if (!current->uchrData) {
      LOG_W("Failed to get layout UCHR");
      return std::nullopt;
    }
    if (code == 0) code = keyCodeForKeyboard(*current->uchrData, request);
  } else if (code == 0) {
    code = keyCodeForKCharacter(layout, request);
  }
  return code;
}

bool typeKeyRequest(const KeyboardLayout& layout, KeyPoster& poster, pid_t targetPid,
                    const std::optional<ProcessIdentity>& recorded, const std::optional<std::string>& request,
                    const KeyTypingLog& log) {
  std::string key = rewriteKeyRequest(request);
  if (log.debugLines) LOG_D("Sending key '%s' back to active application", key.c_str());

  // An id of 0 or less names no application (0 until one has come to the front).
  auto target = poster.processForPid(targetPid);
  if (targetPid <= 0 || !target) {
    LOG_W("Failed to get psn from pid");
    return false;
  }
  // Compared only when an identity was recorded; a first key into a new target has none and goes
  // ahead.
  if (recorded && *recorded != *target) {
    LOG_W("Process %d is no longer the application that was in front", static_cast<int>(targetPid));
    return false;
  }
  if (!poster.bringToFront(*target)) {
    LOG_W("Failed to SetFrontProcess to pid=%d", static_cast<int>(targetPid));
    return false;
  }
  auto code = resolveKeyRequest(layout, key, log.debugLines);
  // Returning here skips bringing the panel back, so the target stays in front.
  if (!code) return false;
  if (log.debugLines) LOG_D("key=%s keycode=%d", key.c_str(), static_cast<int>(*code));

  // A key event cannot be made for a code that no key has, such as the no-key code.
  if (log.debugLines) LOG_D("Creating down event for key");
  bool result = false;
  if (!poster.postKey(*code, true, 0)) {
    LOG_W("Failed to create event");
  } else {
    if (log.debugLines) LOG_D("Creating up event for key");
    result = poster.postKey(*code, false, 0);
    if (!result && log.keyUpFailure) LOG_W("%s", log.keyUpFailure);
  }
  // Runs whether the key-down, the key-up or neither succeeded.
  if (!poster.bringPanelToFront()) LOG_W("Failed to set front process back to this");
  return result;
}

}  // namespace mirovale::keys
