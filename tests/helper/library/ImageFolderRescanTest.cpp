/*
 * Checks ImageFolderRescan, which rescans a picture folder into a stored image-library XML file by
 * streaming that file. The reference is to parse the same text into an XmlDocument and run
 * ImageFolderMirror::scanNode on its ImageLibrary element. Entries made on each run get fresh
 * identifiers, so outputs are compared only after newIdentifiersMarked replaces every ID missing
 * from the stored text with "new". Further tests cover stored text that the stream does not read,
 * a write failing under a file size limit, and XmlStream::readFile refusing FIFOs, devices and
 * files over its size cap.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "helper/library/ImageFolderMirror.h"
#include "helper/library/ImageFolderRescan.h"
#include "LibraryTest.h"
#include "platform/Files.h"
#include "platform/Xml.h"
#include "support/Faults.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

using test::readBytes;
using test::writeBytes;

class ImageFolderRescanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tree holds an empty folder, a folder holding only an empty folder, a text file and a
    // name with a quote, an ampersand and angle brackets. These let a rescan drop and escape
    // things differently.
    root = test::makeTempFolder();
    photos = root + "/My Photos";
    // The list starts with "" so that photos itself is made first. Each parent comes before its
    // children because mkdir makes one level only.
    for (const char* folder : {"", "/Sub", "/Sub/Deep", "/New", "/Empty", "/OnlyEmpty", "/OnlyEmpty/Inner",
                               "/it's & <odd>"}) {
      mkdir((photos + folder).c_str(), 0700);
    }
    for (const char* file : {"/a.jpg", "/c.jpg", "/notes.txt", "/Sub/s.png", "/Sub/t.png", "/Sub/Deep/d.gif",
                             "/New/n.gif", "/it's & <odd>/x.jpg"}) {
      // The files are empty because only their names and extensions matter to the mirror.
      writeBytes(photos + file, "");
    }
  }
  void TearDown() override { removeTree(root); }

  // The text with each identifier that the stored text does not hold replaced by "new".
  static std::string newIdentifiersMarked(const std::string& text, const std::string& stored) {
    std::set<std::string> kept;
    // Captures double-quoted ID values only. An ID written with single quotes is neither kept nor
    // marked.
    std::regex id("ID=\"([^\"]*)\"");
    for (auto at = std::sregex_iterator(stored.begin(), stored.end(), id); at != std::sregex_iterator(); ++at) {
      kept.insert((*at)[1]);
    }
    std::string out;
    size_t last = 0;
    for (auto at = std::sregex_iterator(text.begin(), text.end(), id); at != std::sregex_iterator(); ++at) {
      // Copies the text between the previous match and this one unchanged.
      out += text.substr(last, static_cast<size_t>(at->position()) - last);
      // For example, with K1 in the stored text, ID="K1" stays as it is while a fresh identifier
      // becomes ID="new". Two runs that made different fresh identifiers then compare equal.
      out += kept.count((*at)[1]) ? at->str() : "ID=\"new\"";
      last = static_cast<size_t>(at->position() + at->length());
    }
    // Appends whatever follows the last match.
    return out + text.substr(last);
  }

  // The stored text rescanned as a parsed document, as the file the mirror writes.
  std::string rescannedDocument(const std::string& stored, const std::string& folder) {
    std::string file = root + "/document.xml";
    auto document = XmlDocument::parse(stored);
    EXPECT_TRUE(document);
    // Text that does not parse records a failed expectation and gives an empty expected text.
    if (!document) return {};
    XmlNode library = imageLibraryElement(*document);
    EXPECT_TRUE(library);
    // scanNode writes the mirror to document.xml, and the expected text is read back from that
    // file.
    EXPECT_TRUE(ImageFolderMirror(*document, file).scanNode(library, folder));
    return readBytes(file);
  }

  std::string root;
  std::string photos;
};

// The streamed rescan writes, byte for byte, the file that the rescan of the parsed document
// writes: what was there is kept as the document writer writes it, and what is new goes where the
// document rescan appends it.
TEST_F(ImageFolderRescanTest, TheStreamWritesWhatTheDocumentRescanWrites) {
  const std::string p = photos;
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  struct Case {
    const char* what;
    std::string stored;
    std::string folder;
  };
  // A mirror as a new choice writes it, before pictures came and went.
  std::string file = root + "/new.xml";
  // Removes New before writing the first mirror, then restores it and adds b.bmp. The stored
  // mirror therefore lacks entries the rescan has to add.
  unlink((photos + "/New/n.gif").c_str());
  rmdir((photos + "/New").c_str());
  ASSERT_TRUE(writeNewImageFolderFile(photos, file));
  std::string written = readBytes(file);
  mkdir((photos + "/New").c_str(), 0700);
  writeBytes(photos + "/New/n.gif", "");
  writeBytes(photos + "/b.bmp", "");
  const Case cases[] = {
      {"a mirror written before", written, p},
      {"an empty library", "<ImageLibrary location=\"" + p + "\"/>", p},
      {"another location and no declaration", "<ImageLibrary location=\"/elsewhere\"></ImageLibrary>", p},
      {"no location", "<ImageLibrary><Category label=\"My Photos\" ID=\"K1\"/></ImageLibrary>", p},
      {"standalone no and a byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" standalone=\"no\"?><ImageLibrary location=\"" + p + "\"/>", p},
      {"inside another root, with comments and text around",
       "<!-- before --><Other a='1'>\n  <x>t &amp; &#13; &gt;</x>\n  <ImageLibrary location=\"" + p +
           "\">\n    <!-- in -->\n    <Category label=\"My Photos\" ID=\"K1\">\n      <Media label=\"a.jpg\" "
           "FileName=\"" + p + "/a.jpg\" ID=\"K2\"></Media>\n    </Category>\n  </ImageLibrary>\n</Other><!--after-->",
       p},
      {"categories of one name twice, entries at other depths, vanished ones",
       declaration + "<ImageLibrary location=\"" + p + "\"><Category label=\"My Photos\" ID=\"K1\">"
           "<Category label=\"Sub\" ID=\"K2\"><Media label=\"a.jpg\" FileName=\"" + p + "/a.jpg\" ID=\"K3\"/>"
           "<Category label=\"Deep\" ID=\"K4\"/></Category>"
           "<Category label=\"Sub\" ID=\"K5\"><Media label=\"s.png\" FileName=\"" + p + "/Sub/s.png\" ID=\"K6\"/>"
           "</Category><Media label=\"gone.jpg\" FileName=\"" + p + "/gone.jpg\" ID=\"K7\"/>"
           "<Category label=\"Gone\" ID=\"K8\"><Media label=\"g.jpg\" FileName=\"" + p + "/Gone/g.jpg\" ID=\"K9\"/>"
           "</Category></Category><Category label=\"My Photos\" ID=\"K10\"/></ImageLibrary>",
       p},
      {"references and odd quotes in values",
       "<ImageLibrary location='" + p + "'><Category label=\"My Photos\" ID=\"K1\"><Category "
           "label=\"it&apos;s &amp; &lt;odd>\" ID=\"K2\" note=\"tab\tline&#10;cr&#13;\"/></Category></ImageLibrary>",
       p},
      {"a folder path with a trailing slash", written, p + "/"},
      // The parser takes a NUL byte as the end of the text.
      {"NUL bytes after the root", "<ImageLibrary location=\"" + p + "\"/>" + std::string("\0\0<x", 4), p},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reference is computed first, in its own file, before the stored text is written to the
    // file that the stream rescans in place.
    std::string expected = rescannedDocument(c.stored, c.folder);
    writeBytes(file, c.stored);
    ImageFolderRescan rescan(c.folder, file);
    // Every case here, including the odd ones, must be handled to a Written result.
    EXPECT_EQ(rescan.run(), ImageFolderRescan::Outcome::Written);
    EXPECT_EQ(newIdentifiersMarked(readBytes(file), c.stored), newIdentifiersMarked(expected, c.stored));
  }
}

// Where the stream stops (document type, processing instruction, CDATA, namespace, another
// encoding) the result must still match the document rescan. NoImageLibrary and DoesNotParse must
// leave the file byte for byte as stored.
TEST_F(ImageFolderRescanTest, WhatTheStreamDoesNotReadIsRescannedAsADocument) {
  std::string file = root + "/stored.xml";
  const std::string library = "<ImageLibrary location=\"" + photos + "\">";
  using Outcome = ImageFolderRescan::Outcome;
  struct Case {
    const char* what;
    std::string stored;
    Outcome outcome;
  };
  const Case cases[] = {
      {"a document type", "<!DOCTYPE x [<!ENTITY e \"v\">]>" + library + "&e;</ImageLibrary>", Outcome::Written},
      {"a processing instruction", library + "<?pi data?></ImageLibrary>", Outcome::Written},
      {"CDATA", library + "<![CDATA[x]]></ImageLibrary>", Outcome::Written},
      {"a namespace", "<r xmlns='u'>" + library + "</ImageLibrary></r>", Outcome::Written},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + library + "</ImageLibrary>",
       Outcome::Written},
      {"no library", "<Other/>", Outcome::NoImageLibrary},
      {"no library, with a namespace", "<Other xmlns='u'/>", Outcome::NoImageLibrary},
      {"cut short", library + "<Category label=\"My", Outcome::DoesNotParse},
      {"cut short after a namespace", "<r xmlns='u'>" + library, Outcome::DoesNotParse},
      {"an undeclared entity", library + "&e;</ImageLibrary>", Outcome::DoesNotParse},
      {"binary", std::string("\x00\x01\x02<", 4), Outcome::DoesNotParse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For outcomes other than Written the expected file is the stored text itself.
    std::string expected = c.outcome == Outcome::Written ? rescannedDocument(c.stored, photos) : c.stored;
    writeBytes(file, c.stored);
    test::LogCapture log;
    EXPECT_EQ(ImageFolderRescan(photos, file).run(), c.outcome);
    EXPECT_EQ(newIdentifiersMarked(readBytes(file), c.stored), newIdentifiersMarked(expected, c.stored));
  }

  // The walk made before the stream stopped is not made (nor logged) again.
  mkdir((photos + "/Odd\xe9").c_str(), 0700);
  // The new folder's name draws the "Left out" warning once, which shows that the walk made before
  // the stream stopped at the processing instruction is reused rather than run again.
  writeBytes(file, library + "<?pi?></ImageLibrary>");
  test::LogCapture log;
  EXPECT_EQ(ImageFolderRescan(photos, file).run(), Outcome::Written);
  EXPECT_EQ(log.count('W', "Left out, the name cannot be written as XML text"), 1);
  // Seven pictures: a.jpg, c.jpg, s.png, t.png, d.gif, n.gif and x.jpg. notes.txt is not a
  // picture, and the folder with the unwritable name is left out.
  EXPECT_EQ(XmlDocument::parse(readBytes(file))->root().descendantElements("Media").size(), 7u);
}

// Adds 200 pictures so that the rescan's output exceeds the stored size plus 100 bytes, the file
// size limit set for the run.
TEST_F(ImageFolderRescanTest, AFailedWriteKeepsTheStoredFile) {
  std::string file = root + "/stored.xml";
  ASSERT_TRUE(writeNewImageFolderFile(photos, file));
  std::string before = readBytes(file);
  for (int i = 0; i < 200; ++i) writeBytes(photos + "/more" + std::to_string(i) + ".jpg", "");
  test::LogCapture log;
  {
    // The limit is set inside this block, where the rescan runs.
    test::FileSizeLimit full(static_cast<rlim_t>(before.size() + 100));
    ASSERT_TRUE(full.set());
    EXPECT_EQ(ImageFolderRescan(photos, file).run(), ImageFolderRescan::Outcome::NotWritten);
  }
  EXPECT_EQ(log.count('W', "Unable to write out to " + file), 1);
  // The stored file keeps its bytes, and the next check shows no temporary file remains beside it.
  EXPECT_EQ(readBytes(file), before);
  std::vector<std::string> left = folderEntries(root);
  EXPECT_EQ(left, (std::vector<std::string>{"My Photos", "stored.xml"})) << "no temporary file is left";
}

// Nothing ignores every event, so only readFile's own checks decide the result.
TEST(XmlStream, ReadsOnlyRegularFiles) {
  std::string folder = test::makeTempFolder();
  struct Nothing : XmlStreamHandler {
    void declaration(std::string_view, int) override {}
    void startElement(std::string_view, const std::vector<Attribute>&) override {}
    void endElement(std::string_view) override {}
    void text(std::string_view) override {}
    void comment(std::string_view) override {}
  } nothing;
  {
    test::Fifo fifo(folder + "/fifo.xml");
    ASSERT_TRUE(fifo.made());
    std::string error;
    // A FIFO is refused as not a regular file without being opened for reading.
    EXPECT_EQ(XmlStream::readFile(fifo.path(), 1 << 20, nothing, &error), XmlStream::Result::DoesNotParse);
    EXPECT_EQ(error, "not a regular file");
    EXPECT_FALSE(fifo.fired());
  }
  ASSERT_EQ(symlink("/dev/zero", (folder + "/zero.xml").c_str()), 0);
  // A link to /dev/zero is refused rather than read without end.
  EXPECT_EQ(XmlStream::readFile(folder + "/zero.xml", 1 << 20, nothing), XmlStream::Result::DoesNotParse);
  writeBytes(folder + "/big.xml", "<r>" + std::string(2000, ' ') + "</r>");
  std::string error;
  // The file is 3 + 2000 + 4 = 2007 bytes. That is over the 1000-byte cap, so it is refused as too
  // large, and under the 3000-byte cap below, so it reads.
  EXPECT_EQ(XmlStream::readFile(folder + "/big.xml", 1000, nothing, &error), XmlStream::Result::DoesNotParse);
  EXPECT_EQ(error, "file too large");
  EXPECT_EQ(XmlStream::readFile(folder + "/big.xml", 3000, nothing), XmlStream::Result::Read);
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale
