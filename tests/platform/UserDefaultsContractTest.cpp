// What every store of user defaults promises, run on the defaults in memory and on property list
// files in a folder of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <optional>

#include "platform/Files.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/sim/SimUserDefaults.h"
#include "support/BackingName.h"
#include "support/EnvScope.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// The in-memory backing: languages are set directly on its field rather than through the
// environment.
class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  UserDefaults& defaults() { return defaults_; }
  // The user chooses these languages, most preferred first, as "he-IL".
  void chooseLanguages(const std::vector<std::string>& languages) { defaults_.languages = languages; }

 private:
  SimUserDefaults defaults_;
};

// The languages are the locale settings: LANGUAGE lists them, the messages locale names the first.
class FileDriver {
 public:
  static constexpr const char* kName = "Files";
  // folder_ is declared before defaults_, so the folder exists when FileUserDefaults is built on
  // it. The destructor removes the folder with every domain file written there.
  FileDriver() : folder_(test::makeTempFolder()), defaults_(folder_) {}
  ~FileDriver() { removeTree(folder_); }
  UserDefaults& defaults() { return defaults_; }
  // Tags are turned into POSIX form with underscores and joined by colons: {"he-IL", "en"} gives
  // LANGUAGE=he_IL:en and LANG=he_IL.UTF-8. An empty list gives an empty LANGUAGE and
  // LANG=C.UTF-8. LC_ALL and LC_MESSAGES stay unset, so LANG alone names the messages locale.
  void chooseLanguages(const std::vector<std::string>& languages) {
    std::string list;
    for (auto language : languages) {
      std::replace(language.begin(), language.end(), '-', '_');
      list += (list.empty() ? "" : ":") + language;
    }
    setenv("LANGUAGE", list.c_str(), 1);
    std::string first = languages.empty() ? "C" : list.substr(0, list.find(':'));
    setenv("LANG", (first + ".UTF-8").c_str(), 1);
  }

 private:
  // Unset for the test, and put back after it.
  test::EnvScope language_{"LANGUAGE", nullptr}, all_{"LC_ALL", nullptr}, messages_{"LC_MESSAGES", nullptr},
      lang_{"LANG", nullptr};
  std::string folder_;
  FileUserDefaults defaults_;
};

template <typename Driver>
class UserDefaultsContract : public ::testing::Test {
 protected:
  UserDefaults& defaults() { return driver.defaults(); }
  Driver driver;
};

using Backings = ::testing::Types<SimDriver, FileDriver>;
TYPED_TEST_SUITE(UserDefaultsContract, Backings, test::BackingName);

// Builds a property list value from its XML form, for the fixtures below.
PropertyListValue value(const std::string& xml) { return *PropertyListValue::fromXml(xml); }

TYPED_TEST(UserDefaultsContract, ADomainIsReplacedWholeAndReadBackAsWritten) {
  // The key and the string hold XML-special characters and non-ASCII bytes, and the list nests a
  // dict. A file backing must therefore escape them on write and restore them exactly on read.
  const PropertyListDictionary first = {
      {"Count", PropertyListValue::integer(-3)},
      {"Name <&>", value("<string>a &amp; b \xC3\xA9</string>")},
      {"List", value("<array><integer>1</integer><dict><key>k</key><true/></dict></array>")},
      {"Real", value("<real>2.5</real>")},
  };
  const PropertyListDictionary second = {{"Count", PropertyListValue::integer(7)}};
  EXPECT_FALSE(this->defaults().persistentDomain("com.example.app")) << "no domain before the first write";
  std::string error;
  ASSERT_TRUE(this->defaults().setPersistentDomain("com.example.app", first, &error)) << error;
  EXPECT_EQ(this->defaults().persistentDomain("com.example.app"), first);
  // An empty domain is written between the two writes, and it must read back as present and empty,
  // not as absent.
  ASSERT_TRUE(this->defaults().setPersistentDomain("com.example.other", {}, &error)) << error;
  ASSERT_TRUE(this->defaults().setPersistentDomain("com.example.app", second, &error)) << error;
  EXPECT_EQ(this->defaults().persistentDomain("com.example.app"), second) << "replaced whole, nothing merged";
  EXPECT_EQ(this->defaults().persistentDomain("com.example.other"), PropertyListDictionary{});
}

TYPED_TEST(UserDefaultsContract, ADomainIsOneName) {
  // Every one of these names is refused: the empty name, the dot names, names with a slash, and
  // one with a NUL inside (length 3 is given so the NUL is kept). Each refusal must fill in the
  // error and store nothing.
  const std::vector<std::string> domains = {"", ".", "..", "../escape", "com.example/app", std::string("a\0b", 3)};
  for (const auto& domain : domains) {
    std::string error;
    EXPECT_FALSE(this->defaults().setPersistentDomain(domain, {{"K", PropertyListValue::integer(1)}}, &error))
        << "'" << domain << "'";
    EXPECT_FALSE(error.empty()) << "'" << domain << "'";
    EXPECT_FALSE(this->defaults().persistentDomain(domain)) << "'" << domain << "'";
  }
}

TYPED_TEST(UserDefaultsContract, LanguagesAreTheUsersInTheirOrder) {
  // Each case replaces the previous choice, and the tags must come back in the same order.
  const std::vector<std::string> cases[] = {{"he-IL", "en"}, {"de-DE"}, {"fr-CA", "fr", "en-GB"}};
  for (const auto& languages : cases) {
    this->driver.chooseLanguages(languages);
    EXPECT_EQ(this->defaults().preferredLanguages(), languages);
  }
}

}  // namespace
}  // namespace mirovale
