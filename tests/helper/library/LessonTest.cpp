/*
 * Tests how lessons are saved to and loaded from .mrz files through the library helper. A save
 * encrypts the lesson XML into a first CR LF line and, when the media folder holds files, adds a
 * base64 zip of that folder as a second line. A load deciphers the first line, sends a LoadXML
 * event to the movie and replaces the media folder with what the archive unpacks to. Tests drive
 * this either as the movie does, through bramteldata requests, or by calling the library directly,
 * while scripted save and open panels answer for the user. Checks compare snapshots of folder
 * trees, the events the view took, and counts of log lines by level and text. Many tests set
 * LessonArchiveLimits small, so that archives at a limit and one past it stay cheap to build.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include "guard/BlueGuard.h"
#include "helper/library/ClipboardFiles.h"
#include "helper/library/LessonArchive.h"
#include "helper/library/LessonFileReader.h"
#include "LibraryTest.h"
#include "ZipWriter.h"
#include "platform/Base64.h"
#include "platform/image/ImageStop.h"
#include "support/Faults.h"
#include "support/SteeredChild.h"
#include "support/SyscallFaults.h"

namespace mirovale {
namespace {

using test::LibraryTest;
using test::readBytes;
using test::tree;
using test::writeBytes;
using Event = SimMovieView::Event;

// The lesson every test saves and expects back. It holds an escaped entity and bytes beyond ASCII,
// so any re-encoding on the way shows up as a mismatch.
const std::string kLessonXml = "<lesson title=\"Maths &amp; more\"><page id=\"1\">caf\xc3\xa9</page></lesson>";

class LessonTest : public LibraryTest {
 protected:
  // The movie hands the lesson XML over as the element's markup, not as text.
  bool sendXml(const std::string& name, const std::string& xml) {
    // The XML is spliced in raw, so it must be well-formed markup to survive the event parse.
    // Tests read the request's answer as the success of the save.
    std::vector<std::string> arguments = {"<bramtel><flashplayer version=\"2.0\"><event name=\"" + name +
                                          "\"><Value>" + xml + "</Value></event></flashplayer></bramtel>"};
    return helper->runRequest(std::string("bramteldata"), &arguments);
  }
  // The media folder is the fixture's temporary folder, so every media snapshot is a tree of it.
  std::string media() { return tempFolder(); }
  // Creates only the immediate parent and ignores mkdir's result, so an existing folder passes. A
  // name two folders deep needs its outer folder made first, as putDeep does below.
  void putMedia(const std::string& relative, const std::string& bytes) {
    std::string path = media() + "/" + relative;
    mkdir(parentPath(path).c_str(), 0755);
    writeBytes(path, bytes);
  }
  // A lesson file as the system writes it, with the archive bytes given.
  std::string lessonFile(const std::string& name, const std::optional<std::string>& zip) {
    // Dereferences the optional the encryption returns, so encrypting kLessonXml must succeed
    // here. With no archive, the file is the cipher line alone, ended by CR LF.
    std::string text = *BlueGuard::encryptString(kLessonXml, kBlueGuardPassPhrase) + "\r\n";
    if (zip) text += base64::encode(*zip) + "\r\n";
    std::string path = files + "/" + name;
    writeBytes(path, text);
    return path;
  }
  // Counts warning lines, skipping those marked NOT TESTED, so a test can require exactly zero or
  // one real warning.
  int warnings() const {
    int n = 0;
    for (const auto& line : log.lines()) {
      if (line.find("<W>: ") != std::string::npos && line.find("NOT TESTED") == std::string::npos) ++n;
    }
    return n;
  }
  // Same filter as warnings(), one line each, for failure messages.
  std::string warningText() const {
    std::string text;
    for (const auto& line : log.lines()) {
      if (line.find("<W>: ") != std::string::npos && line.find("NOT TESTED") == std::string::npos) text += line + "\n";
    }
    return text;
  }
  // A single LoadXML event whose Value is the given XML: the shape a successful load sends to the
  // movie.
  static std::vector<Event> loaded(const std::string& xml = kLessonXml) { return {{"LoadXML", "Value", xml}}; }
};

// A Save-as through the panel, then a load, checking the file's two-line layout. The load must
// remove media added after the save and restore media changed since.
TEST_F(LessonTest, SaveAsThenLoadGivesBackTheXmlAndExactlyTheSavedMedia) {
  const std::string a(3000, 'a'), b = "\x89PNG b";
  putMedia("a.png", a);
  putMedia("sub/b.png", b);
  putMedia("caf\xe9 latin-1.png", "c");  // a name that is not UTF-8 comes back as it stands
  panels().answer(files + "/lesson");  // the panel adds the type
  // savexmlsavefiledialog is the Save-as request: it asks the panel, adds the .mrz type to the
  // answer and remembers the resulting path for plain saves.
  EXPECT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  std::string path = files + "/lesson.mrz";
  EXPECT_EQ(library().savedFilePath(), path);
  EXPECT_EQ(std::get<SavePanelRequest>(panels().requests.back()).title, "Save MiroVale lesson file");
  EXPECT_EQ(application().windowLevel(), WindowLevel::ScreenSaver);

  std::string text = readBytes(path);
  // The file must be exactly two lines. The first CR LF ends the cipher line and the next one is
  // the last two bytes. The first LF sits right after the first CR, so the cipher holds no bare
  // line feed.
  size_t first = text.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("\r\n", first + 2), text.size() - 2) << "two CR LF lines";
  EXPECT_EQ(text.find('\n'), first + 1);
  EXPECT_EQ(BlueGuard::decryptString(text.substr(0, first), kBlueGuardPassPhrase), kLessonXml);

  // Changes after the save: two junk files, one of them in sub/, and a rewritten a.png. The load
  // must remove the first and restore the second.
  putMedia("junk.txt", "junk");
  putMedia("sub/more junk.png", "junk");
  writeBytes(media() + "/a.png", "changed");
  panels().answer(path);
  EXPECT_TRUE(send("loadxmlopenfiledialog"));
  // Folders appear in the tree as "name/" with empty content, hence the "sub/" entry.
  EXPECT_EQ(tree(media()), (std::map<std::string, std::string>{
                              {"a.png", a}, {"caf\xe9 latin-1.png", "c"}, {"sub/", ""}, {"sub/b.png", b}}));
  EXPECT_EQ(view->takeEvents(), loaded());
  // The open panel is offered only .mrz files.
  EXPECT_EQ(std::get<OpenPanelRequest>(panels().requests.back()).fileName, "*.mrz");
  EXPECT_EQ(warnings(), 0);
}

TEST_F(LessonTest, ArchiveLinesOfEveryShapeLoadAlike) {
  // A clean line is unpacked straight from the file; the others go through a scratch copy, and
  // all give the same media. Archives of three lengths end in each form of "=" completion.
  for (std::size_t extra : {0u, 1u, 2u}) {
    // Sizes 5000, 5001 and 5002 move the zip's size through each remainder mod 3. A size with
    // remainder 0 encodes with no "=", remainder 1 ends in "==", and remainder 2 ends in "=". The
    // trace below prints that remainder.
    const std::string a(5000 + extra, 'a');
    const std::map<std::string, std::string> expected = {{"a.png", a}, {"sub/", ""}, {"sub/b.txt", "bee"}};
    std::string zip = test::makeZip({{"a.png", a}, {"sub/b.txt", "bee"}});
    std::string line = base64::encode(zip);
    std::string broken;
    // Re-wraps the base64 at 76 characters, each piece ended by a bare LF.
    for (std::size_t at = 0; at < line.size(); at += 76) broken += line.substr(at, 76) + "\n";
    std::string stray = line;
    // Puts a character outside the base64 alphabet into the middle of the line.
    stray.insert(line.size() / 2, "*");
    struct Case {
      const char* name;
      std::string archive;
    };
    for (const Case& c : {Case{"clean line", line + "\r\n"}, Case{"clean line without its end", line},
                          Case{"lines of 76", broken + "\r\n"}, Case{"a further piece", line + "\r\nmore\r\n"},
                          Case{"a stray character", stray + "\r\n"}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << zip.size() % 3);
      // A leftover file each round, which the load must remove because expected does not list it.
      putMedia("old.png", "old");
      std::string path = files + "/shapes.mrz";
      // Written by hand so the part after the cipher line is exactly the case's bytes; lessonFile
      // would re-encode the archive and end the line itself.
      writeBytes(path, *BlueGuard::encryptString(kLessonXml, kBlueGuardPassPhrase) + "\r\n" + c.archive);
      log.clear();
      EXPECT_TRUE(library().loadXML(path));
      EXPECT_EQ(view->takeEvents(), loaded());
      EXPECT_EQ(tree(media()), expected);
      // Every shape must load without a warning; a warning here means that shape was treated as
      // damage.
      EXPECT_EQ(warnings(), 0) << warningText();
    }
  }
}

TEST_F(LessonTest, APlainSaveWithoutMediaWritesTheCipherLineAlone) {
  // The first save of a run has no file yet: it is a Save-as, which ends its line.
  panels().answer(files + "/plain.mrz");
  // No path has been saved yet, so this plain savexml opens the panel.
  EXPECT_TRUE(sendXml("savexml", kLessonXml));
  std::string path = files + "/plain.mrz";
  std::string saveAs = readBytes(path);
  ASSERT_TRUE(saveAs.ends_with("\r\n"));
  // The Save-as holds one CR, the one ending its only line.
  EXPECT_EQ(saveAs.find('\r'), saveAs.size() - 2);

  // The second plain save reuses the path without a panel, so the request count stays at 1. With
  // no media, it writes the cipher with no line end at all.
  EXPECT_TRUE(sendXml("savexml", kLessonXml));
  EXPECT_EQ(panels().requests.size(), 1u);
  std::string plain = readBytes(path);
  EXPECT_EQ(plain.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(BlueGuard::decryptString(plain, kBlueGuardPassPhrase), kLessonXml);

  // With media the plain save writes both lines, each ended.
  putMedia("a.png", "a");
  // With a.png present, the file is the same cipher line, now ended, followed by an ended archive
  // line.
  EXPECT_TRUE(sendXml("savexml", kLessonXml));
  std::string withMedia = readBytes(path);
  EXPECT_TRUE(withMedia.starts_with(plain + "\r\n"));
  EXPECT_TRUE(withMedia.ends_with("\r\n"));

  // Clears the events so only the empty save's answer is compared.
  view->takeEvents();
  // An empty Value makes savexml answer NO and ask the movie again with a SaveXML Request event,
  // leaving the file as it was.
  EXPECT_FALSE(send("savexml", ""));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"SaveXML", "Request", "1"}}));
  EXPECT_EQ(readBytes(path), withMedia);
  // The Save-as form rejects empty content before any panel opens, and logs it at debug level.
  EXPECT_FALSE(send("savexmlsavefiledialog", ""));
  EXPECT_EQ(log.count('D', "Value has no content"), 1);
  EXPECT_EQ(panels().requests.size(), 1u);
}

// Each row loads a lesson whose archive is hostile or sits at a limit. The lesson must always
// reach the movie and nothing outside the media folder may change. A refused archive leaves the
// media empty, with exactly one warning naming the reason.
TEST_F(LessonTest, HostileArchivesUnpackNothingAndLeaveTheMediaFolderEmpty) {
  using test::ZipEntry;
  std::vector<ZipEntry> many;
  // 10000 flat entries, far past the small entry limit.
  for (int i = 0; i < 10000; ++i) many.push_back({"f" + std::to_string(i), "x"});
  // Few entries that make many folders.
  std::vector<ZipEntry> foldered;
  // Only 3000 entries, but their folders bring the count of files and folders to 6000.
  for (int i = 0; i < 3000; ++i) foldered.push_back({"d" + std::to_string(i) + "/f.png", "x"});
  // "d/" repeated count times: a path count folders deep, waiting for a file name.
  auto levels = [](int count) {
    std::string path;
    for (int i = 0; i < count; ++i) path += "d/";
    return path;
  };
  // `count` files, or files each in a folder of its own that make `count` entries with their folders.
  auto files = [](int count, bool inFolders) {
    std::vector<ZipEntry> entries;
    // With inFolders the step is 2 and each file gets a folder of its own. So count 4096 gives
    // 2048 files plus 2048 folders, 4096 in all.
    for (int i = 0; i < count; i += inFolders ? 2 : 1) {
      entries.push_back({(inFolders ? "d" + std::to_string(i) + "/" : std::string()) + "f" + std::to_string(i), "x"});
    }
    return entries;
  };
  // Large enough that the unpack reads it in scattered ranges, and the check of the archive
  // line walks the gaps between them once the entry is refused.
  std::string damaged = test::makeZip({{"padding.mov", std::string(800 << 10, 'p')}, {"sum.png", std::string(100 << 10, 's')}});
  // The flipped byte lies 60 KiB before the end, inside sum.png's 100 KiB and ahead of the small
  // directory. The archive still parses, but sum.png fails its check, as the row's reason expects.
  damaged[damaged.size() - (60 << 10)] ^= 0x55;
  std::vector<ZipEntry> tenDeep;
  // Each name is 20000 bytes of folders, so all ten entries lie far past the depth limit.
  for (int i = 0; i < 10; ++i) tenDeep.push_back({levels(10000) + std::to_string(i) + ".png", "x"});
  // The count is taken from the end record, before the directory is read: one that cannot be
  // read is never reached.
  auto countedFirst = [&](int count) {
    std::string zip = test::makeZip(files(count, false));
    std::size_t directory = 0;
    // Reads, little-endian, the four bytes that start six bytes before the end. In an end record
    // with no comment, these hold the central directory's offset.
    for (int i = 3; i >= 0; --i) directory = directory << 8 | static_cast<unsigned char>(zip[zip.size() - 6 + i]);
    // Spoils the directory's first byte, so reading the directory fails. The row still expects the
    // entry-count reason, which the end record alone must supply.
    zip[directory] = 'X';
    return zip;
  };
  // A row that gives only what, entries and reason gets its zip built from entries and the small
  // limits. Rows that give a zip keep empty entries, which matter only when the reason is null.
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* reason;  // nothing: the archive lies at the limits and unpacks whole
    std::string zip = test::makeZip(entries);
    // Small, so that archives at and past them stay small; the defaults where a row is about their values.
    LessonArchiveLimits limits = {4096, 1 << 20};
  };
  // Worked edges: two entries of 1 << 19 bytes make 1048576, exactly the byte limit. One more byte
  // passes it, as do two entries of 600 << 10 (1228800 in all). levels(63) plus the file is 64
  // levels; levels(64) is one too many. In the 65536 row, the trailing {} gives
  // LessonArchiveLimits its own defaults in place of the small ones.
  const Case cases[] = {
      {"absolute path", {{"ok.png", "ok"}, {"/tmp/evil.png", "evil"}}, "has an absolute path"},
      {"climbing path", {{"ok.png", "ok"}, {"sub/../../evil.png", "evil"}}, "climbs out"},
      {"link", {{"ok.png", "ok"}, {"link.png", "/etc/passwd", 0120777}}, "is a link"},
      {"device", {{"tty", "", 0020644}}, "is a device"},
      {"pipe", {{"pipe", "", 0010644}}, "is a special file"},
      {"ten thousand entries", many, "10000 entries, more than the 4096 allowed"},
      {"4096 entries, as many as allowed", files(4096, false), nullptr},
      {"4097 entries", files(4097, false), "4097 entries, more than the 4096 allowed"},
      {"4097 entries counted before a directory that cannot be read", {}, "4097 entries, more than the 4096 allowed",
       countedFirst(4097)},
      // One past the largest count the end record holds: counted from the 64-bit end record.
      {"65536 entries with the default limits", {}, "65536 entries, more than the 65535 allowed", countedFirst(65536), {}},
      {"three thousand files in folders of their own", foldered, "more than the 4096 files and folders allowed"},
      {"files in folders of their own, 4096 with their folders", files(4096, true), nullptr},
      {"files in folders of their own, 4097 with their folders", [&] {
         auto entries = files(4096, true);
         entries.push_back({"last.png", "x"});
         return entries;
       }(), "more than the 4096 files and folders allowed"},
      {"64 levels deep, as deep as allowed", {{"ok.png", "ok"}, {levels(63) + "f.png", "x"}}, nullptr},
      {"65 levels deep", {{"ok.png", "ok"}, {levels(64) + "f.png", "x"}}, "lies deeper than 64 levels"},
      {"1100 levels deep", {{"ok.png", "ok"}, {levels(1100) + "f.png", "x"}}, "lies deeper than 64 levels"},
      {"ten entries 10000 levels deep", tenDeep, "lies deeper than 64 levels"},
      {"entries of as many bytes as allowed", {{"a.mov", std::string(1 << 19, 'a')}, {"b.mov", std::string(1 << 19, 'b')}},
       nullptr},
      {"entries of one byte more", {{"a.mov", std::string(1 << 19, 'a')}, {"b.mov", std::string((1 << 19) + 1, 'b')}},
       "entry \"b.mov\" unpacks to more than the 1048576 bytes allowed"},
      {"entry over the cap", {{"ok.png", "ok"}, {"big.mov", std::string(2 << 20, 'v')}},
       "unpacks to more than the 1048576 bytes allowed"},
      {"two entries under the cap that together pass it",
       {{"a.mov", std::string(600 << 10, 'a')}, {"b.mov", std::string(600 << 10, 'b')}},
       "entry \"b.mov\" unpacks to more than the 1048576 bytes allowed"},
      {"lying size", {{"ok.png", "ok"}, {"bomb.mov", std::string(1 << 20, '\0'), 0100644, true, 100}},
       "entry \"bomb.mov\" unpacks to more than it declares"},
      {"file and folder of one name", {{"a", "1"}, {"a/b.png", "2"}}, "clashes with another entry"},
      {"twice the same name", {{"a.png", "1"}, {"a.png", "2"}}, "unreadable archive"},
      {"not an archive", {}, "unreadable archive", "PK\x03\x04 and then nothing"},
      {"a CRC error", {}, "entry \"sum.png\" is damaged", damaged},
  };
  // Everything below home but the media folder's content.
  const std::string mediaBelowHome = media().substr(home.size() + 1) + "/";
  // Snapshots everything under home except the media folder and what it holds, so an entry
  // escaping the media folder shows as a difference.
  auto outsideMedia = [&] {
    auto all = tree(home);
    std::erase_if(all, [&](const auto& entry) { return entry.first.starts_with(mediaBelowHome); });
    return all;
  };
  for (const Case& c : cases) {
    // The lesson open before had media of its own.
    putMedia("previous.png", "previous lesson");
    // The limits stay set in the library until the next row sets its own.
    library().setLessonArchiveLimits(c.limits);
    std::string path = lessonFile("hostile.mrz", c.zip);
    // Taken after lessonFile has written hostile.mrz, so the lesson file itself is not counted as
    // a change.
    auto before = outsideMedia();
    log.clear();
    // Even a refused archive loads the lesson, so the call answers true in every row.
    EXPECT_TRUE(library().loadXML(path)) << c.what;
    EXPECT_EQ(outsideMedia(), before) << c.what;
    // The lesson itself still reaches the movie.
    EXPECT_EQ(view->takeEvents(), loaded()) << c.what;
    if (!c.reason) {
      // Builds the expected tree from the entries: each file, plus a "prefix/" entry for every
      // folder on its path. For example, "sub/b.txt" gives both "sub/" and "sub/b.txt".
      std::map<std::string, std::string> expected;
      for (const auto& entry : c.entries) {
        expected[entry.name] = entry.data;
        for (size_t slash = entry.name.find('/'); slash != std::string::npos; slash = entry.name.find('/', slash + 1)) {
          expected[entry.name.substr(0, slash + 1)] = "";
        }
      }
      EXPECT_EQ(tree(media()), expected) << c.what;
      EXPECT_EQ(warnings(), 0) << c.what << ": " << warningText();
      continue;
    }
    // On refusal, the folder is emptied, previous.png included. Exactly one warning is logged, and
    // both the generic Output zip failed prefix and the row's reason appear once.
    EXPECT_TRUE(tree(media()).empty()) << c.what;
    EXPECT_EQ(warnings(), 1) << c.what;
    EXPECT_EQ(log.count('W', "Output zip failed: "), 1) << c.what;
    EXPECT_EQ(log.count('W', c.reason), 1) << c.what << ": " << warningText();
  }
}

TEST_F(LessonTest, ALessonWithThousandsOfPicturesLoadsBackWhole) {
  // More files than lessons were once allowed to hold, each in a folder of its own now and then.
  std::map<std::string, std::string> expected;
  // 4200 files plus 42 "setN/" folders, one for every hundredth file: 4242 entries. That is past
  // the 4096 the hostile table used, so the load's default limits must take them.
  for (int i = 0; i < 4200; ++i) {
    std::string name = (i % 100 == 0 ? "set" + std::to_string(i) + "/" : std::string()) + "p" + std::to_string(i) + ".png";
    if (i % 100 == 0) expected["set" + std::to_string(i) + "/"] = "";
    putMedia(name, std::to_string(i));
    expected[name] = std::to_string(i);
  }
  panels().answer(files + "/many.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  // clearlesson answers NO and removes the media, so the tree after loading comes from the archive
  // alone.
  EXPECT_FALSE(send("clearlesson"));
  EXPECT_TRUE(library().loadXML(files + "/many.mrz"));
  EXPECT_EQ(view->takeEvents(), loaded());
  EXPECT_EQ(tree(media()), expected);
  EXPECT_EQ(warnings(), 0) << warningText();
}

// A save checks the same limits as a load, so it never writes a file its own load would refuse.
TEST_F(LessonTest, MediaPastTheLimitsAreRefusedBeforeTheLessonFileIsWritten) {
  // The limits the load applies, made small; media just inside them save and load back whole.
  LessonArchiveLimits limits;
  limits.maxEntries = 6;
  limits.maxUnpackedBytes = 1000;
  limits.maxDepth = 3;
  library().setLessonArchiveLimits(limits);
  struct Case {
    const char* what;
    std::map<std::string, std::string> inside;  // media at the limit
    std::pair<std::string, std::string> past;   // one more file takes them past it
    const char* reason;
  };
  // Worked edges: five files plus the folder "s/" make 6 entries, one more makes 7. 600 plus 400
  // is 1000 bytes, and the 1-byte c.png makes 1001. "1/2/a.png" is 3 levels deep and "1/2/3/b.png"
  // is 4.
  const Case cases[] = {
      {"files and folders", {{"a.png", "a"}, {"b.png", "b"}, {"s/c.png", "c"}, {"s/d.png", "d"}, {"e.png", "e"}},
       {"f.png", "f"}, "more than the 6 files and folders allowed"},
      {"bytes", {{"a.mov", std::string(600, 'a')}, {"b.mov", std::string(400, 'b')}}, {"c.png", "c"},
       "more than the 1000 bytes allowed"},
      {"levels", {{"1/2/a.png", "a"}}, {"1/2/3/b.png", "b"}, "\"1/2/3/b.png\" lies deeper than the 3 levels allowed"},
  };
  // putMedia makes only the parent folder, so every folder on the path is made first, from the
  // outside in.
  auto putDeep = [&](const std::string& name, const std::string& bytes) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      mkdir((media() + "/" + name.substr(0, slash)).c_str(), 0755);
    }
    putMedia(name, bytes);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from an empty media folder.
    removeTree(media());
    for (const auto& [name, bytes] : c.inside) putDeep(name, bytes);
    panels().answer(files + "/limits.mrz");
    // Media just inside the limits must save, then load back to the same tree.
    ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
    auto saved = tree(media());
    EXPECT_FALSE(send("clearlesson"));
    EXPECT_TRUE(library().loadXML(files + "/limits.mrz"));
    EXPECT_EQ(tree(media()), saved);
    std::string before = readBytes(files + "/limits.mrz");

    putDeep(c.past.first, c.past.second);
    log.clear();
    // The second argument agrees to replace the existing limits.mrz; without it, a Save-as over an
    // existing file is refused, as a later test shows.
    panels().answer(files + "/limits.mrz", true);
    EXPECT_FALSE(sendXml("savexmlsavefiledialog", "<lesson>changed</lesson>"));
    // The refusal is logged at error level with the media folder and the reason, and the save
    // answers NO.
    EXPECT_EQ(log.count('E', "Compression of " + media() + " refused: " + c.reason), 1) << warningText();
    EXPECT_EQ(readBytes(files + "/limits.mrz"), before);
    EXPECT_EQ(folderEntries(files), std::vector<std::string>{"limits.mrz"}) << "nothing else is written";
    // Removed so that the next row's Save-as does not meet an existing file.
    removeTree(files + "/limits.mrz");
  }
}

TEST_F(LessonTest, AnArchiveLargerThanALoadTakesIsRefusedBeforeTheLessonFileIsWritten) {
  // Only the archive written tells its size: packing reads it back before the lesson is written.
  LessonArchiveLimits limits;
  limits.maxArchiveBytes = 2000;
  library().setLessonArchiveLimits(limits);
  // Each byte comes from a multiplicative pattern of its index, so compression gains little. One
  // such file keeps the archive under 2000 bytes, while two take it over.
  auto noise = [](std::size_t bytes) {
    std::string text(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>((i * 2654435761u) >> 13);
    return text;
  };
  putMedia("a.mov", noise(1000));
  panels().answer(files + "/archive.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  std::string before = readBytes(files + "/archive.mrz");

  putMedia("b.mov", noise(1000));
  log.clear();
  // A plain save to the same path must be refused once the archive is written and measured.
  EXPECT_FALSE(sendXml("savexml", "<lesson>changed</lesson>"));
  EXPECT_EQ(log.countExact('E', "Compression of " + media() + " refused: the archive is larger than 2000 bytes"), 1)
      << warningText();
  EXPECT_EQ(readBytes(files + "/archive.mrz"), before);
  EXPECT_EQ(folderEntries(files), std::vector<std::string>{"archive.mrz"}) << "nothing else is written";
}

TEST_F(LessonTest, ALessonThatCannotBeDecipheredSendsNothing) {
  putMedia("keep.png", "keep");
  std::string good = lessonFile("good.mrz", test::makeZip({{"new.png", "new"}}));
  std::string text = readBytes(good);
  std::string cipherLine = text.substr(0, text.find("\r\n"));

  // The altered case keeps the archive line and changes only the first cipher character.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"cut short", cipherLine.substr(0, cipherLine.size() / 2)},
      {"altered", "A" + cipherLine.substr(1) + "\r\n" + text.substr(cipherLine.size() + 2)},
      {"not a lesson", "hello\r\n"},
  };
  // Runs only where the openssl tool exists. It enciphers the same XML under a key of its own, so
  // deciphering with the lesson's pass phrase must fail.
  if (std::system("openssl version >/dev/null 2>&1") == 0) {
    writeBytes(files + "/plain.xml", kLessonXml);
    std::string command = "openssl enc -des-cbc -provider legacy -provider default -K 0123456789abcdef "
                          "-iv 0123456789abcdef -a -A -in '" + files + "/plain.xml' -out '" + files + "/other.b64'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    cases.push_back({"another key", readBytes(files + "/other.b64") + "\r\n" + text.substr(cipherLine.size() + 2)});
  }
  // For every case the load answers NO with a decryption warning, sends nothing, and leaves the
  // whole home tree, media included, untouched.
  for (const auto& [what, content] : cases) {
    writeBytes(files + "/bad.mrz", content);
    auto before = tree(home);
    log.clear();
    EXPECT_FALSE(library().loadXML(files + "/bad.mrz")) << what;
    EXPECT_EQ(log.count('W', "Decryption failed for path " + files + "/bad.mrz"), 1) << what;
    EXPECT_TRUE(view->takeEvents().empty()) << what;
    EXPECT_EQ(tree(home), before) << what;
  }

  // Cut inside the archive: the lesson loads, its media cannot, and the old media are gone.
  writeBytes(files + "/cut.mrz", text.substr(0, text.size() - 12));
  // Dropping the last 12 bytes removes the closing CR LF and ten archive characters, while the
  // cipher line stays whole.
  log.clear();
  EXPECT_TRUE(library().loadXML(files + "/cut.mrz"));
  EXPECT_EQ(view->takeEvents(), loaded());
  EXPECT_TRUE(tree(media()).empty());
  // The broken archive costs exactly one warning.
  EXPECT_EQ(warnings(), 1);

  for (const char* missing : {"/nonexistent/lesson.mrz"}) {
    EXPECT_FALSE(library().loadXML(std::string(missing)));
    EXPECT_EQ(log.count('W', std::string("File does not exist at path ") + missing), 1);
  }
  // An empty file fails with the generic LoadXML warning rather than a decryption one.
  writeBytes(files + "/empty.mrz", "");
  EXPECT_FALSE(library().loadXML(files + "/empty.mrz"));
  EXPECT_EQ(log.count('W', "LoadXML failed for path " + files + "/empty.mrz"), 1);
}

TEST_F(LessonTest, ALessonThatIsNotARegularFileIsRefusedAtOnce) {
  putMedia("keep.png", "keep");
  // Each of these could block or never end a plain read: the FIFO waits for a writer, the link
  // leads to an endless device, and the folder is not a file at all.
  test::Fifo fifo(files + "/fifo.mrz");
  ASSERT_EQ(symlink("/dev/zero", (files + "/zero.mrz").c_str()), 0);
  ASSERT_EQ(mkdir((files + "/folder.mrz").c_str(), 0700), 0);
  for (std::string name : {"fifo.mrz", "zero.mrz", "folder.mrz"}) {
    log.clear();
    EXPECT_FALSE(library().loadXML(files + "/" + name)) << name;
    EXPECT_EQ(log.countExact('W', "LoadXML failed for path " + files + "/" + name + ": not a regular file"), 1) << name;
    EXPECT_TRUE(view->takeEvents().empty()) << name;
  }
  EXPECT_FALSE(fifo.fired()) << "the load waited on the FIFO";
  // Refused loads leave the media of the lesson before as they were.
  EXPECT_EQ(tree(media()), (std::map<std::string, std::string>{{"keep.png", "keep"}}));
}

TEST_F(LessonTest, OverlongLinesAreRefusedAsTheyAreRead) {
  // The lesson's text: refused once it passes the bound, without being read further.
  writeBytes(files + "/long.mrz", std::string(10000, 'A') + "\r\nrest");
  // Uses the reader directly with a bound of 4096 on the cipher text, so the 10000 bytes pass the
  // bound long before the CR LF is reached.
  int fd = open((files + "/long.mrz").c_str(), O_RDONLY | O_CLOEXEC);
  LessonFileReader reader(fd, 1024);
  std::string error;
  EXPECT_FALSE(reader.readCipherText(&error, 4096));
  EXPECT_EQ(error, "the lesson text is longer than 4096 bytes");
  close(fd);

  // The archive: the lesson loads without media, never with the previous lesson's.
  putMedia("previous.png", "previous lesson");
  // Only the archive is over its bound here. The lesson still loads, but the media folder ends
  // empty instead of keeping previous.png.
  LessonArchiveLimits limits;
  limits.maxArchiveBytes = 1000;
  library().setLessonArchiveLimits(limits);
  std::string path = lessonFile("media.mrz", test::makeZip({{"big.png", std::string(3000, 'b')}}));
  EXPECT_TRUE(library().loadXML(path));
  EXPECT_EQ(view->takeEvents(), loaded());
  EXPECT_EQ(log.countExact('W', "Output zip failed: the archive is larger than 1000 bytes"), 1) << warningText();
  EXPECT_TRUE(tree(media()).empty());
}

TEST_F(LessonTest, ALessonHoldingANulIsRefusedRatherThanCut) {
  // The explicit length 29 keeps the NUL and what follows it; building from the literal alone
  // would stop at the NUL.
  const std::string withNul("<lesson>before\0after</lesson>", 29);
  writeBytes(files + "/nul.mrz", *BlueGuard::encryptString(withNul, kBlueGuardPassPhrase) + "\r\n");
  // Refused whole, rather than loading the text up to the NUL.
  EXPECT_FALSE(library().loadXML(files + "/nul.mrz"));
  EXPECT_EQ(log.countExact('W', "LoadXML failed for path " + files + "/nul.mrz: the lesson holds a NUL character"), 1);
  EXPECT_TRUE(view->takeEvents().empty());

  panels().answer(files + "/saved.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  std::string saved = readBytes(files + "/saved.mrz");
  // A plain save and a Save-as each fail with their own message. Neither writes: saved.mrz is
  // unchanged and other.mrz never appears.
  EXPECT_FALSE(library().saveXML(withNul));
  EXPECT_EQ(log.countExact('W', "Invalid encrypted string: the lesson holds a NUL character"), 1);
  panels().answer(files + "/other.mrz");
  EXPECT_FALSE(library().saveXMLDialog(withNul));
  EXPECT_EQ(log.countExact('W', "Encryption failed: the lesson holds a NUL character"), 1);
  EXPECT_EQ(readBytes(files + "/saved.mrz"), saved);
  EXPECT_FALSE(pathExists(files + "/other.mrz"));
}

TEST_F(LessonTest, MediaThatCannotBePackedKeepThePreviousLessonFile) {
  panels().answer(files + "/lesson.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  std::string before = readBytes(files + "/lesson.mrz");
  // Media the disk has no room to pack (incompressible, so the archive is as large).
  std::string noise(1 << 20, '\0');
  // The same index pattern as above, so the 1 MiB film compresses little and its archive stays
  // about as large.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  putMedia("film.mov", noise);
  {
    // The limit is 256 KiB, well under the 1 MiB film, so packing fails with one warning and the
    // save answers NO.
    test::FileSizeLimit disk(256 << 10);
    ASSERT_TRUE(disk.set());
    log.clear();
    EXPECT_FALSE(sendXml("savexml", "<lesson>changed</lesson>"));
    EXPECT_EQ(log.count('W', "Compression of " + media() + " failed: "), 1) << warningText();
    EXPECT_EQ(warnings(), 1) << warningText();
    EXPECT_EQ(readBytes(files + "/lesson.mrz"), before) << "the lesson keeps its media";

    // Without media there is nothing to pack: the lesson is saved, as its one line.
    removeTree(media() + "/film.mov");
    // Still under the limit, the one-line save fits because there is nothing to pack.
    EXPECT_TRUE(sendXml("savexml", "<lesson>changed</lesson>"));
  }
  std::string after = readBytes(files + "/lesson.mrz");
  // Saved without media, the lesson is its cipher line with no line end.
  EXPECT_EQ(after.find('\r'), std::string::npos);
  EXPECT_EQ(BlueGuard::decryptString(after, kBlueGuardPassPhrase), "<lesson>changed</lesson>");
}

TEST_F(LessonTest, MediaThatCannotBeReadAreNamedAndKeepThePreviousLessonFile) {
  putMedia("a.png", "a");
  panels().answer(files + "/lesson.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  const std::string before = readBytes(files + "/lesson.mrz");
  struct Case {
    const char* what;
    std::string path;     // below the media folder, its mode changed
    std::string file;     // what cannot be read then
    mode_t mode;
    std::string reason;
  };
  // Mode 0600 on a folder allows listing but not entering it, so the pack sees inside.png's name
  // and then fails to reach it.
  const Case cases[] = {
      {"a folder of mode 000", "locked", "locked/inside.png", 0, "the folder \"locked\" cannot be read: permission denied"},
      {"a folder that may be listed, not entered", "listed", "listed/inside.png", 0600,
       "\"listed/inside.png\" cannot be reached: permission denied"},
      {"a file of mode 000", "sub/secret.png", "sub/secret.png", 0, "\"sub/secret.png\" cannot be read: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putMedia(c.file, "unreadable");
    std::string path = media() + "/" + c.path;
    struct stat st;
    // Keeps the old mode so it can be restored after the save.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    log.clear();
    {
      // As for a teacher: root would pass over the mode.
      test::PermissionsBindRoot permissions;
      // If this process could still open the file, the case would test nothing.
      ASSERT_LT(open((media() + "/" + c.file).c_str(), O_RDONLY | O_CLOEXEC), 0) << "the file can be read after all";
      EXPECT_FALSE(sendXml("savexml", "<lesson>changed</lesson>"));
    }
    // Restored before the checks so that removeTree below can delete the folder or file.
    chmod(path.c_str(), st.st_mode & 07777);
    EXPECT_EQ(log.countExact('E', "Compression of " + media() + " failed: " + c.reason), 1) << warningText();
    // Exactly one error line in all, and no warnings.
    EXPECT_EQ(log.count('E', ""), 1);
    EXPECT_EQ(warnings(), 0) << warningText();
    EXPECT_EQ(readBytes(files + "/lesson.mrz"), before) << "the lesson keeps its media";
    EXPECT_EQ(folderEntries(files), std::vector<std::string>{"lesson.mrz"}) << "nothing else is written";
    // Removes the case's top-level entry: "sub" for "sub/secret.png", and the locked folder itself
    // otherwise.
    removeTree(media() + "/" + c.file.substr(0, c.file.find('/')));
  }
  // Readable again, the media save.
  EXPECT_TRUE(sendXml("savexml", "<lesson>changed</lesson>"));
}

TEST_F(LessonTest, MediaOfPathsLongerThanTheSystemTakesSaveAndLoadBackWhole) {
  // Twenty folders of 250-byte names inside one another, a picture in each: the deepest lies
  // more than 5,000 bytes below the media folder, past PATH_MAX.
  int level = open(media().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Works one level at a time with openat and mkdirat on an open folder descriptor, since full
  // paths would pass PATH_MAX. Levels 0 to 20 each get pN.png; folders are made only for i below
  // 20.
  for (int i = 0; i <= 20 && level >= 0; ++i) {
    std::string picture = "p" + std::to_string(i) + ".png";
    int file = openat(level, picture.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
    close(file);
    // 246 letters plus a four-digit number give each folder a name of 250 bytes.
    std::string folder = std::string(246, static_cast<char>('a' + i)) + std::to_string(1000 + i);
    // At i == 20 no folder is made and next is -1, which ends the loop. A failed mkdirat ends it
    // early, which the count check below catches.
    int next = i < 20 && mkdirat(level, folder.c_str(), 0755) == 0 ? openat(level, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(level);
    level = next;
  }
  auto saved = tree(media());
  // 21 pictures plus 20 folders.
  ASSERT_EQ(saved.size(), 41u);
  auto deepest = std::max_element(saved.begin(), saved.end(), [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
  // The deepest picture, p20.png, lies under 20 folders of 251 bytes each with their slashes: 5020
  // + 7 = 5027 bytes.
  ASSERT_GT(deepest->first.size(), 5000u);

  panels().answer(files + "/deep.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  EXPECT_FALSE(send("clearlesson"));
  EXPECT_TRUE(library().loadXML(files + "/deep.mrz"));
  EXPECT_EQ(tree(media()), saved);
  EXPECT_EQ(warnings(), 0) << warningText();
  EXPECT_EQ(log.count('E', ""), 0);
}

// The media an archive of the folder packed now holds, as they unpack (in `scratch`); what went
// wrong instead.
std::map<std::string, std::string> packedMedia(const std::string& media, const std::string& scratch) {
  std::string error;
  auto archive = LessonArchive::pack(media, parentPath(media), {}, &error);
  // A failure comes back as a one-entry map keyed by its message, so a comparison fails and prints
  // the message.
  if (!archive) return {{"pack failed: " + error, ""}};
  std::string zip;
  // Reads the archive in pieces of up to 1 MiB; the callback appends each piece and returns true
  // to go on.
  archive->read(1 << 20, [&](std::string_view piece) { zip += piece; return true; }, &error);
  writeBytes(scratch + ".zip", zip);
  // unpack takes a descriptor, so the bytes go through a scratch .zip file beside the scratch
  // folder.
  int fd = open((scratch + ".zip").c_str(), O_RDONLY | O_CLOEXEC);
  bool unpacked = LessonArchive::unpack(fd, scratch, {}, &error);
  close(fd);
  unlink((scratch + ".zip").c_str());
  if (!unpacked) return {{"unpack failed: " + error, ""}};
  auto packed = tree(scratch);
  // Removes the scratch folder so the next call starts empty.
  removeTree(scratch);
  return packed;
}

// A pasted picture written into the media folder on a thread of its own (as the paste writes
// it) while a save packs the folder on this one, the pack made to run when half the picture is
// written; then packed again once it is. Answers what went wrong, or nothing.
std::string packWhileAPictureIsPasted(const std::string& media, const std::string& scratch, bool named) {
  std::string failures;
  // Collects each failed expectation as a line, since this helper also runs in a child process,
  // where gtest macros would not reach the parent.
  auto expect = [&](bool held, const std::string& what) {
    if (!held) failures += what + "\n";
  };
  auto listed = [](const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += " " + name;
    return text;
  };
  auto namesIn = [&](const std::map<std::string, std::string>& packed) {
    std::vector<std::string> names;
    for (const auto& entry : packed) names.push_back(entry.first);
    return listed(names);
  };
  writeBytes(media + "/a.png", "a");
  // Three pieces of the paste's write.
  const std::string picture(20 << 20, 'p');
  // halfWritten tells whether the write reached its second stop check. packed releases the paste
  // thread once the pack is done.
  std::promise<bool> halfWritten;
  std::promise<void> packed;
  // Shared so that the paste thread's callback can wait on it while the main thread keeps the
  // promise.
  std::shared_future<void> packedFuture = packed.get_future().share();
  std::optional<std::string> path;
  std::thread paste([&] {
    int asked = 0;
    {
      // The write asks whether to stop before each piece: the second time, one piece is written.
      codec::StopScope scope([&] {
        // On the second ask, this signals the main thread and blocks until the pack has finished.
        // Returning false every time lets every piece be written.
        if (++asked == 2) {
          halfWritten.set_value(true);
          packedFuture.wait();
        }
        return false;
      });
      // path receives the name the picture was written under; it is used below to expect its
      // entry.
      path = writeTimeStampedFile(media, 820000000.0, "png", picture);
    }
    // If the write never asked twice, the promise is still set, so the main thread does not wait
    // forever.
    if (asked < 2) halfWritten.set_value(false);
  });
  bool met = halfWritten.get_future().get();
  expect(met, "the pack never met the write half done");
  // Its temporary file shows only where the file system has no unnamed files.
  auto shown = folderEntries(media);
  // With named set, the temporary file shows beside a.png; otherwise a.png is alone.
  expect(shown.size() == (named ? 2u : 1u), "the folder with the write half done:" + listed(shown));
  auto during = packedMedia(media, scratch);
  // Released only after the pack. Joining first would deadlock, since the paste thread waits on
  // packedFuture.
  packed.set_value();
  paste.join();
  // Half written, the picture must be absent from the archive altogether.
  expect(during == std::map<std::string, std::string>{{"a.png", "a"}}, "packed with the write half done:" + namesIn(during));
  expect(path.has_value(), "the picture was not written");
  auto after = packedMedia(media, scratch);
  expect(path && after == std::map<std::string, std::string>{{"a.png", "a"}, {lastPathComponent(*path), picture}},
         "packed once the picture was written:" + namesIn(after));
  return failures;
}

TEST_F(LessonTest, APicturePastedWhileTheMediaArePackedIsPackedWholeOrNotAtAll) {
  EXPECT_EQ(packWhileAPictureIsPasted(media(), files + "/unpacked", false), "");
  // On a file system without unnamed files the picture shows under a temporary name meanwhile.
  removeTree(media());
  tempLocation();
  // In the child the same check runs with named true after unnamed files are refused. The child
  // exits 2 if that cannot be arranged, 1 with the failures on stderr, and 0 when every
  // expectation held.
  test::SteeredChild child([&] {
    if (!test::refuseUnnamedFiles()) return 2;
    std::string failures = packWhileAPictureIsPasted(media(), files + "/unpacked", true);
    fputs(failures.c_str(), stderr);
    return failures.empty() ? 0 : 1;
  });
  EXPECT_EQ(child.finish(), 0);
}

TEST_F(LessonTest, AFileThatGrowsWhileTheMediaArePackedFailsTheSaveAndKeepsThePreviousLessonFile) {
  // The limits the load applies, made small: the film lies within them when the pack takes its
  // size and past them in the archive written, which only reading the archive back can see.
  LessonArchiveLimits limits;
  limits.maxUnpackedBytes = 100;
  library().setLessonArchiveLimits(limits);
  putMedia("a.png", "a");
  putMedia("film.mov", std::string(40, 'f'));
  panels().answer(files + "/lesson.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  const std::string before = readBytes(files + "/lesson.mrz");
  // more is 100 bytes, so a single growth takes the film from 40 to 140 bytes, past the limit of
  // 100.
  const std::string film = media() + "/film.mov", more(100, 'f');
  test::SteeredChild child([&] {
    // A recording still being written: whenever the pack opens the film, once its size was
    // taken, the film has grown.
    bool watched = test::watchOpens([&](const char* name) {
      // Appends on every open of film.mov, after the pack has taken its size.
      if (std::string_view(name) == "film.mov") std::ofstream(film, std::ios::binary | std::ios::app) << more;
    });
    // Exits 2 when opens cannot be watched.
    if (!watched) return 2;
    log.clear();
    std::string failures;
    if (sendXml("savexml", "<lesson>changed</lesson>")) failures += "the save answered YES\n";
    if (log.countExact('E', "Compression of " + media() +
                                " refused: entry \"film.mov\" unpacks to more than the 100 bytes allowed") != 1) {
      failures += "logged:\n";
      for (const auto& line : log.lines()) {
        if (line.find("<E>: ") != std::string::npos || line.find("<W>: ") != std::string::npos) failures += line + "\n";
      }
    }
    fputs(failures.c_str(), stderr);
    return failures.empty() ? 0 : 1;
  });
  EXPECT_EQ(child.finish(), 0);
  // Checked in the parent once the child has ended.
  EXPECT_EQ(readBytes(files + "/lesson.mrz"), before) << "the lesson keeps its media";
  EXPECT_EQ(folderEntries(files), std::vector<std::string>{"lesson.mrz"}) << "nothing else is written";
}

TEST_F(LessonTest, APlainSaveNeverWritesAnotherLessonOverTheLastSaveAsFile) {
  panels().answer(files + "/first.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  std::string first = readBytes(files + "/first.mrz");

  // Two ways the path of the last Save-as must be forgotten: loading another lesson, and clearing
  // the lesson.
  for (const char* step : {"load", "clearlesson"}) {
    if (std::string(step) == "load") {
      ASSERT_TRUE(library().loadXML(lessonFile("other.mrz", std::nullopt)));
    } else {
      // Agrees to replace first.mrz, then clears the lesson.
      panels().answer(files + "/first.mrz", true);
      ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
      EXPECT_FALSE(send("clearlesson"));
    }
    EXPECT_EQ(library().savedFilePath(), "") << step;
    // The next plain save asks again; cancelled, it writes nothing.
    panels().cancel();
    size_t panelsBefore = panels().requests.size();
    // The plain save opens one more panel and, cancelled, answers NO without touching first.mrz.
    EXPECT_FALSE(sendXml("savexml", "<lesson>another</lesson>")) << step;
    EXPECT_EQ(panels().requests.size(), panelsBefore + 1) << step;
    EXPECT_EQ(readBytes(files + "/first.mrz"), first) << step;
  }
}

TEST_F(LessonTest, AFailedSaveAsKeepsTheLastSavedPath) {
  panels().answer(files + "/first.mrz");
  ASSERT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  // A folder that does not exist makes the write fail.
  panels().answer(files + "/missing folder/second.mrz");
  log.clear();
  EXPECT_FALSE(sendXml("savexmlsavefiledialog", kLessonXml));
  EXPECT_EQ(log.countExact('W', "Failed to write string, error:no such file or folder: " + files +
                                    "/missing folder/second.mrz"),
            1);
  // Neither the failed Save-as nor the cancelled one changes the path used by plain saves.
  EXPECT_EQ(library().savedFilePath(), files + "/first.mrz");
  EXPECT_EQ(folderEntries(files), std::vector<std::string>{"first.mrz"});
  panels().cancel();
  EXPECT_FALSE(sendXml("savexmlsavefiledialog", kLessonXml));
  EXPECT_EQ(library().savedFilePath(), files + "/first.mrz");
}

TEST_F(LessonTest, SaveAsNeverReplacesALessonWithoutTheUsersAgreement) {
  std::string existing = files + "/mine.mrz";
  writeBytes(existing, "an earlier lesson");
  // "mine" typed, ".mrz" added: nobody was asked about "mine.mrz".
  panels().answer(files + "/mine");
  // The name the user typed was not the file that exists, so the write is refused with "already
  // exists" and no path is kept.
  EXPECT_FALSE(sendXml("savexmlsavefiledialog", kLessonXml));
  EXPECT_EQ(readBytes(existing), "an earlier lesson");
  EXPECT_EQ(log.countExact('W', "Failed to write string, error:already exists: " + existing), 1);
  EXPECT_EQ(library().savedFilePath(), "");
  EXPECT_EQ(folderEntries(files), std::vector<std::string>{"mine.mrz"}) << "no temporary file is left";

  // With the user's agreement, mine.mrz is replaced and becomes the saved path.
  panels().answer(files + "/mine", true);
  EXPECT_TRUE(sendXml("savexmlsavefiledialog", kLessonXml));
  EXPECT_NE(readBytes(existing), "an earlier lesson");
  EXPECT_EQ(library().savedFilePath(), existing);
  // A plain save writes over the lesson it saved last, as before.
  EXPECT_TRUE(sendXml("savexml", "<lesson>changed</lesson>"));
}

TEST_F(LessonTest, ClearLessonRemovesTheMediaFolderAndAnswersNo) {
  putMedia("sub/a.png", "a");
  EXPECT_FALSE(send("clearlesson"));
  // clearlesson removes the whole folder, not only its content.
  EXPECT_FALSE(pathExists(preferences() + "/Bramtel/Temp"));
  // A second clear, with no folder left, answers NO again without logging a removal error.
  EXPECT_FALSE(send("clearlesson"));
  EXPECT_EQ(log.count('W', "Error removing folder"), 0);
}

TEST_F(LessonTest, PackingTakesRegularFilesAndFoldersOnly) {
  putMedia("a.png", "a");
  mkdir((media() + "/empty").c_str(), 0755);
  writeBytes(files + "/secret.txt", "secret");
  // A link to a file outside the media, a link to a folder, and a FIFO: none of them may be
  // packed.
  symlink((files + "/secret.txt").c_str(), (media() + "/link.txt").c_str());
  symlink(files.c_str(), (media() + "/linked folder").c_str());
  mkfifo((media() + "/pipe").c_str(), 0600);

  log.clear();
  auto archive = library().compressedNode();
  ASSERT_TRUE(archive);
  // Nothing is left out unsaid.
  for (const auto& [name, kind] : {std::pair{"link.txt", "a link"}, {"linked folder", "a link"}, {"pipe", "a pipe"}}) {
    EXPECT_EQ(log.countExact('W', "Left out of the lesson: \"" + std::string(name) + "\" is " + kind + ", not a file or folder"), 1)
        << name << ": " << warningText();
  }
  std::string zip;
  archive->read(1000, [&](std::string_view piece) { zip += piece; return true; }, nullptr);
  // Neither the secret's bytes nor the link target, whose path holds "secret", may appear in the
  // archive.
  EXPECT_EQ(zip.find("secret"), std::string::npos);
  std::string path = lessonFile("packed.mrz", zip);
  ASSERT_TRUE(library().loadXML(path));
  // The empty folder survives the round trip as "empty/".
  EXPECT_EQ(tree(media()), (std::map<std::string, std::string>{{"a.png", "a"}, {"empty/", ""}}));

  removeTree(media());
  // With no media folder there is nothing to pack, and no archive is made.
  EXPECT_FALSE(library().compressedNode());  // nothing to pack
}

TEST_F(LessonTest, ArchivesOfTheZipProgramLoadAndOursReadWithIt) {
  if (std::system("zip -v >/dev/null 2>&1 && unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip and unzip are not installed";
  std::string made = files + "/made";
  mkdir(made.c_str(), 0755);
  mkdir((made + "/sub").c_str(), 0755);
  writeBytes(made + "/a.png", std::string(5000, 'a'));
  writeBytes(made + "/sub/b.txt", "b");
  // Zips the folder's content from inside it, so the entry names are relative.
  ASSERT_EQ(std::system(("cd '" + made + "' && zip -q -r ../made.zip .").c_str()), 0);
  ASSERT_TRUE(library().loadXML(lessonFile("made.mrz", readBytes(files + "/made.zip"))));
  EXPECT_EQ(tree(media()), tree(made));

  auto archive = library().compressedNode();
  ASSERT_TRUE(archive);
  std::string zip;
  archive->read(1 << 16, [&](std::string_view piece) { zip += piece; return true; }, nullptr);
  writeBytes(files + "/ours.zip", zip);
  mkdir((files + "/out").c_str(), 0755);
  // Our archive must unpack with the zip program to the same tree.
  ASSERT_EQ(std::system(("cd '" + files + "/out' && unzip -q ../ours.zip").c_str()), 0);
  EXPECT_EQ(tree(files + "/out"), tree(made));
}

TEST_F(LessonTest, OutputZipReplacesTheMediaWithTheArchivesOrNone) {
  putMedia("old.png", "old");
  // No archive at all leaves the media alone.
  EXPECT_FALSE(library().outputZip(std::nullopt));
  // "!!!" is not base64, so this case also leaves the media alone.
  EXPECT_FALSE(library().outputZip(std::string("!!!")));
  EXPECT_EQ(tree(media()), (std::map<std::string, std::string>{{"old.png", "old"}}));
  log.clear();
  // A climbing entry costs one warning. The media folder is emptied but kept.
  EXPECT_FALSE(library().outputZip(base64::encode(test::makeZip({{"../up.png", "x"}}))));
  EXPECT_EQ(warnings(), 1);
  EXPECT_TRUE(tree(media()).empty());
  EXPECT_TRUE(isDirectory(media()));
  EXPECT_TRUE(library().outputZip(base64::encode(test::makeZip({{"new.png", "new"}}))));
  EXPECT_EQ(tree(media()), (std::map<std::string, std::string>{{"new.png", "new"}}));
}

TEST_F(LessonTest, TheBuiltInLessonIsReadWithTheConfiguredKey) {
  EXPECT_TRUE(send("loadxml"));
  // The event carries the resource file's bytes exactly as they are on disk.
  EXPECT_EQ(view->takeEvents(), loaded(readBytes(MV_SOURCE_DIR "/resources/lessons.xml")));
}

TEST_F(LessonTest, FilesOpenedFromOutsideWaitForTheMovie) {
  std::string first = lessonFile("first.mrz", std::nullopt);
  std::string second = lessonFile("second.mrz", test::makeZip({{"b.png", "b"}}));
  // Until the movie reports loaded, launches are held and send nothing.
  EXPECT_TRUE(library().launchFromXML(first));
  EXPECT_TRUE(library().launchFromXML(second));
  EXPECT_TRUE(view->takeEvents().empty());
  // Once loaded, a single LoadXML goes out, and the media come from second.mrz, the later launch.
  EXPECT_TRUE(send("loaded"));
  EXPECT_EQ(view->takeEvents(), loaded());
  EXPECT_EQ(tree(media()), (std::map<std::string, std::string>{{"b.png", "b"}}));
  EXPECT_FALSE(library().cachedPath());
  // After the movie has loaded, a launch delivers at once.
  EXPECT_TRUE(library().launchFromXML(first));
  EXPECT_EQ(view->takeEvents(), loaded());

  // The video path reaches the movie unchanged, space included.
  EXPECT_TRUE(library().loadVideo(std::string("/v/clip one.bxv")));
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"PlayVideoFile", "FileName", "/v/clip one.bxv"}}));
}

}  // namespace
}  // namespace mirovale
