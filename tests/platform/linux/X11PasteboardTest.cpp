// The pasteboard on the X clipboard of a private display, with xclip and programs of our own as
// the other programs: the targets each type travels as, answers too large for one request (INCR)
// both ways, MULTIPLE, owners that do not answer, trickle or go away mid-transfer, a reader that
// stalls while we serve it, the hand-over to a clipboard manager, and the X server going away.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/Ending.h"
#include "platform/Files.h"
#include "platform/image/BitmapImage.h"
#include "platform/linux/X11ClipboardServer.h"
#include "platform/linux/X11ClipboardTargets.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/X11SelectionReader.h"
#include "platform/linux/X11SelectionProperty.h"
#include "support/ClipboardFaults.h"
#include "support/LogCapture.h"
#include "support/Pictures.h"
#include "support/Programs.h"
#include "support/TempFolder.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

using test::FaultyClipboardOwner;
using test::XclipCopy;
using test::xclipPaste;

// What a read of the pasteboard found, once its `done` has run (on the reading thread).
class ReadResult {
 public:
  Pasteboard::FoundHandler handler() {
    return [this](Pasteboard::Found found) {
      std::lock_guard<std::mutex> lock(mutex_);
      found_ = std::move(found);
      changed_.notify_all();
    };
  }
  bool done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return found_.has_value();
  }
  // Waits for it, at most `seconds`.
  std::optional<Pasteboard::Found> wait(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return found_.has_value(); });
    return found_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Pasteboard::Found> found_;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Text of every kind of UTF-8 sequence, about `bytes` long.
std::string longText(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += "Zeile " + std::to_string(i) + ": àéîõü ß € 日本 🎈\n";
  return text;
}

// A picture that compresses badly, so that its PNG is large.
std::unique_ptr<BitmapImage> noise(int width, int height) {
  auto image = BitmapImage::create(width, height);
  std::uint32_t state = 12345;
  for (size_t i = 0; i < image->byteCount(); ++i) {
    state = state * 1103515245 + 12345;
    image->bitmapData()[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

// Compares large data without printing it.
::testing::AssertionResult sameData(const std::optional<std::string>& got, const std::string& expected) {
  if (!got) return ::testing::AssertionFailure() << "nothing";
  if (*got == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got->size() && at < expected.size() && (*got)[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << got->size() << " bytes instead of " << expected.size() << ", first difference at "
                                       << at;
}

std::unique_ptr<BitmapImage> decoded(const std::optional<std::string>& data) {
  if (!data) return nullptr;
  return BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
}

class X11PasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveProgram("xclip")) GTEST_SKIP() << "xclip is not installed";
    server = std::make_unique<test::Xvfb>();
    if (!server->available()) GTEST_SKIP() << server->reason();
    environment = std::make_unique<test::DisplayEnvironment>(server->display());
    folder = test::makeTempFolder();
    std::string reason;
    pasteboard = X11Pasteboard::create(&reason);
    ASSERT_TRUE(pasteboard) << reason;
  }
  void TearDown() override {
    copies.clear();
    pasteboard.reset();
    environment.reset();
    server.reset();
    if (!folder.empty()) removeTree(folder);
  }

  // Another program copies.
  void xclipCopies(const std::string& target, const std::string& data) {
    auto copy = XclipCopy::start(target, data, folder);
    ASSERT_TRUE(copy) << "xclip did not take the clipboard";
    copies.push_back(std::move(copy));
  }

  std::unique_ptr<test::Xvfb> server;
  std::unique_ptr<test::DisplayEnvironment> environment;
  std::string folder;
  std::unique_ptr<X11Pasteboard> pasteboard;
  std::vector<std::unique_ptr<XclipCopy>> copies;
};

// STRING's Latin-1 is looked for eight bytes at a time: the cases put each kind of character
// before, inside and after such a step.
TEST(ClipboardTargets, TextFitsLatin1OnlyWhenEveryCharacterDoes) {
  struct Case {
    std::string text;
    std::optional<std::string> latin1;
  } cases[] = {
      {"", ""},
      {"plain ASCII longer than eight", "plain ASCII longer than eight"},
      {"1234567\xc3\xa9", "1234567\xe9"},              // the sequence across a step
      {"12345678\xc3\xa9" "abcdefgh\xc2\xa0", "12345678\xe9" "abcdefgh\xa0"},
      {"0123456789abcdef\xe6\x97\xa5", std::nullopt},  // beyond Latin-1 after two steps
      {"0123456789\xc3", std::nullopt},                 // cut short at the end
      {"\xc3\x28 bad continuation", std::nullopt},
      {"\x80 lone continuation", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clipboard::utf8ToLatin1(c.text), c.latin1) << c.text;
    EXPECT_EQ(clipboard::fitsLatin1(c.text), c.latin1.has_value()) << c.text;
    if (c.latin1) {
      EXPECT_EQ(clipboard::latin1ToUtf8(*c.latin1), c.text);
    }
  }
}

TEST_F(X11PasteboardTest, TextIsServedUnderEveryTextTarget) {
  std::string text = "Grüße, café à la crème\n\ttab";
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kStringType, "MiroValeFormat"}));
  ASSERT_TRUE(pasteboard->setString(Pasteboard::kStringType, text));
  ASSERT_TRUE(pasteboard->setString("MiroValeFormat", "<obj/>"));
  ASSERT_TRUE(pasteboard->offerCopy());

  EXPECT_EQ(lines(xclipPaste("TARGETS").value_or("")),
            (std::vector<std::string>{"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/plain;charset=utf-8",
                                      "STRING", "TEXT", "MiroValeFormat"}));
  EXPECT_EQ(xclipPaste("UTF8_STRING"), text);
  EXPECT_EQ(xclipPaste("text/plain;charset=utf-8"), text);
  EXPECT_EQ(xclipPaste("STRING"), "Gr\xfc\xdf" "e, caf\xe9 \xe0 la cr\xe8me\n\ttab");
  EXPECT_EQ(xclipPaste("MiroValeFormat"), "<obj/>");
  EXPECT_EQ(xclipPaste("image/png"), std::nullopt);

  // Text beyond Latin-1 is not offered as STRING.
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kStringType}));
  ASSERT_TRUE(pasteboard->setString(Pasteboard::kStringType, "日本"));
  ASSERT_TRUE(pasteboard->offerCopy());
  EXPECT_EQ(lines(xclipPaste("TARGETS").value_or("")),
            (std::vector<std::string>{"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/plain;charset=utf-8",
                                      "TEXT"}));
  EXPECT_EQ(xclipPaste("STRING"), std::nullopt);
  EXPECT_EQ(xclipPaste("TEXT"), "日本");
}

// File lists read as a file manager reads them: under the names other programs ask for.
TEST_F(X11PasteboardTest, FileNamesAreServedAsAUriListAndAsCopiedFiles) {
  const std::string a = folder + "/a b.png", c = folder + "/c.bxv";
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kFilenamesType}));
  ASSERT_TRUE(pasteboard->setFileNames({a, c}));
  ASSERT_TRUE(pasteboard->offerCopy());
  const std::string uriA = "file://" + folder + "/a%20b.png", uriC = "file://" + folder + "/c.bxv";

  EXPECT_EQ(lines(xclipPaste("TARGETS").value_or("")),
            (std::vector<std::string>{"TARGETS", "TIMESTAMP", "MULTIPLE", "text/uri-list",
                                      "x-special/gnome-copied-files"}));
  EXPECT_EQ(xclipPaste("text/uri-list"), uriA + "\r\n" + uriC + "\r\n");
  EXPECT_EQ(xclipPaste("x-special/gnome-copied-files"), "copy\n" + uriA + "\n" + uriC);
}

TEST_F(X11PasteboardTest, A4kPictureIsServedInPiecesAsTiffAndAsPng) {
  auto picture = test::gradient(3840, 2160);
  std::string tiff = test::tiffData(picture);
  ASSERT_GT(tiff.size(), size_t{16} << 20) << "larger than one request can carry";
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kTIFFType}));
  ASSERT_TRUE(pasteboard->setData(Pasteboard::kTIFFType, tiff));
  ASSERT_TRUE(pasteboard->offerCopy());
  EXPECT_TRUE(sameData(xclipPaste("image/tiff"), tiff));
  auto png = decoded(xclipPaste("image/png"));
  ASSERT_TRUE(png);
  EXPECT_TRUE(test::samePixels(*png, *picture));
}

TEST_F(X11PasteboardTest, ReadsWhatXclipCopied) {
  xclipCopies("UTF8_STRING", "from xclip: ñ");
  EXPECT_EQ(pasteboard->types(), std::vector<std::string>{Pasteboard::kStringType});
  EXPECT_EQ(pasteboard->stringForType(Pasteboard::kStringType), "from xclip: ñ");

  // STRING is Latin-1; invalid UTF-8 is mended.
  xclipCopies("STRING", "caf\xe9");
  EXPECT_EQ(pasteboard->stringForType(Pasteboard::kStringType), "café");
  xclipCopies("UTF8_STRING", "bad \xff\xfe end");
  EXPECT_EQ(pasteboard->stringForType(Pasteboard::kStringType), "bad \xEF\xBF\xBD\xEF\xBF\xBD end");

  xclipCopies("text/uri-list", "file:///tmp/a%20b.png\r\nhttp://example.invalid/x\r\nfile:///tmp/c.bxv\r\n");
  EXPECT_EQ(pasteboard->types(), std::vector<std::string>{Pasteboard::kFilenamesType});
  EXPECT_EQ(pasteboard->fileNames(), (std::vector<std::string>{"/tmp/a b.png", "/tmp/c.bxv"}));
  xclipCopies("x-special/gnome-copied-files", "copy\nfile:///tmp/d.png\nfile:///tmp/e.gif");
  EXPECT_EQ(pasteboard->fileNames(), (std::vector<std::string>{"/tmp/d.png", "/tmp/e.gif"}));

  // A picture offered only as GIF is read as it is sent.
  std::string gif = test::encoded(*test::gradient(30, 20), BitmapImageFileType::GIF);
  xclipCopies("image/gif", gif);
  EXPECT_EQ(pasteboard->types(), std::vector<std::string>{Pasteboard::kTIFFType});
  EXPECT_TRUE(sameData(pasteboard->dataForType(Pasteboard::kTIFFType), gif));

  xclipCopies("MiroValeFormat", "<slide n=\"1\"/>");
  EXPECT_EQ(pasteboard->types(), std::vector<std::string>{"MiroValeFormat"});
  EXPECT_EQ(pasteboard->stringForType("MiroValeFormat"), "<slide n=\"1\"/>");
}

TEST_F(X11PasteboardTest, ALargePictureFromXclipArrivesWhole) {
  // Far larger than xclip sends at once: it comes in pieces.
  std::string png = test::pngData(noise(1600, 1200));
  ASSERT_GT(png.size(), size_t{4} << 20);
  xclipCopies("image/png", png);
  EXPECT_EQ(pasteboard->types(), std::vector<std::string>{Pasteboard::kTIFFType});
  EXPECT_TRUE(sameData(pasteboard->dataForType(Pasteboard::kTIFFType), png));
}

// A PNG from another program is checked as its pieces arrive: a sound one, large (in pieces) or
// small, is found to read whole; a damaged one arrives as it was sent, not found so.
TEST_F(X11PasteboardTest, APngFromAnotherProgramIsCheckedAsItArrives) {
  std::string large = test::pngData(noise(1600, 1200));
  std::string damaged = large;
  damaged[damaged.size() / 2] ^= 0x20;
  struct Case {
    const char* name;
    std::string png;
    bool whole;
  };
  const Case cases[] = {
      {"large", large, true}, {"small", test::pngData(noise(8, 8)), true}, {"damaged", damaged, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xclipCopies("image/png", c.png);
    ReadResult result;
    pasteboard->readFirstAvailable({Pasteboard::kStringType, Pasteboard::kTIFFType}, result.handler());
    auto found = result.wait(10);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type, Pasteboard::kTIFFType);
    EXPECT_TRUE(sameData(found->data, c.png));
    EXPECT_EQ(found->pngReadsWhole, c.whole);
  }
}

// A PNG set as the picture is on offer at once, served as it came; its check runs meanwhile, and
// one that does not read whole is taken off, the other types staying.
TEST_F(X11PasteboardTest, ACopiedPngIsOfferedAtOnceAndTakenOffWhenItDoesNotReadWhole) {
  test::LogCapture log;
  std::string png = test::pngData(noise(1600, 1200));
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kTIFFType}));
  ASSERT_TRUE(pasteboard->setData(Pasteboard::kTIFFType, png));
  ASSERT_TRUE(pasteboard->offerCopy());
  EXPECT_TRUE(sameData(xclipPaste("image/png"), png));

  std::string damaged = png;
  damaged[damaged.size() / 2] ^= 0x20;
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kStringType, Pasteboard::kTIFFType}));
  ASSERT_TRUE(pasteboard->setString(Pasteboard::kStringType, "text"));
  ASSERT_TRUE(pasteboard->setData(Pasteboard::kTIFFType, damaged));
  ASSERT_TRUE(pasteboard->offerCopy());
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pasteboard->types().size() > 1 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(pasteboard->types(), std::vector<std::string>{Pasteboard::kStringType});
  EXPECT_EQ(xclipPaste("image/png"), std::nullopt);
  EXPECT_EQ(xclipPaste("UTF8_STRING"), "text");
  EXPECT_EQ(log.count('W', "does not read whole"), 1);
}

TEST_F(X11PasteboardTest, TwoProgramsOnOurPasteboardAndLosingTheClipboard) {
  auto other = X11Pasteboard::create(nullptr);
  ASSERT_TRUE(other);
  std::string big = longText(20 << 20);
  std::string binary("\0\x01\x02 data", 8);
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kStringType, "private/binary"}));
  ASSERT_TRUE(pasteboard->setString(Pasteboard::kStringType, big));
  ASSERT_TRUE(pasteboard->setData("private/binary", binary));
  ASSERT_TRUE(pasteboard->offerCopy());
  EXPECT_EQ(other->types(), (std::vector<std::string>{Pasteboard::kStringType, "private/binary"}));
  EXPECT_TRUE(sameData(other->stringForType(Pasteboard::kStringType), big));
  EXPECT_EQ(other->dataForType("private/binary"), binary);

  // The other copies: ours is gone, and writing to it fails.
  ASSERT_TRUE(other->declareTypes({Pasteboard::kStringType}));
  ASSERT_TRUE(other->setString(Pasteboard::kStringType, "theirs"));
  ASSERT_TRUE(other->offerCopy());
  EXPECT_EQ(pasteboard->stringForType(Pasteboard::kStringType), "theirs");
  EXPECT_FALSE(pasteboard->setData("private/binary", "late"));
  EXPECT_EQ(xclipPaste("UTF8_STRING"), "theirs");
}

TEST_F(X11PasteboardTest, MultipleConvertsEachPairAndRefusesWhatItCannot) {
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kStringType}));
  ASSERT_TRUE(pasteboard->setString(Pasteboard::kStringType, "multi"));
  ASSERT_TRUE(pasteboard->offerCopy());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
  Atom pairs = atom("PAIRS");
  changeProperty32(display, window, pairs, atom("ATOM_PAIR"),
                   {atom("UTF8_STRING"), atom("P1"), atom("image/png"), atom("P2"), atom("TIMESTAMP"), atom("P3")});
  XConvertSelection(display, atom("CLIPBOARD"), atom("MULTIPLE"), pairs, window, CurrentTime);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != SelectionNotify);
  EXPECT_EQ(event.xselection.property, pairs);
  auto answered = takeProperty(display, window, pairs, 1024);
  ASSERT_TRUE(answered);
  auto atoms = atomsOfProperty(answered->bytes, 16);
  ASSERT_EQ(atoms.size(), 6u);
  EXPECT_EQ(atoms[1], atom("P1"));
  EXPECT_EQ(atoms[3], None) << "no picture on the clipboard";
  EXPECT_EQ(atoms[5], atom("P3"));
  EXPECT_EQ(takeProperty(display, window, atom("P1"), 1024)->bytes, "multi");
  XCloseDisplay(display);
}

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersLeavesNothing) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
  XSync(display, False);
  // It owns the clipboard but reads no request.
  EXPECT_TRUE(pasteboard->types().empty());
  EXPECT_EQ(pasteboard->stringForType(Pasteboard::kStringType), std::nullopt);
  XCloseDisplay(display);
  // Its end leaves the clipboard without owner.
  EXPECT_TRUE(pasteboard->types().empty());
}

struct OwnerFaultCase {
  const char* name;
  FaultyClipboardOwner::Fault fault;
  bool typeFound;       // its targets were read
  const char* warning;  // the one W line
};

// A read waits for an owner on the reading thread, never on the thread that asked, and ends
// with nothing once the owner is silent too long, trickles past the read's limit or goes away.
TEST_F(X11PasteboardTest, OwnersThatKeepAReadWaitingAreGivenUpAndLeaveNothing) {
  const OwnerFaultCase cases[] = {
      {"silent", FaultyClipboardOwner::Fault::silent, false, "The clipboard's owner did not answer for TARGETS"},
      {"trickles", FaultyClipboardOwner::Fault::trickles, true,
       "The clipboard's owner took more than 5 s for UTF8_STRING: reading given up after "},
      {"dies", FaultyClipboardOwner::Fault::diesMidTransfer, true,
       "The clipboard's owner went away while sending UTF8_STRING, after 1 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    FaultyClipboardOwner owner(c.fault, "slowly sent text");
    ASSERT_TRUE(owner.owns());
    ReadResult result;
    pasteboard->readFirstAvailable({"MiroValeFormat", Pasteboard::kStringType}, result.handler());
    // A silent or trickling owner has not answered yet: the thread that asked goes on.
    if (c.fault != FaultyClipboardOwner::Fault::diesMidTransfer) {
      EXPECT_FALSE(result.done());
    }
    auto found = result.wait(3 * X11SelectionReader::kReadLimitMs / 1000.0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type.has_value(), c.typeFound);
    EXPECT_EQ(found->data, std::nullopt);
    EXPECT_EQ(log.count('W', c.warning), 1) << ::testing::PrintToString(log.lines());
  }
  // Later reads are not disturbed.
  xclipCopies("UTF8_STRING", "after the faults");
  EXPECT_EQ(pasteboard->stringForType(Pasteboard::kStringType), "after the faults");
}

TEST_F(X11PasteboardTest, CancellingEndsAReadAtOnceAndSoDoesTheEnd) {
  FaultyClipboardOwner owner(FaultyClipboardOwner::Fault::silent, "");
  ASSERT_TRUE(owner.owns());
  ReadResult first, second;
  pasteboard->readFirstAvailable({Pasteboard::kStringType}, first.handler());
  pasteboard->readFirstAvailable({Pasteboard::kStringType}, second.handler());
  pasteboard->cancelReads();
  ASSERT_TRUE(first.done());
  ASSERT_TRUE(second.done());
  EXPECT_EQ(first.wait(0)->type, std::nullopt);

  // A read under way when the pasteboard goes is ended, not waited for.
  ReadResult third;
  pasteboard->readFirstAvailable({Pasteboard::kStringType}, third.handler());
  pasteboard.reset();
  EXPECT_TRUE(third.done());
}

// A reader that takes the first piece of a large answer and no more: others are served
// meanwhile, it is given up after a while, and the end does not wait for it.
TEST_F(X11PasteboardTest, AReaderThatStallsMidTransferHoldsUpNobody) {
  test::LogCapture log;
  std::string big = longText(4 << 20);
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kStringType}));
  ASSERT_TRUE(pasteboard->setString(Pasteboard::kStringType, big));
  ASSERT_TRUE(pasteboard->offerCopy());
  test::StallingClipboardReader staller("UTF8_STRING");
  ASSERT_TRUE(staller.stalled());
  EXPECT_TRUE(sameData(xclipPaste("UTF8_STRING"), big));
  auto until = std::chrono::steady_clock::now() + 3 * X11ClipboardServer::kTransferTimeout;
  while (log.count('W', "Gave up a clipboard reader after ") == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(log.count('W', "Gave up a clipboard reader after "), 1) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(sameData(xclipPaste("UTF8_STRING"), big));

  // Another stalled reader when the program ends.
  test::StallingClipboardReader another("UTF8_STRING");
  ASSERT_TRUE(another.stalled());
  auto start = std::chrono::steady_clock::now();
  pasteboard.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, X11ClipboardServer::kTransferTimeout);
}

// A clipboard manager of our own: it keeps what the owner hands over at its exit and serves it.
class ClipboardManager {
 public:
  ClipboardManager() {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD_MANAGER", False), window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~ClipboardManager() {
    thread_.join();
    keeper_.reset();
    XCloseDisplay(display_);
  }
  std::atomic<bool> saved{false};

 private:
  void run() {
    Atom saveTargets = XInternAtom(display_, "SAVE_TARGETS", False);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != SelectionRequest || event.xselectionrequest.target != saveTargets);
    // It reads the clipboard as any program does and takes it over, then says it is done.
    keeper_ = X11Pasteboard::create(nullptr);
    auto types = keeper_->types();
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& type : types) items.emplace_back(type, keeper_->dataForType(type).value_or(""));
    keeper_->declareTypes(types);
    for (auto& [type, data] : items) keeper_->setData(type, data);
    keeper_->offerCopy();
    // The manager no longer owns its selection, so the keeper's own end hands nothing over.
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD_MANAGER", False), None, CurrentTime);
    // Said before the answer, which lets the owner's end go on.
    saved = !items.empty();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = event.xselectionrequest.requestor;
    reply.selection = event.xselectionrequest.selection;
    reply.target = saveTargets;
    reply.property = event.xselectionrequest.property;
    reply.time = event.xselectionrequest.time;
    XSendEvent(display_, reply.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XSync(display_, False);
  }

  Display* display_;
  Window window_;
  std::thread thread_;
  std::unique_ptr<X11Pasteboard> keeper_;
};

TEST_F(X11PasteboardTest, AtTheEndTheClipboardManagerTakesTheContent) {
  ClipboardManager manager;
  auto tiff = test::tiffData(test::gradient(30, 20));
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kStringType, Pasteboard::kTIFFType}));
  ASSERT_TRUE(pasteboard->setString(Pasteboard::kStringType, "survives"));
  ASSERT_TRUE(pasteboard->setData(Pasteboard::kTIFFType, tiff));
  ASSERT_TRUE(pasteboard->offerCopy());
  pasteboard.reset();
  EXPECT_TRUE(manager.saved);
  EXPECT_EQ(xclipPaste("UTF8_STRING"), "survives");
  EXPECT_TRUE(sameData(xclipPaste("image/tiff"), tiff));
}

TEST_F(X11PasteboardTest, TheServerGoingAwayEmptiesTheClipboardAndAsksForTheEnd) {
  std::atomic<bool> endAsked{false};
  ending::setHandler([&](const std::string& reason) {
    if (reason == "the X server went away") endAsked = true;
  });
  ASSERT_TRUE(pasteboard->declareTypes({Pasteboard::kStringType}));
  ASSERT_TRUE(pasteboard->setString(Pasteboard::kStringType, "before"));
  ASSERT_TRUE(pasteboard->offerCopy());
  server.reset();
  EXPECT_TRUE(pasteboard->types().empty());
  EXPECT_FALSE(pasteboard->declareTypes({Pasteboard::kStringType}));
  EXPECT_FALSE(pasteboard->setString(Pasteboard::kStringType, "after"));
  pasteboard.reset();
  ending::setHandler(nullptr);
  EXPECT_TRUE(endAsked);
}

}  // namespace
}  // namespace mirovale
