// The keyboard language: read at start from the settings folder, changed by the movie's
// "language" event (which then restarts the keyboard), and only ever a language code.

#include <sys/stat.h>
#include <unistd.h>

#include "KeyboardFixture.h"
#include "keyboard/KeyboardSettings.h"

namespace mirovale::test {
namespace {

using keyboard::readLanguage;

// Without -settings, readLanguage(nullopt) is "en". Without -restart, the language and restart
// events launch nothing and write nothing to the data folder.
TEST_F(KeyboardTest, WithoutOptionsTheLanguageIsEnglishAndNothingIsStoredOrRestarted) {
  make({});
  EXPECT_EQ(readLanguage(std::nullopt), "en");
  send("language", "de");
  send("restart");
  EXPECT_TRUE(launcher().launches().empty());
  EXPECT_EQ(readLanguage(data), "en");
  EXPECT_FALSE(pathExists(data + "/kbSettings.xml"));
}

// makeWithOptions passes both -settings and -restart. The first change writes a fresh
// kbSettings.xml with a UTF-8 declaration and a trailing newline. It then launches the restart
// tool with the keyboard bundle's path as its only argument.
TEST_F(KeyboardTest, FirstChangeCreatesTheFileTheNextStartReadsItALaterChangeReplacesItInPlace) {
  makeWithOptions();
  send("language", "de");
  EXPECT_EQ(fileText(data + "/kbSettings.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bramtel><langRef><xml>de</xml></langRef></bramtel>\n");
  ASSERT_EQ(launcher().launches().size(), 1u) << "a language change restarts the keyboard";
  EXPECT_EQ(launcher().launches()[0].request.launchPath, restartToolPath());
  EXPECT_EQ(launcher().launches()[0].request.arguments, std::vector<std::string>{keyboardBundlePath()});
  EXPECT_EQ(readLanguage(data), "de");

  // A file of another layout keeps it; only the first "xml" element changes.
  std::string layout = "<?xml version=\"1.0\"?>\n<settings>\n  <xml>ru</xml>\n  <langRef/>\n  <xml>he</xml>\n</settings>\n";
  writeText(data + "/kbSettings.xml", layout);
  EXPECT_EQ(readLanguage(data), "ru");
  send("language", "pt-BR");
  EXPECT_EQ(fileText(data + "/kbSettings.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n  <xml>pt-BR</xml>\n  <langRef/>\n  <xml>he</xml>\n</settings>\n");
  EXPECT_EQ(readLanguage(data), "pt-BR");
}

// The first "xml" element may itself hold the "langRef": a change keeps it, or the file would
// name no language from then on.
TEST_F(KeyboardTest, ALangRefInsideTheLanguageElementStaysSoTheChangeReadsBack) {
  // In every case the first xml element holds the langRef. The change to "fr" puts the new text
  // first and keeps the langRef after it, or the child holding it. Other content, such as the
  // `<b/>` and the comment in the last case, is dropped.
  makeWithOptions();
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"<s><xml>ru<langRef/></xml></s>", "<s><xml>fr<langRef/></xml></s>"},
      {"<s><xml><langRef/>ru</xml></s>", "<s><xml>fr<langRef/></xml></s>"},
      {"<s>\n  <xml>ru)  xml>\n  <langRef/>\nml>xml>he</xml>\n</s>", "<s>\n  <xml>fr<langRef/></xml>\n</s>"},
      {"<s><xml>ru<a><langRef/></a><b/><!--c--></xml></s>", "<s><xml>fr<a><langRef/></a></xml></s>"},
  };
  for (const auto& c : cases) {
    writeText(data + "/kbSettings.xml", c.before);
    EXPECT_TRUE(keyboard->changeLanguage(std::string("fr"))) << c.before;
    // The expected file is the declaration, the rewritten document and one newline, whatever the
    // file began with.
    EXPECT_EQ(fileText(data + "/kbSettings.xml"), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + c.after + "\n");
    EXPECT_EQ(readLanguage(data), "fr") << c.before;
  }
}

TEST_F(KeyboardTest, AFileWithoutLangRefYieldsEnglishAndIsNeverRewritten) {
  makeWithOptions();
  // An xml element without any langRef names no language. readLanguage gives "en" and
  // changeLanguage returns false, leaving the file untouched.
  std::string text = "<bramtel><xml>de</xml></bramtel>";
  writeText(data + "/kbSettings.xml", text);
  // Settings.xml is not looked at while kbSettings.xml exists.
  writeText(data + "/Settings.xml", "<s><langRef/><xml>he</xml></s>");
  EXPECT_EQ(readLanguage(data), "en");
  EXPECT_FALSE(keyboard->changeLanguage(std::string("fr")));
  send("language", "fr");
  EXPECT_EQ(fileText(data + "/kbSettings.xml"), text);
  EXPECT_EQ(launcher().launches().size(), 1u) << "the restart runs whatever the change answered";
}

TEST_F(KeyboardTest, SettingsXmlAloneGivesTheLanguageUntilTheFirstChange) {
  makeWithOptions();
  // Settings.xml is read only while kbSettings.xml is absent. Its first xml element, "he", is
  // taken even though its langRef holds text. The change then writes kbSettings.xml and leaves
  // Settings.xml unchanged.
  writeText(data + "/Settings.xml", "<settings><langRef>x</langRef><xml>he</xml><xml>ar</xml></settings>");
  EXPECT_EQ(readLanguage(data), "he");
  send("language", "ar");
  EXPECT_EQ(readLanguage(data), "ar");
  EXPECT_TRUE(pathExists(data + "/kbSettings.xml"));
  EXPECT_NE(fileText(data + "/Settings.xml").find("<xml>he</xml>"), std::string::npos) << "only read";
}

TEST_F(KeyboardTest, OnlyLanguageCodesAreStoredOrHandedOn) {
  makeWithOptions();
  // Values as the movie sends them: escaped XML text.
  for (const char* value : {"", "de fr", "&lt;x/&gt;", "de&amp;voteOff=true", "../../etc", "de\nfr",
                            "abcdefghijklmnopq", "d\xC3\xA9"}) {
    EXPECT_FALSE(keyboard->changeLanguage(std::string(value))) << value;
    EXPECT_FALSE(pathExists(data + "/kbSettings.xml")) << value;
  }
  EXPECT_FALSE(keyboard->changeLanguage(std::nullopt));
  // A lower bound rather than an exact count, so not every refusal has to log the warning.
  EXPECT_GE(log.count('W', "Not a language code"), 7);
  // Accepted codes mix letters with digits, '-' or '_', up to sixteen characters
  // ("abcdefghijklmnop"; one letter more is refused above). Each is stored and read back.
  for (const char* code : {"pt-BR", "zh_Hant", "abcdefghijklmnop", "x1"}) {
    EXPECT_TRUE(keyboard->changeLanguage(std::string(code))) << code;
    EXPECT_EQ(readLanguage(data), code);
  }
  // What a file holds is handed on only when it is a code.
  log.clear();
  // Stored text that is no code falls back to "en" and logs once per read, three reads giving
  // three warnings. An empty xml element also gives "en".
  for (const char* stored : {"de&amp;x=1", "  ", "fr fr"}) {
    writeText(data + "/kbSettings.xml", std::string("<r><langRef/><xml>") + stored + "</xml></r>");
    EXPECT_EQ(readLanguage(data), "en") << stored;
  }
  EXPECT_EQ(log.count('W', "Not a language code"), 3);
  writeText(data + "/kbSettings.xml", "<r><langRef/><xml/></r>");
  EXPECT_EQ(readLanguage(data), "en");
}

TEST_F(KeyboardTest, SettingsFilesThatAreNoFilesAreNotFollowedNorWaitedFor) {
  makeWithOptions();
  // Each case puts something at the settings path that is neither a plain file nor a single link
  // to one; "huge" is over 5 MiB (5u << 20 = 5,242,880 spaces). Reading must give "en" without
  // blocking, the change must fail, and the inode check shows the path was not replaced.
  std::string path = data + "/kbSettings.xml";
  std::string elsewhere = home + "/elsewhere.xml";
  std::string outside = "<r><langRef/><xml>de</xml></r>";
  writeText(elsewhere, outside);
  const struct {
    const char* kind;
    std::function<void()> make;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      // A link to a link: what is checked would not be what is written.
      {"link to a link",
       [&] {
         // The middle link lies outside the path removed at the top of the loop, so it is cleared
         // here.
         removeTree(home + "/middle.xml");
         ASSERT_EQ(symlink(elsewhere.c_str(), (home + "/middle.xml").c_str()), 0);
         ASSERT_EQ(symlink((home + "/middle.xml").c_str(), path.c_str()), 0);
       }},
      {"folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
      {"not XML", [&] { writeText(path, "<r><langRef/><xml>de</xml>"); }},
      {"huge", [&] { writeText(path, "<r><langRef/><xml>de</xml>" + std::string(5u << 20, ' ') + "</r>"); }},
  };
  for (const auto& c : cases) {
    removeTree(path);
    c.make();
    struct stat before;
    // lstat rather than stat, so the inode compared is the path's own entry, the link itself in
    // the link case.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    EXPECT_EQ(readLanguage(data), "en") << c.kind;
    EXPECT_FALSE(keyboard->changeLanguage(std::string("fr"))) << c.kind;
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.kind << " left as it was";
  }
  // The file behind the links is never written.
  EXPECT_EQ(fileText(elsewhere), outside);
}

// A settings file the teacher keeps elsewhere behind a link of their own is read and written
// through the link, by the one rule the main program writes its own settings by.
TEST_F(KeyboardTest, ASettingsFileBehindALinkOfTheUsersOwnIsReadAndWrittenThroughIt) {
  // A single link to a regular file is followed: the target is read, then rewritten with the
  // declaration, while the path stays a symbolic link.
  makeWithOptions();
  std::string path = data + "/kbSettings.xml";
  std::string elsewhere = home + "/elsewhere.xml";
  writeText(elsewhere, "<r><langRef/><xml>de</xml></r>");
  ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
  EXPECT_EQ(readLanguage(data), "de");
  EXPECT_TRUE(keyboard->changeLanguage(std::string("fr")));
  EXPECT_EQ(readLanguage(data), "fr");
  EXPECT_EQ(fileText(elsewhere), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><langRef/><xml>fr</xml></r>\n");
  struct stat link;
  ASSERT_EQ(lstat(path.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays in place";
}

TEST_F(KeyboardTest, AWriteThatFailsAnswersNo) {
  // The settings folder does not exist, so the write fails: changeLanguage returns false and
  // "Unable to write" is logged once.
  make({"-settings", home + "/no such folder"});
  EXPECT_FALSE(keyboard->changeLanguage(std::string("de")));
  EXPECT_EQ(log.count('W', "Unable to write"), 1);
}

TEST_F(KeyboardTest, RestartStartsTheToolWithTheBundleAndNothingElse) {
  makeWithOptions();
  // The restart event also matches in capitals. It launches the tool once with the bundle's path
  // and does not terminate the keyboard.
  send("RESTART");
  ASSERT_EQ(launcher().launches().size(), 1u);
  EXPECT_EQ(launcher().launches()[0].request.arguments, std::vector<std::string>{keyboardBundlePath()});
  EXPECT_EQ(application().terminateRequests, 0) << "the keyboard does not end itself";

  // failNextLaunch makes the next launch fail with the given reason. restart() then returns false
  // and logs the tool's path with that reason, again without terminating.
  launcher().failNextLaunch("No such file or directory");
  EXPECT_FALSE(keyboard->restart());
  EXPECT_EQ(log.count('W', "Unable to start the restart tool " + restartToolPath() + ": No such file or directory"), 1);
  EXPECT_EQ(application().terminateRequests, 0);
}

}  // namespace
}  // namespace mirovale::test
