// The muxer on its own: pictures and sound handed over in a chosen order, the file read back.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "helper/capture/AudioSample.h"
#include "helper/capture/MovieMuxer.h"
#include "platform/Files.h"
#include "support/MovieProbe.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

constexpr int kSize = 64;
constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kBufferFrames = 882;

MovieWriter::Settings settings() {
  MovieWriter::Settings s;
  s.sourceWidth = s.width = kSize;
  s.sourceHeight = s.height = kSize;
  s.frameRate = 60;
  s.audioChannels = 1;
  s.sampleRate = kRate;
  return s;
}

// A buffer of a loud tone, `first` frames into it.
std::shared_ptr<AudioSample> tone(std::int64_t first) {
  std::vector<std::uint8_t> pcm(kBufferFrames * 2);
  for (std::size_t i = 0; i < kBufferFrames; ++i) {
    double t = static_cast<double>(first + static_cast<std::int64_t>(i)) / kRate;
    auto value = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * t));
    pcm[2 * i] = static_cast<std::uint8_t>(value & 0xff);
    pcm[2 * i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
  }
  return std::make_shared<AudioSample>(std::move(pcm), 0.0);
}

class MovieMuxerTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::makeTempFolder(); }
  void TearDown() override { removeTree(folder); }
  std::string folder;
};

// Silence is put where sound is missing: before the first buffer, and in a gap the buffers' times
// show. It ends where the sound's time says, so its last piece may be a sliver shorter than a tick
// of the file's clock (a millisecond in FLV): written as a packet of its own, it would start at
// the same time there as the sound after it.
TEST_F(MovieMuxerTest, SoundPacketsStartAtRisingTimesInTheFileWhereverSilenceEnds) {
  struct Case {
    const char* name;
    std::int64_t firstSound;  // frames: where the first buffer was captured
    std::int64_t gapAfter;    // frames of sound before a gap (0: none)
    std::int64_t gap;         // frames the gap lasts
  };
  const Case cases[] = {
      {"silence before the first buffer ends 2 frames after a whole piece", 2048 + 2, 0, 0},
      {"a gap ends 3 frames after a whole piece", 0, 40 * kBufferFrames, 5 * 2048 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder + "/sound.flv";
    MovieMuxer muxer;
    ASSERT_TRUE(muxer.open(path, settings()));
    VideoScaler scaler(kSize, kSize, kSize, kSize);
    std::vector<std::uint8_t> pixels(kSize * kSize * 4, 128);
    // Sound handed over as it is captured, each buffer before the picture of its end, so that it
    // never lags the pictures and only its own times place it.
    const double seconds = 3;
    std::int64_t captured = c.firstSound;
    int picture = 0;
    std::int64_t buffers = 0;
    while (captured + static_cast<std::int64_t>(kBufferFrames) <= std::llround(seconds * kRate)) {
      muxer.addSound(tone(captured), static_cast<double>(captured) / kRate);
      captured += kBufferFrames;
      if (c.gapAfter > 0 && ++buffers * static_cast<std::int64_t>(kBufferFrames) == c.gapAfter) captured += c.gap;
      for (; picture / 60.0 < static_cast<double>(captured) / kRate && picture < seconds * 60; ++picture) {
        auto scaled = scaler.scale(pixels.data(), kSize, kSize, kSize * 4, PixelLayout::RGBA);
        ASSERT_TRUE(scaled);
        ASSERT_TRUE(muxer.addPicture(std::move(*scaled), picture / 60.0));
      }
    }
    ASSERT_TRUE(muxer.finish(std::nullopt));
    EXPECT_EQ(test::decodeComplaints(path), "");
    auto probe = test::probeMovie(path);
    ASSERT_TRUE(probe && probe->stream("audio"));
    auto sound = probe->times("audio");
    ASSERT_GT(sound.size(), 100u);
    for (std::size_t i = 1; i < sound.size(); ++i) ASSERT_LT(sound[i - 1], sound[i]) << "sound packet " << i;
    for (std::size_t i = 1; i < probe->packets.size(); ++i) {
      ASSERT_LE(probe->packets[i - 1].time, probe->packets[i].time + 1e-9) << "packet " << i;
    }
    EXPECT_NEAR(probe->end("audio"), seconds, 0.05) << "sound as long as the picture";
    // The tone lies where it was captured, after silence up to the first buffer. Around the gap
    // it may lie off by the few buffers that showed the gap (placed before the silence).
    auto toneAt = [&](double t) {
      std::int64_t frame = std::llround(t * kRate);
      if (c.gapAfter > 0 && frame >= c.gapAfter && frame < c.gapAfter + c.gap + 4 * static_cast<std::int64_t>(kBufferFrames)) {
        return -1;
      }
      return frame >= c.firstSound ? 1 : 0;
    };
    auto peaks = test::soundPeaks(path, 0.01);
    for (std::size_t w = 0; w + 1 < peaks.size(); ++w) {
      double from = static_cast<double>(w) * 0.01;
      if (toneAt(from) < 0 || toneAt(from) != toneAt(from + 0.01)) continue;
      EXPECT_EQ(peaks[w] > 4000, toneAt(from) == 1) << "sound at " << from << " s";
    }
    removeTree(path);
  }
}

}  // namespace
}  // namespace mirovale
