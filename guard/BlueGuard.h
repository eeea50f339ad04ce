#pragma once
// The lesson file cipher: DES in CBC mode with PKCS #5 padding, carried as one line of Base64.
// The key (build setting MIROVALE_GUARD_KEY) serves as DES key and as initialisation vector;
// lesson files written so far depend on both, so neither may change for existing files.
//
// Stateless apart from the cipher's own OpenSSL library context, made on first use: any thread
// may call.

#include <optional>
#include <string>
#include <string_view>

#include "guard/BlueGuardPassPhrase.h"

namespace mirovale {

class BlueGuard {
 public:
  BlueGuard() = delete;

  // The UTF-8 bytes of text enciphered, as one Base64 line (no line break, however long).
  // Nothing, without a log line, when checksum is not kBlueGuardPassPhrase or the cipher fails.
  static std::optional<std::string> encryptString(std::string_view text, std::string_view checksum);

  // The plain text of a Base64 cipher text (characters outside the Base64 alphabet are skipped).
  // Nothing when checksum is not kBlueGuardPassPhrase (W "Checksum failed"), when deciphering
  // fails: another key, a cut or corrupted text, nothing to decipher (E "Decrypt final failed"),
  // or when the plain bytes are not valid UTF-8 (no log line).
  static std::optional<std::string> decryptString(std::string_view cipherText, std::string_view checksum);
};

}  // namespace mirovale
