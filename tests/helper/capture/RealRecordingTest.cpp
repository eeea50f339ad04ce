// A recording on the real backings: a private Xvfb screen, a private PulseAudio server whose
// default source plays a tone in real time, the display link's own thread and the encoder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "helper/capture/MovieMaker.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/linux/PulseAudioInput.h"
#include "support/EnvScope.h"
#include "support/KnownScreen.h"
#include "support/MovieProbe.h"
#include "support/PulseServer.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

// Under the thread sanitizer every memory access is checked, and the encoder falls far behind
// the display: there the run looks for races, not for the frame rate.
#ifdef __SANITIZE_THREAD__
constexpr double kMinFrameShare = 0.0;
#else
constexpr double kMinFrameShare = 0.95;
#endif

TEST(RealRecording, ScreenAndToneGiveAMovieWithEveryTickAndSoundAsLongAsThePicture) {
  Xvfb xvfb(1024, 768);
  if (!xvfb.available()) GTEST_SKIP() << "no Xvfb: " << xvfb.reason();
  PulseServer pulse;
  if (!pulse.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse.failure();
  EnvScope display("DISPLAY", xvfb.display().c_str());
  std::unique_ptr<Platform> platform;
  {
    EnvScope real("MIROVALE_PLATFORM", nullptr);
    platform = Platform::create(MainBundle(MV_APP_DIR));
  }
  ASSERT_TRUE(dynamic_cast<PulseAudioInput*>(platform->audioInput.get())) << "the sound server is used";
  LionScope lion(true);
  std::shared_ptr<OpenGLPixelFormat> format;
  std::shared_ptr<OpenGLContext> context;
  ASSERT_TRUE(createGLContext(*platform->openGL, format, context));
  auto maker = MovieMaker::create(*platform, 1024, 768, MovieMaker::MovieFormatFLV, 1, 44100, 16, context);
  ASSERT_TRUE(maker);

  struct Case {
    std::uint8_t format;
    int seconds;
    const char* codec;
  };
  for (Case c : {Case{MovieMaker::MovieFormatFLV, 10, "flv1"}, Case{MovieMaker::MovieFormatMOV, 4, "mpeg4"}}) {
    maker->setFormat(c.format);
    ASSERT_TRUE(maker->start());
    std::this_thread::sleep_for(std::chrono::seconds(c.seconds));
    auto path = maker->stop();
    ASSERT_TRUE(path);
    auto ticks = maker->recordingTicks();
    auto probe = probeMovie(*path);
    ASSERT_TRUE(probe) << *path;
    ASSERT_TRUE(probe->stream("video") && probe->stream("audio")) << *path;
    EXPECT_EQ(probe->stream("video")->codec, c.codec);
    EXPECT_EQ(probe->stream("audio")->codec, "pcm_s16le");
    EXPECT_EQ(probe->stream("audio")->sampleRate, 44100);
    EXPECT_EQ(probe->stream("audio")->channels, 1);
    auto times = probe->times("video");
    for (std::size_t i = 1; i < times.size(); ++i) ASSERT_LT(times[i - 1], times[i]) << c.codec << " frame " << i;
    EXPECT_GE(static_cast<double>(times.size()), kMinFrameShare * static_cast<double>(ticks)) << c.codec << ": " << times.size()
                                                                                    << " frames, " << ticks << " ticks";
    ASSERT_FALSE(times.empty());
    double picture = times.back() + 1.0 / 60;
    std::printf("%s: %zu frames for %llu ticks, picture %.3f s, sound %.3f s\n", c.codec, times.size(),
                static_cast<unsigned long long>(ticks), picture, probe->end("audio"));
    EXPECT_NEAR(probe->end("audio"), picture, 0.05) << c.codec;
    EXPECT_NEAR(picture, c.seconds, 0.5) << c.codec;
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

}  // namespace
}  // namespace mirovale::test
