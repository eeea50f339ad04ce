// Lesson cipher texts and Base64 from outside: decoding and deciphering never fail unsafely, and
// what deciphers enciphers back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "guard/BlueGuard.h"
#include "platform/Base64.h"
#include "platform/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirovale;
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string bytes = base64::decode(input);
  if (base64::decode(base64::encode(input)) != input) abort();
  if (base64::decode(base64::encode(input, base64::LineBreaks::Every64)) != input) abort();

  if (auto plain = BlueGuard::decryptString(input, kBlueGuardPassPhrase)) {
    if (BlueGuard::encryptString(*plain, kBlueGuardPassPhrase) != base64::encode(bytes)) abort();
  }
  return 0;
}
