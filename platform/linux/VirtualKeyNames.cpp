/*
 * Maps virtual key codes 0 to 127 to XKB key names through a table built at compile time. Any code
 * outside the table, or a slot left empty, answers nullptr.
 */
#include "platform/linux/VirtualKeyNames.h"

#include <array>

namespace mirovale {

namespace {

// Indexed by virtual key code. The ISO key left of Z (10) is "LSGT", the key left of 1 (50)
// "TLDE"; Help (114) sits where PC keyboards have Insert; the keypad's Clear (71) is Num Lock.
constexpr std::array<const char*, 128> kNames = [] {
  // Value-initialised, so every slot starts as nullptr.
  std::array<const char*, 128> n{};
  const char* letters[] = {"AC01", "AC02", "AC03", "AC04", "AC06", "AC05", "AB01", "AB02", "AB03", "AB04",
                           "LSGT", "AB05", "AD01", "AD02", "AD03", "AD04", "AD06", "AD05", "AE01", "AE02",
                           "AE03", "AE04", "AE06", "AE05", "AE12", "AE09", "AE07", "AE11", "AE08", "AE10",
                           "AD12", "AD09", "AD07", "AD11", "AD08", "AD10", "RTRN", "AC09", "AC07", "AC11",
                           "AC08", "AC10", "BKSL", "AB08", "AB10", "AB06", "AB07", "AB09", "TAB",  "SPCE",
                           "TLDE", "BKSP", nullptr, "ESC",  "RWIN", "LWIN", "LFSH", "CAPS", "LALT", "LCTL",
                           "RTSH", "RALT", "RCTL", nullptr, "FK17", "KPDL", nullptr, "KPMU", nullptr, "KPAD",
                           nullptr, "NMLK", "VOL+", "VOL-", "MUTE", "KPDV", "KPEN", nullptr, "KPSU", "FK18",
                           "FK19", "KPEQ", "KP0",  "KP1",  "KP2",  "KP3",  "KP4",  "KP5",  "KP6",  "KP7",
                           "FK20", "KP8",  "KP9",  "AE13", "AB11", "KPPT", "FK05", "FK06", "FK07", "FK03",
                           "FK08", "FK09", "HJCV", "FK11", "HNGL", "FK13", "FK16", "FK14", nullptr, "FK10",
                           "COMP", "FK12", nullptr, "FK15", "INS",  "HOME", "PGUP", "DELE", "FK04", "END",
                           "FK02", "PGDN", "FK01", "LEFT", "RGHT", "DOWN", "UP"};
  // The list holds 127 names for codes 0 to 126, so code 127 stays nullptr. A list longer than 128
  // would index past n and fail constant evaluation.
  for (std::size_t i = 0; i < std::size(letters); ++i) n[i] = letters[i];
  return n;
}();

}  // namespace

// Codes of 128 and above answer nullptr rather than reading past the table.
const char* xkbKeyNameForVirtualKey(std::uint16_t keyCode) {
  return keyCode < kNames.size() ? kNames[keyCode] : nullptr;
}

}  // namespace mirovale
