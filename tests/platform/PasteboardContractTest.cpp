// What every pasteboard promises, on the simulation and on the X clipboard of a private display;
// and the file lists both carry.

#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/X11Pasteboard.h"
#include "platform/sim/SimPasteboard.h"
#include "support/BackingName.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

// Makes a fresh simulated pasteboard for each test and never needs to skip.
struct SimBacking {
  static constexpr const char* kName = "Sim";
  std::unique_ptr<Pasteboard> make(std::string*) { return std::make_unique<SimPasteboard>(); }
};

struct X11Backing {
  static constexpr const char* kName = "X11OnXvfb";
  // The server starts when the backing is built; the environment directs the display at it before
  // X11Pasteboard::create and stays alive for the whole test.
  std::unique_ptr<test::Xvfb> server = std::make_unique<test::Xvfb>();
  std::unique_ptr<test::DisplayEnvironment> environment;
  std::unique_ptr<Pasteboard> make(std::string* reason) {
    if (!server->available()) {
      *reason = server->reason();
      return nullptr;
    }
    environment = std::make_unique<test::DisplayEnvironment>(server->display());
    return X11Pasteboard::create(reason);
  }
};

template <typename Backing>
class PasteboardContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    pasteboard = backing.make(&reason);
    if (!pasteboard) GTEST_SKIP() << reason;
  }
  // The pasteboard is released before the backing, so the X pasteboard goes away while its display
  // still exists.
  void TearDown() override { pasteboard.reset(); }

  Backing backing;
  std::unique_ptr<Pasteboard> pasteboard;
};

using Backings = ::testing::Types<SimBacking, X11Backing>;
TYPED_TEST_SUITE(PasteboardContract, Backings, test::BackingName);

TYPED_TEST(PasteboardContract, DeclaredTypesAreOnOfferInTheirOrderOnceTheyHaveData) {
  Pasteboard& p = *this->pasteboard;
  // Offering is refused until declareTypes has begun a copy.
  EXPECT_FALSE(p.offerCopy()) << "no copy begun";
  ASSERT_TRUE(p.declareTypes({Pasteboard::kStringType, Pasteboard::kTIFFType, "MiroValeFormat"}));
  EXPECT_TRUE(p.setData("MiroValeFormat", "object"));
  EXPECT_TRUE(p.setString(Pasteboard::kStringType, "text"));
  // Data for a type not declared in the copy is refused.
  EXPECT_FALSE(p.setData("undeclared", "x"));
  // Nothing of the copy is on offer before the copy is offered whole.
  EXPECT_TRUE(p.types().empty());
  ASSERT_TRUE(p.offerCopy());
  // Only declared types that were given data appear, in declaration order; TIFF was declared but
  // left empty, so it is absent.
  EXPECT_EQ(p.types(), (std::vector<std::string>{Pasteboard::kStringType, "MiroValeFormat"}));
  // The result is the first type in the caller's list that is on offer, so the empty TIFF is
  // passed over.
  EXPECT_EQ(p.availableTypeFromArray({Pasteboard::kTIFFType, "MiroValeFormat", Pasteboard::kStringType}),
            "MiroValeFormat");
  EXPECT_EQ(p.availableTypeFromArray({Pasteboard::kTIFFType}), std::nullopt);
  EXPECT_EQ(p.stringForType(Pasteboard::kStringType), "text");
  EXPECT_EQ(p.dataForType(Pasteboard::kTIFFType), std::nullopt);

  // A new copy leaves the old on offer until it is offered, which empties the pasteboard.
  ASSERT_TRUE(p.declareTypes({"SFVNativePBObject09"}));
  EXPECT_EQ(p.stringForType(Pasteboard::kStringType), "text");
  ASSERT_TRUE(p.offerCopy());
  EXPECT_TRUE(p.types().empty());
  EXPECT_EQ(p.stringForType(Pasteboard::kStringType), std::nullopt);
  // Data set once the copy is on offer is on offer at once.
  std::string binary("\0\x01\xff shape", 9);
  EXPECT_TRUE(p.setData("SFVNativePBObject09", binary));
  EXPECT_TRUE(p.setData("SFVNativePBObject09", binary + binary));
  EXPECT_EQ(p.dataForType("SFVNativePBObject09"), binary + binary);
  EXPECT_FALSE(p.offerCopy()) << "the copy was offered already";
}

TYPED_TEST(PasteboardContract, FileNamesComeBackAsTheyWent) {
  Pasteboard& p = *this->pasteboard;
  // Each path holds a character that a URI list must escape: a space, a percent sign, a character
  // outside ASCII, '#' and '?'.
  std::vector<std::string> paths = {"/tmp/a b.png", "/tmp/100%/ü.bxv", "/tmp/#hash?.txt"};
  ASSERT_TRUE(p.declareTypes({Pasteboard::kFilenamesType}));
  EXPECT_TRUE(p.setFileNames(paths));
  ASSERT_TRUE(p.offerCopy());
  EXPECT_EQ(p.fileNames(), paths);
}

TEST(UriList, LocalPathsArePercentDecodedAndOthersSkipped) {
  // The comment, the blank line, the http entry, the other host and the decoded NUL are all
  // dropped; an upper-case scheme and localhost are accepted; the last line has no CRLF, and its
  // broken escape "%2" is kept as literal text.
  std::string list =
      "# a comment\r\n"
      "file:///tmp/a%20b.png\r\n"
      "FILE://localhost/tmp/x\r\n"
      "http://example.invalid/y.png\r\n"
      "file://otherhost/z\r\n"
      "file:///bad%00nul\r\n"
      "\r\n"
      "file:///last%2";
  EXPECT_EQ(pathsFromUriList(list), (std::vector<std::string>{"/tmp/a b.png", "/tmp/x", "/last%2"}));
  // Spaces and bytes outside ASCII are written as upper-case percent pairs, and each entry ends in
  // CRLF.
  EXPECT_EQ(fileUriList({"/a b/ü"}), "file:///a%20b/%C3%BC\r\n");
}

}  // namespace
}  // namespace mirovale
