#include "platform/linux/XkbKeymap.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/LayoutData.h"

namespace mirovale {

namespace {

std::uint32_t maskOf(xkb_keymap* keymap, const char* name) {
  xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
  return index == XKB_MOD_INVALID ? 0 : (1u << index);
}

}  // namespace

std::unique_ptr<XkbKeymap> XkbKeymap::read(_XDisplay* display, std::string* reason) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  if (!connection ||
      !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    if (reason) *reason = "the X server has no XKB extension";
    return nullptr;
  }
  std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
  xkb_context* context = xkb_context_new(
      static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!context || device == -1) {
    if (context) xkb_context_unref(context);
    if (reason) *reason = "no core keyboard";
    return nullptr;
  }
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_state* server = keymap ? xkb_x11_state_new_from_device(keymap, connection, device) : nullptr;
  if (!server) {
    if (keymap) xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    if (reason) *reason = "cannot read the keymap";
    return nullptr;
  }
  std::uint32_t group = xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_EFFECTIVE);
  xkb_state_unref(server);
  auto result = std::unique_ptr<XkbKeymap>(new XkbKeymap(context, keymap, xkb_state_new(keymap)));
  result->group_ = group;
  result->shiftMask_ = maskOf(keymap, XKB_MOD_NAME_SHIFT);
  // The third level is a virtual modifier on current keymaps; older ones bind it to Mod5 only.
  result->level3Mask_ = maskOf(keymap, "LevelThree");
  if (!result->level3Mask_) result->level3Mask_ = maskOf(keymap, "Mod5");
  return result;
}

XkbKeymap::XkbKeymap(xkb_context* context, xkb_keymap* keymap, xkb_state* state)
    : context_(context), keymap_(keymap), probe_(state) {}

XkbKeymap::~XkbKeymap() {
  if (probe_) xkb_state_unref(probe_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

std::optional<std::uint32_t> XkbKeymap::keyCodeForName(const char* name) const {
  xkb_keycode_t code = xkb_keymap_key_by_name(keymap_, name);
  if (code == XKB_KEYCODE_INVALID) return std::nullopt;
  return code;
}

char32_t XkbKeymap::output(std::uint32_t keyCode, int layoutState) const {
  if (!probe_) return 0;
  std::uint32_t mods = 0;
  if (layoutState == kStateShift || layoutState == kStateShiftLevel3) mods |= shiftMask_;
  if (layoutState == kStateLevel3 || layoutState == kStateShiftLevel3) {
    if (!level3Mask_) return 0;
    mods |= level3Mask_;
  }
  xkb_state_update_mask(probe_, mods, 0, 0, 0, 0, group_);
  xkb_keysym_t sym = xkb_state_key_get_one_sym(probe_, keyCode);
  return sym == XKB_KEY_NoSymbol ? 0 : xkb_keysym_to_utf32(sym);
}

std::optional<std::string> XkbKeymap::groupName() const {
  const char* name = xkb_keymap_layout_get_name(keymap_, group_);
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

}  // namespace mirovale
