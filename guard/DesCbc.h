#pragma once
// Single DES in CBC mode with PKCS #5 padding, over OpenSSL 3. Single DES lives in OpenSSL's
// legacy provider, which is loaded (with the default provider) into a library context of this
// class's own: the process-wide default context and its providers stay as they are.

#include <array>
#include <string>
#include <string_view>

struct ossl_lib_ctx_st;
struct ossl_provider_st;
struct evp_cipher_st;

namespace mirovale {

class DesCbc {
 public:
  using Block = std::array<unsigned char, 8>;

  enum class Result {
    Done,
    Unavailable,   // the library context or the cipher could not be set up (logged once)
    InitFailed,
    UpdateFailed,
    FinalFailed,   // on deciphering: bad padding, a length not a multiple of 8, no data
  };

  // The one instance, made on first use. Any thread; calls share nothing but the fetched cipher.
  static const DesCbc& shared();

  ~DesCbc();
  DesCbc(const DesCbc&) = delete;
  DesCbc& operator=(const DesCbc&) = delete;

  // Replaces output with the enciphered or deciphered input; on failure output is unspecified.
  Result encrypt(const Block& key, const Block& iv, std::string_view input, std::string& output) const;
  Result decrypt(const Block& key, const Block& iv, std::string_view input, std::string& output) const;

 private:
  DesCbc();
  Result run(bool encrypting, const Block& key, const Block& iv, std::string_view input,
             std::string& output) const;

  ossl_lib_ctx_st* library_ = nullptr;
  ossl_provider_st* legacy_ = nullptr;
  ossl_provider_st* default_ = nullptr;
  evp_cipher_st* cipher_ = nullptr;
};

}  // namespace mirovale
