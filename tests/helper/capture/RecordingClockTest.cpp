// Recordings of a clock painted on a real (Xvfb) screen, made on two processors kept busy by
// processes that only spin: every picture of the file must show the clock as it was at the
// picture's time, and never an earlier clock than the picture before it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "helper/capture/MovieMaker.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "support/EnvScope.h"
#include "support/KnownScreen.h"
#include "support/LogCapture.h"
#include "support/PulseServer.h"
#include "support/ScreenClock.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

TEST(RecordingClock, UnderLoadEveryPictureShowsTheScreenOfItsTimeAndNoneAnEarlierOneThanTheLast) {
  struct Case {
    int width, height;
  };
  std::vector<Case> cases = {{1920, 1080}};
#ifndef __SANITIZE_THREAD__
  // Under the thread sanitizer a 3840x2160 picture takes seconds to scale: too few would be kept
  // to tell anything.
  cases.push_back({3840, 2160});
#endif
  constexpr double kSeconds = 5;
  // What a picture may stray from its time: far beyond what the recorder lets it (a read that
  // begins late or lasts long is left out), and below what a grab that waited for a free frame or
  // for room, then read the screen of its own time under an earlier one, strays on a busy machine.
  constexpr double kMaxStraySeconds = 0.3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TwoProcessors two;
    Xvfb xvfb(c.width, c.height);
    if (!xvfb.available()) GTEST_SKIP() << "no Xvfb: " << xvfb.reason();
    PulseServer pulse(44100);
    if (!pulse.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse.failure();
    EnvScope display("DISPLAY", xvfb.display().c_str());
    LionScope lion(true);
    std::unique_ptr<Platform> platform;
    {
      EnvScope real("MIROVALE_PLATFORM", nullptr);
      platform = Platform::create(MainBundle(MV_APP_DIR));
    }
    std::shared_ptr<OpenGLPixelFormat> format;
    std::shared_ptr<OpenGLContext> context;
    ASSERT_TRUE(createGLContext(*platform->openGL, format, context));
    auto maker = MovieMaker::create(*platform, c.width, c.height, MovieMaker::MovieFormatFLV, 1, 44100, 16, context);
    ASSERT_TRUE(maker);

    const RunLoop& clock = *platform->runLoop;
    ScreenClock painter(xvfb.display(), c.width, c.height, [&clock] { return clock.now(); });
    ASSERT_TRUE(painter.waitUntilPainting(30));
    LogCapture log;
    std::optional<std::string> path;
    double stopAskedAt = 0;
    {
      Spinners load(4);
      ASSERT_TRUE(maker->start());
      std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
      stopAskedAt = clock.now();
      path = maker->stop();
    }
    painter.stop();
    ASSERT_TRUE(path);
    auto figures = readClock(*path, c.width, c.height, maker->startTime(), painter.times(), kMaxStraySeconds);
    ASSERT_TRUE(figures);
    std::printf("%dx%d: %d pictures (%d read), %llu ticks without one, largest stray %.3f s\n", c.width, c.height,
                figures->pictures, figures->readable, static_cast<unsigned long long>(maker->droppedPictures()),
                figures->largestStray);
    EXPECT_EQ(figures->stepsBack, 0) << "from picture " << figures->firstStepBack << " on";
    EXPECT_LE(figures->largestStray, kMaxStraySeconds) << "from picture " << figures->firstStray << " on";
    // Enough pictures to tell, however busy the machine: at least one a second.
    EXPECT_GE(figures->readable, static_cast<int>(kSeconds));
    EXPECT_GE(figures->readable, figures->pictures - 2) << "pictures whose fields are neither black nor white";
    // Every refresh of the recording, up to the one the stop falls in, is a picture, a tick without
    // one or a refresh without a tick (the stop reads the clock a moment after it was asked).
    auto refreshes = static_cast<long long>(std::floor((stopAskedAt - maker->startTime()) * 60)) + 1;
    auto counted = static_cast<long long>(figures->pictures + maker->droppedPictures() + maker->refreshesWithoutTick());
    EXPECT_GE(counted, refreshes);
    EXPECT_LE(counted, refreshes + 1);
    EXPECT_EQ(log.count('E', ""), 0);
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

}  // namespace
}  // namespace mirovale::test
