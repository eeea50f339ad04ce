// The keyboard's settings file: whatever it holds, the language read from it is a language code,
// and a change that is stored reads back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keyboard/KeyboardSettings.h"
#include "platform/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    char name[] = "/tmp/fuzz-keyboard-XXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  std::string path = mirovale::joinPath(folder, mirovale::keyboard::kKeyboardSettingsName);
  if (!mirovale::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  if (!mirovale::keyboard::isLanguageCode(mirovale::keyboard::readLanguage(folder))) __builtin_trap();
  if (mirovale::keyboard::storeLanguage(folder, "pt-BR") && mirovale::keyboard::readLanguage(folder) != "pt-BR") {
    __builtin_trap();
  }
  return 0;
}
