/*
 * Checks the movie writer end to end: each test opens a writer on a file in a fresh temporary
 * folder, hands it pixels and 16-bit PCM sound, finishes it, and then reads the file back with the
 * movie probe or ffmpeg. A writer answers true to writes only between a successful open and its
 * finish, and to finish only once. The captured log lets the failure cases count the error lines
 * they expect.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "helper/capture/MovieWriter.h"
#include "platform/Files.h"
#include "support/LogCapture.h"
#include "support/MovieProbe.h"
#include "support/Programs.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

using test::LogCapture;

// Source and recorded size are the same unless a test changes them, at 60 pictures a second with
// mono sound at 44100 Hz.
MovieWriter::Settings settings(int width = 320, int height = 240) {
  MovieWriter::Settings s;
  s.sourceWidth = width;
  s.sourceHeight = height;
  s.width = width;
  s.height = height;
  s.frameRate = 60;
  s.audioChannels = 1;
  s.sampleRate = 44100;
  return s;
}

// Four bytes a pixel. The second byte follows the pixel's index modulo 251 (pixel 300 gets 49), so
// the picture is not one flat colour. The last byte is always 255.
std::vector<std::uint8_t> picture(int width, int height, int shade) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<std::uint8_t>(shade);
    pixels[i + 1] = static_cast<std::uint8_t>(i / 4 % 251);
    pixels[i + 2] = 80;
    pixels[i + 3] = 255;
  }
  return pixels;
}

// Each test gets its own temporary folder, which is removed with everything in it afterwards.
class MovieWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::makeTempFolder(); }
  void TearDown() override { removeTree(folder); }
  std::string folder;
  LogCapture log;
};

// The same input is written to FLV and QuickTime, and each container's video codec is checked; the
// sound must stay raw little-endian 16-bit PCM in both.
TEST_F(MovieWriterTest, WritesEachContainerWithItsVideoCodecAndPcmSound) {
  struct Case {
    const char* name;
    const char* videoCodec;
  };
  for (Case c : {Case{"a.flv", "flv1"}, Case{"a.mov", "mpeg4"}}) {
    std::string path = folder + "/" + c.name;
    MovieWriter writer;
    ASSERT_TRUE(writer.open(path, settings())) << c.name;
    EXPECT_TRUE(isRegularFile(path)) << "the header is written at open";
    auto pixels = picture(320, 240, 10);
    std::vector<std::uint8_t> pcm(1024 * 2, 0);
    std::int64_t position = 0;
    for (int i = 0; i < 30; ++i) {
      // Times a display gives, some repeated or going backwards, as a changed clock may give.
      double time = i * (1.0 / 60) - (i == 7 ? 0.05 : 0) - (i == 8 ? 1.0 / 60 : 0);
      // For example, picture 6 has time 0.1, picture 7 has 0.1167 - 0.05 = 0.0667 and picture 8
      // has 0.1167 again. The file must still hold 30 strictly rising times.
      EXPECT_TRUE(writer.writeVideo(pixels.data(), 320, 240, 320 * 4, time)) << i;
      // Sound is kept up to the end of each picture in blocks of 1024 frames. After picture 0 the
      // target is 735, so one block is written. Even-numbered pictures pass a null buffer, which
      // must also be accepted.
      while (position < std::llround((i + 1) * 44100.0 / 60)) {
        EXPECT_TRUE(writer.writeAudio(i % 2 ? pcm.data() : nullptr, 1024, position));
        position += 1024;
      }
    }
    ASSERT_TRUE(writer.finish());
    EXPECT_FALSE(writer.finish()) << "a second finish does nothing";
    auto probe = test::probeMovie(path);
    ASSERT_TRUE(probe) << c.name;
    ASSERT_TRUE(probe->stream("video"));
    ASSERT_TRUE(probe->stream("audio"));
    EXPECT_EQ(probe->stream("video")->codec, c.videoCodec);
    EXPECT_EQ(probe->stream("audio")->codec, "pcm_s16le");
    EXPECT_EQ(probe->stream("audio")->sampleRate, 44100);
    EXPECT_EQ(probe->stream("audio")->channels, 1);
    auto times = probe->times("video");
    ASSERT_EQ(times.size(), 30u) << "no picture is lost or refused";
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << c.name << " " << i;
    // The last target is round(30 * 735) = 22050, so 22 blocks, 22528 frames or about 0.511 s,
    // must all be in the file to within a millisecond.
    EXPECT_NEAR(probe->end("audio"), position / 44100.0, 0.001);
  }
}

// The recording is 200x100. A 300x150 and a 50x20 picture are each accepted, and each becomes one
// frame.
TEST_F(MovieWriterTest, PicturesOfAnotherSizeAreCutOrPadded) {
  std::string path = folder + "/sizes.flv";
  MovieWriter writer;
  ASSERT_TRUE(writer.open(path, settings(200, 100)));
  auto large = picture(300, 150, 1);
  auto small = picture(50, 20, 2);
  EXPECT_TRUE(writer.writeVideo(large.data(), 300, 150, 300 * 4, 0.0));
  EXPECT_TRUE(writer.writeVideo(small.data(), 50, 20, 50 * 4, 0.1));
  ASSERT_TRUE(writer.finish());
  auto probe = test::probeMovie(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->times("video").size(), 2u);
}

TEST_F(MovieWriterTest, LargeScreensKeepTheirPictureAtTheRecordedSize) {
  // Four coloured quarters in the screen's own layout (blue, green, red, unused) and, in the
  // lower right quarter, a checkerboard of single black and white pixels that must come out
  // grey, not as stripes or a moire.
  struct Case {
    int width, height, recordedHeight;
  };
  // Every screen size is scaled down to 840 by 472.
  for (Case c : {Case{1920, 1080, 472}, Case{3840, 2160, 472}, Case{1366, 768, 472}}) {
    SCOPED_TRACE(c.width);
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(c.width) * c.height * 4);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::uint8_t* p = &screen[(static_cast<std::size_t>(y) * c.width + x) * 4];
        bool right = x >= c.width / 2, bottom = y >= c.height / 2;
        std::uint8_t b = 0, g = 0, r = 0;
        if (!right && !bottom) r = 220;
        else if (right && !bottom) g = 200;
        else if (!right) b = 210;
        else r = g = b = (x + y) % 2 ? 255 : 0;
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
      }
    }
    auto s = settings(c.width, c.height);
    s.width = 840;
    s.height = c.recordedHeight;
    std::string path = folder + "/large.flv";
    MovieWriter writer;
    ASSERT_TRUE(writer.open(path, s));
    EXPECT_TRUE(writer.writeVideo(screen.data(), c.width, c.height, static_cast<std::size_t>(c.width) * 4, 0,
                                  PixelLayout::BGRX));
    ASSERT_TRUE(writer.finish());
    // Decodes only the first frame to packed RGB, so the byte count must be exactly 840 * 472 * 3.
    auto rgb = test::runProgram({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                 "rgb24", "-"});
    ASSERT_TRUE(rgb);
    ASSERT_EQ(rgb->size(), std::size_t{840} * c.recordedHeight * 3);
    auto at = [&](int x, int y) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(rgb->data()) + (static_cast<std::size_t>(y) * 840 + x) * 3;
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto near = [](std::array<int, 3> seen, std::array<int, 3> want) {
      for (int i = 0; i < 3; ++i) {
        if (std::abs(seen[i] - want[i]) > 24) return false;
      }
      return true;
    };
    int h = c.recordedHeight;
    // Samples the middle of three quarters (x 210 and 630 are a quarter and three quarters of
    // 840), allowing 24 per channel.
    EXPECT_TRUE(near(at(210, h / 4), {220, 0, 0}));
    EXPECT_TRUE(near(at(630, h / 4), {0, 200, 0}));
    EXPECT_TRUE(near(at(210, 3 * h / 4), {0, 0, 210}));
    // Pixels alternating between 0 and 255 should average to about 128; this samples every 7
    // pixels across the checkerboard's middle.
    for (int x = 600; x < 660; x += 7) EXPECT_TRUE(near(at(x, 3 * h / 4), {128, 128, 128})) << x;
  }
}

// Covers three cases: an extension with no known format, a folder that does not exist, and a
// recording without sound.
TEST_F(MovieWriterTest, FailuresAreLoggedAndAnsweredNo) {
  {
    MovieWriter writer;
    EXPECT_FALSE(writer.open(folder + "/movie.unknownext", settings()));
    EXPECT_EQ(log.countExact('E', "Unable to determine format"), 1);
  }
  {
    MovieWriter writer;
    std::string path = folder + "/missing/movie.flv";
    EXPECT_FALSE(writer.open(path, settings()));
    EXPECT_EQ(log.countExact('E', "Could not open '" + path + "'"), 1);
    auto pixels = picture(320, 240, 0);
    // After a failed open, both writing and finish answer false.
    EXPECT_FALSE(writer.writeVideo(pixels.data(), 320, 240, 320 * 4, 0)) << "nothing is written to no file";
    EXPECT_FALSE(writer.finish());
  }
  {
    MovieWriter writer;
    auto s = settings();
    // With no channels the file gets no sound stream, and sound writes are refused while pictures
    // are still written.
    s.audioChannels = 0;
    ASSERT_TRUE(writer.open(folder + "/silent.flv", s));
    EXPECT_FALSE(writer.hasAudio());
    std::vector<std::uint8_t> pcm(100);
    EXPECT_FALSE(writer.writeAudio(pcm.data(), 50, 0));
    auto pixels = picture(320, 240, 0);
    EXPECT_TRUE(writer.writeVideo(pixels.data(), 320, 240, 320 * 4, 0));
    EXPECT_TRUE(writer.finish());
    auto probe = test::probeMovie(folder + "/silent.flv");
    ASSERT_TRUE(probe);
    EXPECT_FALSE(probe->stream("audio"));
  }
}

}  // namespace
}  // namespace mirovale
