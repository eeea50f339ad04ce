/*
 * Wraps OpenSSL's DES-CBC in one process-wide object. Its constructor builds a private library
 * context, loads the legacy and default providers into it and fetches the cipher once. Each
 * encrypt or decrypt call goes through run, which makes its own cipher context, feeds the input in
 * pieces, finishes with the padding step and trims the output to the bytes written. If any set-up
 * step fails, cipher_ stays null and every call answers Unavailable.
 */
#include "guard/DesCbc.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <memory>

#include "platform/Log.h"

namespace mirovale {
namespace {

// EVP update calls take an int length; larger inputs go through in pieces of this size. Any
// multiple of the block size works; smaller pieces only add calls.
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr size_t kBlockBytes = 8;

// Takes the oldest queued error of this thread and clears the rest, so a later message does not
// report a stale one; the text is cut to 255 characters.
std::string lastOpenSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

// A function-local static is built once, even when several threads reach it first at the same
// time.
const DesCbc& DesCbc::shared() {
  static const DesCbc instance;
  return instance;
}

DesCbc::DesCbc() {
  // OpenSSL's own clean-up at exit must come after this object's destructor; initialising it
  // first registers that clean-up before this object's.
  OPENSSL_init_crypto(0, nullptr);
  library_ = OSSL_LIB_CTX_new();
  if (library_ == nullptr) {
    LOG_E("Unable to create the cipher's OpenSSL library context: %s", lastOpenSslError().c_str());
    return;
  }
  legacy_ = OSSL_PROVIDER_load(library_, "legacy");
  default_ = OSSL_PROVIDER_load(library_, "default");
  // Returning here leaves cipher_ null; whatever was loaded is still released by the destructor.
  if (legacy_ == nullptr || default_ == nullptr) {
    LOG_E("Unable to load OpenSSL's %s provider: %s", legacy_ == nullptr ? "legacy" : "default",
          lastOpenSslError().c_str());
    return;
  }
  cipher_ = EVP_CIPHER_fetch(library_, "DES-CBC", nullptr);
  if (cipher_ == nullptr) {
    LOG_E("Unable to fetch DES-CBC from OpenSSL: %s", lastOpenSslError().c_str());
  }
}

// Releases in the reverse order of set-up: the cipher, then the providers, then the context they
// live in; the free calls accept null.
DesCbc::~DesCbc() {
  EVP_CIPHER_free(cipher_);
  if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
  if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
  OSSL_LIB_CTX_free(library_);
}

DesCbc::Result DesCbc::encrypt(const Block& key, const Block& iv, std::string_view input,
                               std::string& output) const {
  return run(true, key, iv, input, output);
}

DesCbc::Result DesCbc::decrypt(const Block& key, const Block& iv, std::string_view input,
                               std::string& output) const {
  return run(false, key, iv, input, output);
}

DesCbc::Result DesCbc::run(bool encrypting, const Block& key, const Block& iv,
                           std::string_view input, std::string& output) const {
  if (cipher_ == nullptr) return Result::Unavailable;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  if (!context ||
      EVP_CipherInit_ex2(context.get(), cipher_, key.data(), iv.data(), encrypting ? 1 : 0,
                         nullptr) != 1) {
    ERR_clear_error();
    return Result::InitFailed;
  }
  // Padding adds at most one block when enciphering; deciphering never yields more than it reads.
  output.resize(input.size() + kBlockBytes);
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  size_t written = 0;
  // Empty input skips the loop: enciphering then yields one padding block of 8 bytes, and
  // deciphering fails at the final step.
  for (size_t at = 0; at < input.size(); at += kPieceBytes) {
    const int piece = static_cast<int>(std::min(kPieceBytes, input.size() - at));
    int length = 0;
    if (EVP_CipherUpdate(context.get(), out + written, &length, in + at, piece) != 1) {
      ERR_clear_error();
      return Result::UpdateFailed;
    }
    written += static_cast<size_t>(length);
  }
  int length = 0;
  // Adds the padded last block: 13 bytes enciphered give 8 from the update and 8 here, 16 bytes in
  // the 21-byte buffer.
  if (EVP_CipherFinal_ex(context.get(), out + written, &length) != 1) {
    ERR_clear_error();
    return Result::FinalFailed;
  }
  written += static_cast<size_t>(length);
  // Shrinks the buffer to the bytes actually produced.
  output.resize(written);
  return Result::Done;
}

}  // namespace mirovale
