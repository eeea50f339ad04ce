/*
 * Tests how the helper records saved files in Store.xml and how the movie's deletestore,
 * deletestoreall and deletefile messages act on it. Each test stores files from the fixture's own
 * files folder with storeFile. It then checks the XML text, or the (Location, Name, Type, Size)
 * rows that entries() parses back, along with the Refresh event and the log. A store that is
 * missing, unparsable or not a regular file must stay byte for byte as it was, with no event.
 * Events are taken after setup steps so each assertion sees only what its own call sent.
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include "LibraryTest.h"
#include "support/Faults.h"
#include "platform/Xml.h"

namespace mirovale {
namespace {

using test::LibraryTest;
using test::readBytes;
using test::writeBytes;
using Event = SimMovieView::Event;

// The movie gets this event after any change to the store, and unchanged calls must send none.
const Event kRefresh{"Store", "StoreData", "Refresh"};

class StoreTest : public LibraryTest {
 protected:
  // The store's "File" entries as (Location, Name, Type, Size).
  std::vector<std::vector<std::string>> entries() {
    std::vector<std::vector<std::string>> out;
    auto store = XmlDocument::parse(readBytes(storePath()));
    // An absent or unparsable store reads as no entries, so tests that expect rows assert
    // non-empty first.
    if (!store) return out;
    for (XmlNode e : store->root().childElements()) {
      // Missing attributes show as "?", so a dropped attribute fails the comparison instead of
      // matching an empty string.
      out.push_back({e.attribute("Location").value_or("?"), e.attribute("Name").value_or("?"),
                     e.attribute("Type").value_or("?"), e.attribute("Size").value_or("?")});
    }
    return out;
  }
  std::string makeFile(const std::string& name, size_t bytes = 10) {
    std::string path = files + "/" + name;
    writeBytes(path, std::string(bytes, 'x'));
    return path;
  }
};

TEST_F(StoreTest, FirstStoreCreatesTheFileWithOneEntry) {
  std::string path = makeFile("area.final.png", 2048);
  // 2012-03-05 13:07:31 UTC, shown in a zone one hour east.
  struct timeval times[2] = {{1330952851, 0}, {1330952851, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  // POSIX reads "XYZ-1" as one hour east of UTC, so the stored Date is local time with +0100.
  setenv("TZ", "XYZ-1", 1);
  tzset();

  // 2048 bytes is exactly 2 KB, and the name splits at its last dot into Name "area.final" and
  // Type "png".
  EXPECT_TRUE(helper->storeFile(path));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefresh});
  std::string text = readBytes(storePath());
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MiroValeRecordedData><File Name=\"area.final\" "
            "Date=\"2012-03-05 14:07:31 +0100\" Location=\"" + path + "\" Type=\"png\" Size=\"2 KB\"/>"
            "</MiroValeRecordedData>\n");
  unsetenv("TZ");
  tzset();
}

TEST_F(StoreTest, SizesAreWholeKilobytesBelowOneMegabyteAndWholeMegabytesFrom) {
  struct Case {
    std::uint64_t bytes;
    const char* size;
  };
  // Sizes are cut down, not rounded. 1048575 / 1024 is 1023.999, giving "1023 KB". 5500000 /
  // 1048576 is about 5.25, giving "5 MB". 5 << 30 is 5120 MB, a size past 32 bits.
  const Case cases[] = {{500, "0 KB"},         {1023, "0 KB"},        {1048575, "1023 KB"},
                        {1048576, "1 MB"},     {5500000, "5 MB"},     {5ull << 30, "5120 MB"}};
  for (const Case& c : cases) {
    std::string path = files + "/size" + std::to_string(c.bytes) + ".mov";
    writeBytes(path, "");
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.bytes)), 0);  // sparse: no disk used
    EXPECT_TRUE(helper->storeFile(path));
    ASSERT_FALSE(entries().empty());
    // The newest entry is last, since a stored path goes to the end.
    EXPECT_EQ(entries().back()[3], c.size) << c.bytes;
    unlink(path.c_str());
  }
}

TEST_F(StoreTest, StoringAPathAgainMovesItsOneEntryToTheEnd) {
  // Names with quotes, brackets and an apostrophe are keys like any other.
  std::string a = makeFile("it's [a] \"shot\".png");
  std::string b = makeFile("b.flv", 3000);
  std::string c = makeFile("noextension");
  // The files are stored in the order a, b, c, then a is rewritten larger and stored again.
  for (const auto& path : {a, b, c}) ASSERT_TRUE(helper->storeFile(path));
  writeBytes(a, std::string(5000, 'y'));
  EXPECT_TRUE(helper->storeFile(a));
  auto list = entries();
  ASSERT_EQ(list.size(), 3u);
  // b's 3000 bytes give 2 KB, and c's 10 bytes give 0 KB with an empty Type. a's new 5000 bytes
  // give 4 KB, with its one entry updated and moved last.
  EXPECT_EQ(list[0], (std::vector<std::string>{b, "b", "flv", "2 KB"}));
  EXPECT_EQ(list[1], (std::vector<std::string>{c, "noextension", "", "0 KB"}));
  EXPECT_EQ(list[2], (std::vector<std::string>{a, "it's [a] \"shot\"", "png", "4 KB"}));
}

TEST_F(StoreTest, AMissingFileOrABrokenStoreLeavesTheStoreAsItWas) {
  // No store yet: none is made.
  EXPECT_FALSE(helper->storeFile(files + "/missing.png"));
  EXPECT_FALSE(pathExists(storePath()));

  std::string a = makeFile("a.png");
  ASSERT_TRUE(helper->storeFile(a));
  view->takeEvents();
  std::string before = readBytes(storePath());
  unlink(a.c_str());
  // With a gone, storing it fails and the existing text is untouched, with no Refresh.
  EXPECT_FALSE(helper->storeFile(a));
  EXPECT_EQ(readBytes(storePath()), before);
  EXPECT_TRUE(view->takeEvents().empty());

  // The store is now truncated XML. Storing, deleting one and deleting all are each refused, and
  // the broken text is kept rather than rewritten.
  writeBytes(storePath(), "<MiroValeRecordedData><File");
  log.clear();
  EXPECT_FALSE(helper->storeFile(makeFile("b.png")));
  EXPECT_EQ(log.count('W', "Could not parse '" + files + "/b.png'"), 1);
  EXPECT_EQ(readBytes(storePath()), "<MiroValeRecordedData><File");
  EXPECT_FALSE(send("deletestoreall"));
  EXPECT_FALSE(send("deletestore", a));
  EXPECT_EQ(readBytes(storePath()), "<MiroValeRecordedData><File");
  EXPECT_TRUE(view->takeEvents().empty());
}

TEST_F(StoreTest, AStoreThatIsNotARegularFileIsNeitherWaitedForNorReplaced) {
  std::string folder = dataFolder();
  // Each kind of store that is not a regular file must be refused without the call waiting on it
  // or reading it without end.
  for (const char* kind : {"fifo", "link to /dev/zero"}) {
    std::optional<test::Fifo> fifo;
    if (std::string(kind) == "fifo") {
      fifo.emplace(storePath());
    } else {
      ASSERT_EQ(symlink("/dev/zero", storePath().c_str()), 0);
    }
    log.clear();
    EXPECT_FALSE(helper->storeFile(makeFile("a.png"))) << kind;
    EXPECT_EQ(log.countExact('W', "Could not read '" + files + "/a.png'"), 1) << kind;
    EXPECT_FALSE(send("deletestoreall")) << kind;
    EXPECT_FALSE(send("deletestore", files + "/a.png")) << kind;
    EXPECT_FALSE(isRegularFile(storePath())) << kind << ": left as it was";
    EXPECT_TRUE(view->takeEvents().empty()) << kind;
    if (fifo) {
      EXPECT_FALSE(fifo->fired()) << "the store was waited for";
    }
    // Removes the fifo or link so the next kind starts with no store.
    unlink(storePath().c_str());
  }
}

TEST_F(StoreTest, DeleteStoreRemovesEveryEntryOfTheDecodedLocation) {
  std::string odd = makeFile("a&b.png");
  std::string other = makeFile("c.png");
  for (const auto& path : {odd, other}) ASSERT_TRUE(helper->storeFile(path));
  // A second entry of the same path, as an older version may have left.
  std::string text = readBytes(storePath());
  auto store = XmlDocument::parse(text);
  ASSERT_TRUE(store);
  // The first File element is copied in just before the closing root tag, giving two entries for
  // a&b.png.
  std::size_t end = text.rfind("</MiroValeRecordedData>");
  ASSERT_NE(end, std::string::npos);
  writeBytes(storePath(), text.insert(end, store->root().childElements().front().toXml()));
  view->takeEvents();

  EXPECT_FALSE(send("deletestore", files + "/unlisted.png"));
  EXPECT_TRUE(view->takeEvents().empty());
  // The movie's value arrives escaped ("a&amp;b.png") and names the file a&b.png.
  EXPECT_TRUE(send("deletestore", odd));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefresh});
  // Both copies of a&b.png are gone, leaving only c.png's entry.
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0][0], other);
  EXPECT_TRUE(pathExists(odd));  // the saved file itself stays
}

TEST_F(StoreTest, DeleteAllStoresEmptiesTheRootOnce) {
  EXPECT_FALSE(send("deletestoreall"));  // no store
  ASSERT_TRUE(helper->storeFile(makeFile("a.png")));
  view->takeEvents();
  EXPECT_TRUE(send("deletestoreall"));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kRefresh});
  EXPECT_TRUE(entries().empty());
  std::string emptied = readBytes(storePath());
  // A second delete-all on an already empty root answers no and leaves the file as it was, so it
  // is not rewritten.
  EXPECT_FALSE(send("deletestoreall"));
  EXPECT_TRUE(view->takeEvents().empty());
  EXPECT_EQ(readBytes(storePath()), emptied);
}

TEST_F(StoreTest, DeleteFileRemovesRegularFilesOnly) {
  std::string file = makeFile("shot.png");
  std::string folder = files + "/folder";
  mkdir(folder.c_str(), 0700);
  writeBytes(folder + "/inside.png", "keep");
  std::string link = files + "/link.png";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

  EXPECT_FALSE(send("deletefile", files + "/missing.png"));
  // Only the regular file is removed. A missing path, a folder, whose contents stay, and a symlink
  // to a regular file each answer no.
  EXPECT_FALSE(send("deletefile", folder));
  EXPECT_EQ(readBytes(folder + "/inside.png"), "keep");
  EXPECT_FALSE(send("deletefile", link));
  EXPECT_TRUE(pathExists(link));
  EXPECT_TRUE(send("deletefile", file));
  EXPECT_FALSE(pathExists(file));
  // Deleting a file sends no Refresh; only changes to the store do.
  EXPECT_TRUE(view->takeEvents().empty());
}

}  // namespace
}  // namespace mirovale
