// The main program pastes a picture from another program that takes seconds to make a PNG of (a
// 48-megapixel camera JPEG, a 408-byte GIF claiming 2815x15621 pixels) while the movie sends
// "#echo" lines: every line is answered while the picture is made, and a SIGTERM a second into
// the paste ends the program at once (well within 2 s on a quiet machine: the time is recorded)
// with no dataDrop after it. The time to end asserted is a generous bound for a sanitized build on
// a busy machine, where a clearing of a picture's memory alone can take a second; ClipboardTest
// makes the same orders happen exactly.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Transcript.h"
#include "platform/Files.h"
#include "support/Pictures.h"
#include "support/Programs.h"
#include "support/RunningProgram.h"
#include "support/TempFolder.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A camera's photo: 8000x6000, varied enough to take a photo's time.
std::string cameraJpeg() {
  auto image = BitmapImage::create(8000, 6000, false);
  for (int y = 0; y < image->pixelsHigh(); ++y) {
    std::uint8_t* p = image->row(y);
    for (int x = 0; x < image->pixelsWide(); ++x, p += 4) {
      p[0] = static_cast<std::uint8_t>(x ^ y);
      p[1] = static_cast<std::uint8_t>(x * 3 + y);
      p[2] = static_cast<std::uint8_t>(y * 7 - x);
      p[3] = 255;
    }
  }
  return encoded(*image, BitmapImageFileType::JPEG);
}

// 408 bytes: a screen of 2815x15621 pixels holding a picture of one pixel, and a comment.
std::string tallGif() {
  auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; };
  std::string gif = "GIF89a" + le16(2815) + le16(15621) + std::string("\x80\x00\x00", 3) +
                    std::string("\x00\x00\x00\xff\xff\xff", 6);
  gif += std::string("\x21\xfe\xff", 3) + std::string(255, 'c') + std::string("\x71", 1) + std::string(113, 'c') +
         std::string(1, '\0');
  gif += "\x2c" + le16(0) + le16(0) + le16(1) + le16(1) + std::string(1, '\0');
  // LZW, two bits: clear, the pixel, end.
  gif += std::string("\x02\x02\x4c\x01\x00\x3b", 6);
  return gif;
}

struct PictureCase {
  const char* name;
  const char* target;
  std::function<std::string()> make;
  int width, height;
};

std::ostream& operator<<(std::ostream& out, const PictureCase& c) { return out << c.name; }

const PictureCase kPictures[] = {
    {"CameraJpeg", "image/jpeg", cameraJpeg, 8000, 6000},
    {"TallGif", "image/gif", tallGif, 2815, 15621},
};

class PicturePasteEndingTest : public ::testing::TestWithParam<PictureCase> {
 protected:
  void SetUp() override {
    if (!haveProgram("xclip")) GTEST_SKIP() << "xclip is not installed";
    if (!xvfb_.available()) GTEST_SKIP() << xvfb_.reason();
    folder_ = makeTempFolder();
    std::filesystem::create_directories(folder_ + "/config");
    std::filesystem::create_directories(folder_ + "/bin");
  }
  void TearDown() override {
    if (!folder_.empty()) removeTree(folder_);
  }

  Xvfb xvfb_;
  std::string folder_;
};

TEST_P(PicturePasteEndingTest, LinesAreAnsweredWhileThePictureIsMadeAndASignalEndsItAtOnce) {
  const PictureCase& c = GetParam();
  std::string picture = c.make();
  if (c.target == std::string("image/gif")) {
    ASSERT_EQ(picture.size(), 408u);
  }
  auto decoded = BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size());
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->pixelsWide(), c.width);
  ASSERT_EQ(decoded->pixelsHigh(), c.height);
  decoded.reset();

  RunningProgram::Environment environment = RunningProgram::onDesktop(folder_, xvfb_.display());
  RunningProgram program({}, environment, folder_, RunningProgram::Base::empty);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitForLog("Loading movie", 60)) << program.log();

  DisplayEnvironment display(xvfb_.display());
  auto copy = XclipCopy::start(c.target, picture, folder_);
  ASSERT_TRUE(copy) << "xclip did not take the clipboard";
  picture.clear();

  program.write("clipboardgetdata\n");
  // The read is done and the picture is being made once the paste goes on on its own thread.
  // Making it takes a large part of a second on any machine (a 48 MP decode, a PNG of 190 MB),
  // far longer than the few lines below, so the signal after them comes while it is made.
  ASSERT_TRUE(program.waitForLog("Paste of clipboardgetdata goes on on a thread of its own", 60)) << program.log();
  // Lines answered meanwhile, each before the next is sent: a main thread held by the paste
  // would answer them only once the picture was done, and the log below shows it was not done.
  // How quickly they are answered is the machine's, and only recorded.
  double slowest = 0;
  for (int line = 1; line <= 3; ++line) {
    // Written back as "# line N." (with a note after it when the log has warnings since).
    std::string echo = "line " + std::to_string(line) + ".";
    auto sent = Clock::now();
    program.write("#echo " + echo + "\n");
    ASSERT_TRUE(program.waitForOutput("# " + echo, 60)) << echo << " was not answered\n" << program.log();
    slowest = std::max(slowest, secondsSince(sent));
  }
  RecordProperty("slowest_line_seconds", std::to_string(slowest));

  auto signalled = Clock::now();
  kill(program.pid(), SIGTERM);
  auto status = program.wait(30);
  double toEnd = secondsSince(signalled);
  RecordProperty("seconds_to_end", std::to_string(toEnd));
  ASSERT_TRUE(status) << "the program did not end: " << program.log();
  EXPECT_EQ(*status, 0) << program.log() << program.errors();
  // Far less than what is left of making the picture: the conversion was stopped, not finished.
  EXPECT_LT(toEnd, 5.0) << program.log();
  std::string log = program.log();
  // The signal came while the picture was being made, and nothing of it reached the movie.
  EXPECT_NE(log.find("Paste of clipboardgetdata given up: the program is ending"), std::string::npos) << log;
  EXPECT_EQ(indexOf(transcript(program.output()), "dataDrop"), -1) << program.output();
}

INSTANTIATE_TEST_SUITE_P(Pictures, PicturePasteEndingTest, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirovale::test
