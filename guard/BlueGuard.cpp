/*
 * Enciphers and deciphers lesson text with DES-CBC through the shared DesCbc, carrying the cipher
 * text as Base64. The key is parsed from its hex build setting at compile time, and deciphered
 * bytes must pass a strict UTF-8 check before they are returned.
 */
#include "guard/BlueGuard.h"

#include <cstdint>

#include "guard/DesCbc.h"
#include "platform/Base64.h"
#include "platform/Log.h"

namespace mirovale {
namespace {

constexpr unsigned char hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  // Reached while kKey is evaluated as a constant, this throw makes the build fail instead of
  // yielding a wrong key.
  throw "MIROVALE_GUARD_KEY holds a character that is not a hexadecimal digit";
}

constexpr DesCbc::Block parseKey(const char (&hex)[17]) {
  DesCbc::Block key{};
  for (size_t i = 0; i < key.size(); ++i) {
    // Two hex digits per byte, high nibble first: 16 digits fill the 8-byte block, and the array's
    // 17th character is the terminator.
    key[i] = static_cast<unsigned char>(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
  }
  return key;
}

// Used as it is, no parity adjustment, as key and as initialisation vector.
constexpr DesCbc::Block kKey = parseKey(MV_GUARD_KEY_HEX);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // Lead byte: how many continuation bytes follow, its own payload bits, the smallest code
    // point that needs this length.
    int trailing = 0;
    uint32_t codePoint = 0;
    uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      trailing = 1;
      codePoint = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      trailing = 2;
      codePoint = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      trailing = 3;
      codePoint = lead & 0x07;
      minimum = 0x10000;
    } else {
      // Continuation bytes 0x80 to 0xBF and leads 0xF8 to 0xFF cannot start a sequence.
      return false;
    }
    // The lead and all its trailing bytes must lie before end: E2 82 at the end leaves 2 bytes for
    // a trailing count of 2 and is rejected.
    if (end - p <= trailing) return false;
    for (int i = 1; i <= trailing; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      codePoint = codePoint << 6 | (p[i] & 0x3F);
    }
    // Rejects overlong forms (C0 80 gives 0, below the minimum 0x80), values past the range (F4 90
    // 80 80 gives 0x110000) and surrogate halves.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    p += trailing + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> BlueGuard::encryptString(std::string_view text, std::string_view checksum) {
  if (checksum != kBlueGuardPassPhrase) return std::nullopt;
  std::string cipher;
  if (DesCbc::shared().encrypt(kKey, kKey, text, cipher) != DesCbc::Result::Done) return std::nullopt;
  return base64::encode(cipher);
}

std::optional<std::string> BlueGuard::decryptString(std::string_view cipherText,
                                                    std::string_view checksum) {
  if (checksum != kBlueGuardPassPhrase) {
    LOG_W("Checksum failed");
    return std::nullopt;
  }
  std::string plain;
  switch (DesCbc::shared().decrypt(kKey, kKey, base64::decode(cipherText), plain)) {
    case DesCbc::Result::Done:
      break;
    case DesCbc::Result::Unavailable:
      return std::nullopt;  // logged when the cipher was set up
    case DesCbc::Result::InitFailed:
      LOG_E("Decrypt init failed");
      return std::nullopt;
    case DesCbc::Result::UpdateFailed:
      LOG_E("Decrypt updated failed");
      return std::nullopt;
    case DesCbc::Result::FinalFailed:
      LOG_E("Decrypt final failed");
      return std::nullopt;
  }
  // Bytes that pass the padding check need not be text; any that are not valid UTF-8 yield
  // nothing.
  if (!isValidUtf8(plain)) return std::nullopt;
  return plain;
}

}  // namespace mirovale
