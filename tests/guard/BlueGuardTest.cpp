/*
 * Checks the lesson cipher BlueGuard against the openssl enc command running single DES in CBC
 * mode, in both directions, on texts from empty up to 2.5 MiB. It also checks what the cipher
 * refuses and what each refusal logs: another key, bad padding, bytes that are not UTF-8, cut or
 * changed cipher texts, and any pass phrase but the right one. Spaces and line breaks inside the
 * base64 text are skipped. Calls from eight threads at once must all round-trip, and using the
 * cipher must leave the OpenSSL providers of the process-wide default context as they were. The
 * tests that compare with openssl skip when the program cannot be found.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "guard/BlueGuard.h"
#include "guard/DesCbc.h"
#include "OpensslEnc.h"
#include "platform/Base64.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

// The key as hex, fixed when the tests are built; enc hands it to openssl as both key and
// initialisation vector, which is what makes the command's output comparable with BlueGuard's.
const std::string kKeyHex = MV_GUARD_KEY_HEX;
// Sixteen hex digits, eight bytes, the size of a single-DES key; used only to make a cipher text
// that the pass phrase must fail to open.
const std::string kOtherKeyHex = "0123456789abcdef";

struct Text {
  const char* name;
  std::string bytes;
};

std::string pattern(size_t size) {
  std::string text(size, '\0');
  // Letters from (i*31)%26: i=0 gives 'a', i=1 gives 'f', i=2 gives 'k'; 31 leaves 5 modulo 26,
  // and 5 shares no factor with 26, so the run repeats only every 26 bytes and neighbouring 8-byte
  // blocks differ.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 31 % 26);
  return text;
}

// Sizes below, at and just past the 8-byte block, several blocks, multibyte UTF-8, and (5<<19)+3 =
// 2621443 bytes.
std::vector<Text> texts() {
  return {
      {"empty", ""},
      {"1 byte", "x"},
      {"7 bytes", "seven.."},
      {"8 bytes", "eight..."},
      {"9 bytes", "nine....."},
      {"several blocks", "<lesson><page id=\"1\">A &amp; B</page></lesson>"},
      {"UTF-8", "Gr\xc3\xbc\xc3\x9f" "e, \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
      {"4096 bytes", pattern(4096)},
      {"2.5 MiB", pattern((5u << 19) + 3)},  // several pieces of the cipher's update loop
  };
}

class BlueGuardWithOpenssl : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = test::OpensslEnc::find();
    // Skipping in SetUp keeps the test body from running, so every test of this fixture can rely
    // on openssl_ being set.
    if (!found) GTEST_SKIP() << "the openssl program is not installed; cannot compare with it";
    openssl_ = *found;
  }
  std::optional<std::string> enc(std::string_view input, const std::vector<std::string>& options,
                                 const std::string& key = kKeyHex) {
    std::string errors;
    auto out = test::OpensslEnc::desCbc(openssl_, key, key, input, options, &errors);
    // EXPECT rather than ASSERT, so the helper still returns the empty optional and records
    // openssl's standard error; callers assert on the result themselves.
    EXPECT_TRUE(out.has_value()) << "openssl enc failed: " << errors;
    return out;
  }
  std::string openssl_;
};

TEST_F(BlueGuardWithOpenssl, AgreesWithTheOpensslCommandBothWays) {
  for (const auto& text : texts()) {
    SCOPED_TRACE(text.name);
    auto ours = BlueGuard::encryptString(text.bytes, kBlueGuardPassPhrase);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(ours, enc(text.bytes, {}));
    // Padding always adds 1 to 8 bytes: empty gives 8, 7 bytes give 8, 8 bytes give 16.
    const size_t cipherBytes = 8 * (text.bytes.size() / 8 + 1);
    // Base64 of n bytes is 4*ceil(n/3) characters: 8 bytes give 4*(10/3) = 12, and 16 bytes give
    // 24.
    EXPECT_EQ(ours->size(), 4 * ((cipherBytes + 2) / 3));
    // One line, as openssl's -A option writes it.
    EXPECT_EQ(ours->find_first_of("\r\n"), std::string::npos);

    EXPECT_EQ(enc(*ours, {"-d"}), text.bytes);
    auto theirs = enc(text.bytes, {});
    ASSERT_TRUE(theirs.has_value());
    EXPECT_EQ(BlueGuard::decryptString(*theirs, kBlueGuardPassPhrase), text.bytes);
  }
}

// The lesson cipher passes one value as key and as initialisation vector; the cipher beneath it
// takes them apart, so a key and a vector that differ show which is which.
TEST_F(BlueGuardWithOpenssl, TheCipherTellsTheKeyFromTheInitialisationVector) {
  const DesCbc::Block key = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
  const DesCbc::Block iv = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  const std::string keyHex = "133457799bbcdff1", ivHex = "fedcba9876543210";
  // "<lesson/>" is 9 bytes, so it pads to two blocks; 100 bytes take thirteen blocks, so the
  // chaining through the vector is exercised.
  for (const std::string& text : {std::string("<lesson/>"), pattern(100)}) {
    std::string ours;
    ASSERT_EQ(DesCbc::shared().encrypt(key, iv, text, ours), DesCbc::Result::Done);
    std::string errors;
    auto theirs = test::OpensslEnc::desCbc(openssl_, keyHex, ivHex, text, {}, &errors);
    ASSERT_TRUE(theirs) << errors;
    // DesCbc works on raw bytes, so its output is base64-encoded before being compared with the
    // command's -a output.
    EXPECT_EQ(base64::encode(ours), *theirs);
    std::string back;
    ASSERT_EQ(DesCbc::shared().decrypt(key, iv, base64::decode(*theirs), back), DesCbc::Result::Done);
    EXPECT_EQ(back, text);
  }
}

TEST_F(BlueGuardWithOpenssl, RefusesAnotherKeyBadPaddingAndBytesThatAreNotUtf8) {
  struct Case {
    const char* name;
    std::optional<std::string> cipherText;
    const char* logged;  // E line, or nullptr for no log line at all
  };
  // openssl makes each cipher text once, before the loop. "no padding" encrypts one whole block
  // with -nopad, so the final padding check fails. The last two cases decrypt cleanly, but their
  // bytes are not UTF-8, and they are refused without any log line.
  const Case cases[] = {
      {"another key", enc("<lesson>another key</lesson>", {}, kOtherKeyHex), "Decrypt final failed"},
      {"no padding", enc("abcdefgh", {"-nopad"}), "Decrypt final failed"},
      {"not UTF-8", enc("\xff\xfe lesson \xc0\xaf", {}), nullptr},
      {"a surrogate", enc("\xed\xa0\x80", {}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.cipherText.has_value());
    // A fresh capture for each case, so the counts cover only this decrypt.
    test::LogCapture log;
    EXPECT_EQ(BlueGuard::decryptString(*c.cipherText, kBlueGuardPassPhrase), std::nullopt);
    if (c.logged != nullptr) {
      EXPECT_EQ(log.count('E', c.logged), 1);
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST(BlueGuard, LineBreaksAndSpacesInTheCipherTextAreSkipped) {
  const std::string text = pattern(300);
  auto cipher = BlueGuard::encryptString(text, kBlueGuardPassPhrase);
  ASSERT_TRUE(cipher.has_value());
  std::string spread;
  for (size_t i = 0; i < cipher->size(); ++i) {
    spread += (*cipher)[i];
    // A space after every 10th character, and CRLF instead after every 20th: i=9 gets " " and i=19
    // gets "\r\n".
    if (i % 10 == 9) spread += i % 20 == 19 ? "\r\n" : " ";
  }
  EXPECT_EQ(BlueGuard::decryptString(spread, kBlueGuardPassPhrase), text);
  std::string raw = base64::decode(*cipher);
  // Again, with the encoder's own line breaks every 64 characters.
  EXPECT_EQ(BlueGuard::decryptString(base64::encode(raw, base64::LineBreaks::Every64),
                                     kBlueGuardPassPhrase),
            text);
}

TEST(BlueGuard, RefusesBrokenCipherTexts) {
  auto cipher = BlueGuard::encryptString("<lesson>cut short</lesson>", kBlueGuardPassPhrase);
  ASSERT_TRUE(cipher.has_value());
  std::string flipped = base64::decode(*cipher);
  flipped.back() = static_cast<char>(flipped.back() ^ 0x5a);  // breaks the padding
  // The 26-byte text pads to 32 bytes, which is 44 base64 characters. Cutting 4 leaves 40
  // characters, 30 bytes, not a whole block. The first 24 bytes are three full data blocks with no
  // padding block behind them.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"nothing in the alphabet", "!!!! ...."},
      {"cut short", cipher->substr(0, cipher->size() - 4)},
      {"last block missing", base64::encode(base64::decode(*cipher).substr(0, 24))},
      {"last byte changed", base64::encode(flipped)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    test::LogCapture log;
    EXPECT_EQ(BlueGuard::decryptString(text, kBlueGuardPassPhrase), std::nullopt);
    // Every case, the empty text included, logs the decrypt-final error exactly once.
    EXPECT_EQ(log.count('E', "Decrypt final failed"), 1);
  }
}

TEST(BlueGuard, WorksOnlyWithThePassPhrase) {
  std::string wrong = kBlueGuardPassPhrase;
  // Flips only the case of the first character, so the phrase differs from the right one by a
  // single letter.
  wrong[0] = static_cast<char>(std::islower(static_cast<unsigned char>(wrong[0])) ? std::toupper(wrong[0])
                                                                                   : std::tolower(wrong[0]));
  // A near miss, the empty phrase, and the phrase with one trailing space: all three must be
  // refused.
  const std::string phrases[] = {wrong, "", std::string(kBlueGuardPassPhrase) + " "};
  auto cipher = BlueGuard::encryptString("<lesson/>", kBlueGuardPassPhrase);
  ASSERT_TRUE(cipher.has_value());
  for (const auto& phrase : phrases) {
    // The capture spans both calls, so the single expected line also proves that the refused
    // encrypt logged nothing.
    test::LogCapture log;
    EXPECT_EQ(BlueGuard::encryptString("<lesson/>", phrase), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(BlueGuard::decryptString(*cipher, phrase), std::nullopt);
    EXPECT_EQ(log.count('W', "Checksum failed"), 1);
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

TEST(BlueGuard, CallsFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (size_t t = 0; t < good.size(); ++t) {
    // Each thread writes only its own element of good, which is sized before any thread starts, so
    // the counters need no lock.
    threads.emplace_back([&good, t] {
      for (int i = 0; i < 50; ++i) {
        // Thread t uses lengths t*100 to t*100+49, so thread 7 covers 700 to 749 and no two
        // threads share a text.
        std::string text = pattern(t * 100 + static_cast<size_t>(i));
        auto cipher = BlueGuard::encryptString(text, kBlueGuardPassPhrase);
        if (cipher && BlueGuard::decryptString(*cipher, kBlueGuardPassPhrase) == text) ++good[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : good) EXPECT_EQ(count, 50);
}

// What the process-wide default context offers: the cipher must leave it as it was.
std::string defaultContextState() {
  // Reports, as text, whether the legacy and default providers are loaded in the default library
  // context and whether DES-CBC and AES-128-CBC can be fetched from it; each fetched cipher is
  // freed at once, and only whether it was non-null is kept.
  auto fetchable = [](const char* name) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_free(cipher);
    return cipher != nullptr ? "yes" : "no";
  };
  return std::string("legacy provider: ") + (OSSL_PROVIDER_available(nullptr, "legacy") ? "yes" : "no") +
         ", default provider: " + (OSSL_PROVIDER_available(nullptr, "default") ? "yes" : "no") +
         ", DES-CBC: " + fetchable("DES-CBC") + ", AES-128-CBC: " + fetchable("AES-128-CBC");
}

TEST(BlueGuardDeathTest, LeavesTheProcessWideProvidersAsTheyAre) {
  // A fresh process, so the cipher's first use happens inside the check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only when the state is the same before and after and the round trip
  // worked. _exit skips the child's exit handlers. The stderr line is what the matcher looks for,
  // and it shows both states when the check fails.
  EXPECT_EXIT(
      {
        const std::string before = defaultContextState();
        auto cipher = BlueGuard::encryptString("<lesson/>", kBlueGuardPassPhrase);
        bool roundTrip = cipher && BlueGuard::decryptString(*cipher, kBlueGuardPassPhrase) == "<lesson/>";
        const std::string after = defaultContextState();
        fprintf(stderr, "before {%s} after {%s} round trip %s\n", before.c_str(), after.c_str(),
                roundTrip ? "ok" : "failed");
        _exit(before == after && roundTrip ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "round trip ok");
  // As a stock system configures OpenSSL: single DES only through the cipher's own context.
  EXPECT_EQ(defaultContextState(),
            "legacy provider: no, default provider: yes, DES-CBC: no, AES-128-CBC: yes");
}

}  // namespace
}  // namespace mirovale
