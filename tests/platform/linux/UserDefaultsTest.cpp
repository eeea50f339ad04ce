// User defaults on this system: languages from the locale settings, domains as property list
// files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "platform/Files.h"
#include "platform/linux/FileUserDefaults.h"
#include "support/Faults.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// The lookup tries LC_ALL, then LC_MESSAGES, then LANG. LANGUAGE entries come ahead of that
// locale's language, which is added when not already listed. Each name loses its codeset and
// modifier and takes a hyphen in place of the underscore.
TEST(UserDefaults, PreferredLanguagesFromTheLocaleSettings) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    // Variables the lookup sees; any name not in the map reads as unset.
    Env env;
    // The expected answer, in order. Empty entries and ones with spaces, as in "he:he_IL::bad
    // lang", are dropped, and a repeated "he" is listed once.
    std::vector<std::string> languages;
  } cases[] = {
      {{{"LANG", "en_GB.UTF-8"}}, {"en-GB"}},
      {{{"LANG", "he_IL.UTF-8"}, {"LANGUAGE", "ar_SA:en"}}, {"ar-SA", "en", "he-IL"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_CA.UTF-8"}}, {"fr-CA"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_CA"}, {"LC_ALL", "de_DE@euro"}}, {"de-DE"}},
      {{{"LANG", "sr_RS@latin"}}, {"sr-RS"}},
      {{{"LANG", "he"}, {"LANGUAGE", "he:he_IL::bad lang"}}, {"he", "he-IL"}},
      // The C library reads LANGUAGE only while the messages locale is not "C".
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "he"}}, {}},
      {{{"LANGUAGE", "he"}}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // Stands in for getenv: nullptr for an unset variable, otherwise the map's value.
    auto languages = FileUserDefaults::languagesFromLocale([&](const char* name) -> const char* {
      auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(languages, c.languages) << (c.env.count("LANG") ? c.env.at("LANG") : "(no LANG)");
  }
}

class PreferenceFiles : public ::testing::Test {
 protected:
  // Each test gets a fresh folder, removed afterwards, so domain files never carry over between
  // tests.
  void SetUp() override { folder = test::makeTempFolder(); }
  void TearDown() override { removeTree(folder); }
  std::string folder;
  // Captures log lines so tests can count the warnings an unreadable domain gives.
  test::LogCapture log;
};

TEST_F(PreferenceFiles, DomainIsWrittenWholeAndReadBackUnchanged) {
  FileUserDefaults defaults(folder);
  // A domain never written reads as none, not as an empty dictionary.
  EXPECT_FALSE(defaults.persistentDomain("com.example.app"));

  // Holds a key that needs XML escapes, a negative integer, and nested array and dict values, all
  // of which must survive the round trip.
  PropertyListDictionary domain = {
      {"Count", PropertyListValue::integer(-3)},
      {"Name <&>", *PropertyListValue::fromXml("<string>a &amp; b</string>")},
      {"List", *PropertyListValue::fromXml("<array><integer>1</integer><dict><key>k</key><true/></dict></array>")},
  };
  std::string error;
  ASSERT_TRUE(defaults.setPersistentDomain("com.example.app", domain, &error)) << error;
  auto read = defaults.persistentDomain("com.example.app");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, domain);
  EXPECT_EQ(read->at("Count").integerValue(), -3);
  // Nothing is left beside the file.
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"com.example.app.plist"});

  // A domain name with a path part is refused for writing and for reading alike.
  EXPECT_FALSE(defaults.setPersistentDomain("../escape", domain, &error));
  EXPECT_FALSE(defaults.persistentDomain("../escape"));
}

TEST_F(PreferenceFiles, UnreadableDomainReadsAsNone) {
  FileUserDefaults defaults(folder);
  // Not XML, a plist whose root is an array, and a dict with no plist around it; each reads as
  // none and logs one warning.
  for (const char* text : {"not xml", "<plist><array/></plist>", "<dict/>"}) {
    std::ofstream(folder + "/com.example.app.plist") << text;
    EXPECT_FALSE(defaults.persistentDomain("com.example.app")) << text;
  }
  EXPECT_EQ(log.count('W', "Unreadable preferences"), 3);

  // Not a file at all: not waited for, not read without end.
  unlink((folder + "/com.example.app.plist").c_str());
  {
    // Opening a FIFO for reading blocks until a writer appears, so the read must not wait on it.
    test::Fifo fifo(folder + "/com.example.app.plist");
    EXPECT_FALSE(defaults.persistentDomain("com.example.app"));
    EXPECT_FALSE(fifo.fired());
  }
  // /dev/zero never ends, so it must be refused by its type and not read.
  ASSERT_EQ(symlink("/dev/zero", (folder + "/com.example.app.plist").c_str()), 0);
  EXPECT_FALSE(defaults.persistentDomain("com.example.app"));
  // The FIFO and the link both get the same not-a-regular-file warning.
  EXPECT_EQ(log.count('W', "Unreadable preferences " + folder + "/com.example.app.plist: not a regular file"), 2);
}

TEST(PropertyListValue, ReadAsIntegers) {
  // Reals are cut toward zero, and a real too large for the result gives 0. Booleans give 1 or 0,
  // and a string gives the number at its start after any spaces, or 0.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"<integer>7</integer>", 7}, {"<integer>-3</integer>", -3}, {"<real>2.9</real>", 2},
      {"<real>-2.9</real>", -2},   {"<real>1e300</real>", 0},     {"<true/>", 1},
      {"<false/>", 0},             {"<string> 12ab</string>", 12}, {"<string>ab</string>", 0},
      {"<array/>", 0},
  };
  for (const auto& [xml, value] : cases) {
    auto v = PropertyListValue::fromXml(xml);
    ASSERT_TRUE(v) << xml;
    EXPECT_EQ(v->integerValue(), value) << xml;
  }
  // isInteger holds only for an integer value, not for a string with the same digits.
  EXPECT_TRUE(PropertyListValue::integer(2).isInteger(2));
  EXPECT_FALSE(PropertyListValue::fromXml("<string>2</string>")->isInteger(2));
  // Text with two top-level elements is no value at all.
  EXPECT_FALSE(PropertyListValue::fromXml("two elements <a/><b/>"));
}

}  // namespace
}  // namespace mirovale
