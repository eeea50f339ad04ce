// Frames on the synthetic screen: the OpenGL read-back (before 10.7) and its error paths, the
// window-list path (from 10.7), screens of another size than the frame, and recording grabs, one
// at a time and through the grab thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <numeric>
#include <thread>

#include "helper/capture/Frame.h"
#include "helper/capture/FrameGrabber.h"
#include "helper/capture/FramePool.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/RunLoop.h"
#include "support/KnownScreen.h"
#include "support/LogCapture.h"

namespace mirovale::test {
namespace {

constexpr GLCall kAllCalls[] = {GLCall::GenBuffers, GLCall::DeleteBuffers, GLCall::BindBuffer,
                                GLCall::BufferData, GLCall::ReadBuffer,    GLCall::PixelStorei,
                                GLCall::ReadPixels, GLCall::MapBuffer,     GLCall::UnmapBuffer};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::shared_ptr<OpenGLPixelFormat> format;
    ASSERT_TRUE(createGLContext(*screen_.platform().openGL, format, context_));
    gl_ = screen_.openGL().lastContext();
  }
  std::shared_ptr<Frame> frame(bool lion, int width = KnownScreen::kWidth, int height = KnownScreen::kHeight,
                               FramePool* pool = nullptr) {
    LionScope scope(lion);
    return Frame::create(screen_.platform(), context_, width, height, pool);
  }
  int glCalls() const {
    return std::accumulate(std::begin(kAllCalls), std::end(kAllCalls), 0,
                           [&](int n, GLCall c) { return n + gl_->calls(c); });
  }

  KnownScreen screen_{ScreenSource::Synthetic};
  std::shared_ptr<OpenGLContext> context_;
  std::shared_ptr<SimGLContext> gl_;
};

Rgba dataPixel(const std::uint8_t* data, int width, int x, int y) {
  const std::uint8_t* p = data + (static_cast<std::size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(FrameTest, ReadBackMapsTopRowFirstAndOnlyTheFirstReleaseUnmaps) {
  LionScope lion(false);
  auto f = frame(false);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->beginScreenGrab());
  std::uint8_t* data = f->lockScreenGrabData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(gl_->mappedBuffers(), 1);
  const int w = KnownScreen::kWidth;
  EXPECT_EQ(dataPixel(data, w, 0, 0), SimWindowListImage::syntheticPixel(0, 0));
  EXPECT_EQ(dataPixel(data, w, w - 1, KnownScreen::kHeight - 1),
            SimWindowListImage::syntheticPixel(w - 1, KnownScreen::kHeight - 1));
  EXPECT_EQ(dataPixel(data, w, KnownScreen::kWindow.x + 30, KnownScreen::kWindow.y + 100), KnownScreen::kBlue);

  f->releaseScreenGrabData();
  int unmaps = gl_->calls(GLCall::UnmapBuffer);
  f->releaseScreenGrabData();
  EXPECT_EQ(gl_->calls(GLCall::UnmapBuffer), unmaps);
  EXPECT_EQ(gl_->mappedBuffers(), 0);
  EXPECT_EQ(gl_->boundPackBuffer(), 0u);
  EXPECT_EQ(gl_->callsWithoutLock(), 0);
  f.reset();
  EXPECT_EQ(gl_->liveBuffers(), 0);
}

TEST_F(FrameTest, FromLionNoOpenGLIsUsed) {
  LionScope lion(true);
  auto f = frame(true);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->beginScreenGrab());
  EXPECT_EQ(f->lockScreenGrabData(), nullptr);
  EXPECT_EQ(f->copyScreenGrab(), nullptr);
  f->releaseScreenGrabData();
  auto context = f->lionScreenshot();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->width(), KnownScreen::kWidth);
  EXPECT_EQ(glCalls(), 0);
}

TEST_F(FrameTest, FramesNeedAContextAndASize) {
  for (bool lion : {false, true}) {
    LionScope scope(lion);
    EXPECT_FALSE(Frame::create(screen_.platform(), nullptr, 10, 10, nullptr));
    EXPECT_FALSE(frame(lion, 0, 10));
    EXPECT_FALSE(frame(lion, 10, 0));
    EXPECT_FALSE(frame(lion, -4, 10));
  }
}

enum class Op { Create, Grab, Lock, Copy, Release };

struct ErrorCase {
  const char* name;
  Op op;
  GLCall call;
  GLenum error;
  int skip;
  const char* line;
};

// Each step that can fail, with the line it logs. GL_NO_ERROR: the map gives no memory silently.
const ErrorCase kErrorCases[] = {
    {"gen", Op::Create, GLCall::GenBuffers, GL_OUT_OF_MEMORY, 0, "GL Error"},
    {"bind new", Op::Create, GLCall::BindBuffer, GL_INVALID_OPERATION, 0, "GL Error"},
    {"buffer data", Op::Create, GLCall::BufferData, GL_OUT_OF_MEMORY, 0, "GL Error"},
    {"read buffer", Op::Grab, GLCall::ReadBuffer, GL_INVALID_ENUM, 0, "glReadBuffer"},
    {"bind", Op::Grab, GLCall::BindBuffer, GL_INVALID_OPERATION, 0, "glBindBuffer"},
    {"row length", Op::Grab, GLCall::PixelStorei, GL_INVALID_VALUE, 1, "glPixelStore"},
    {"read pixels", Op::Grab, GLCall::ReadPixels, GL_INVALID_OPERATION, 0, "glReadPixels:1282"},
    {"map for lock", Op::Lock, GLCall::MapBuffer, GL_INVALID_OPERATION, 0, "glMapBufferARB"},
    {"no memory for lock", Op::Lock, GLCall::MapBuffer, GL_NO_ERROR, 0, "glMapBufferARB"},
    {"map for copy", Op::Copy, GLCall::MapBuffer, GL_OUT_OF_MEMORY, 0, "glMapBufferARB"},
    {"no memory for copy", Op::Copy, GLCall::MapBuffer, GL_NO_ERROR, 0, "glMapBufferARB"},
    {"unmap", Op::Release, GLCall::UnmapBuffer, GL_INVALID_OPERATION, 0, "glUnmapBuffer"},
};

TEST_F(FrameTest, EveryGlErrorIsLoggedAndLeavesNothingBoundOrMapped) {
  LionScope lion(false);
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Frame> f;
    if (c.op != Op::Create) {
      f = frame(false);
      ASSERT_TRUE(f);
      ASSERT_TRUE(f->beginScreenGrab());
    }
    if (c.op == Op::Release) {
      ASSERT_NE(f->lockScreenGrabData(), nullptr);
    }
    gl_->failNext(c.call, c.error, c.skip);
    LogCapture log;
    switch (c.op) {
      case Op::Create:
        EXPECT_FALSE(frame(false));
        break;
      case Op::Grab:
        EXPECT_FALSE(f->beginScreenGrab());
        break;
      case Op::Lock:
        EXPECT_EQ(f->lockScreenGrabData(), nullptr);
        f->releaseScreenGrabData();
        break;
      case Op::Copy:
        EXPECT_EQ(f->copyScreenGrab(), nullptr);
        break;
      case Op::Release:
        f->releaseScreenGrabData();
        break;
    }
    EXPECT_EQ(log.countPlain(c.line), 1) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(gl_->boundPackBuffer(), 0u);
    EXPECT_EQ(gl_->mappedBuffers(), 0);
    // No error is left pending for the next step, whoever makes it.
    if (f) {
      EXPECT_TRUE(f->beginScreenGrab());
      EXPECT_TRUE(f->copyScreenGrab());
    }
    f.reset();
    EXPECT_EQ(gl_->liveBuffers(), 0);
  }
  EXPECT_EQ(gl_->callsWithoutLock(), 0);
}

TEST(RowFlip, TurnsRowsAroundAndLeavesAnOddMiddleRow) {
  for (int height : {1, 2, 3, 4}) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(height) * 8);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i / 8);
    flipRows(rows.data(), 2, height);
    for (int r = 0; r < height; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(r) * 8], height - 1 - r) << height;
  }
}

// Screens smaller or larger than the frame, with padded rows: both paths copy within both
// buffers and agree on what the picture shows, the screen's top-left corner.
TEST_F(FrameTest, ScreensOfAnotherSizeGiveTheSamePictureOnBothPaths) {
  screen_.synthetic()->setRowPadding(12);
  const int sw = KnownScreen::kWidth, sh = KnownScreen::kHeight;
  for (auto [w, h] : {std::pair{1100, 800}, std::pair{800, 600}}) {
    SCOPED_TRACE(w);
    std::unique_ptr<BitmapImage> pictures[2];
    for (bool lion : {false, true}) {
      LionScope scope(lion);
      auto f = frame(lion, w, h);
      ASSERT_TRUE(f);
      pictures[lion] = f->screenshot();
      ASSERT_TRUE(pictures[lion]);
      const BitmapImage& p = *pictures[lion];
      ASSERT_EQ(p.pixelsWide(), w);
      ASSERT_EQ(p.pixelsHigh(), h);
      EXPECT_EQ(pixelAt(p, 5, 7), SimWindowListImage::syntheticPixel(5, 7));
      int cx = std::min(w, sw) - 1, cy = std::min(h, sh) - 1;
      EXPECT_EQ(pixelAt(p, cx, cy), SimWindowListImage::syntheticPixel(cx, cy));
      if (w > sw) {
        EXPECT_EQ(pixelAt(p, w - 1, 3), (Rgba{0, 0, 0, 0}));
        EXPECT_EQ(pixelAt(p, 3, h - 1), (Rgba{0, 0, 0, 0}));
      }
    }
    EXPECT_EQ(0, std::memcmp(pictures[0]->bitmapData(), pictures[1]->bitmapData(), pictures[0]->byteCount()));
  }
}

class TestPool : public FramePool {
 public:
  void addFilledFrame(std::shared_ptr<Frame> frame) override { push(filled, std::move(frame)); }
  void addFreeFrame(std::shared_ptr<Frame> frame) override { push(free, std::move(frame)); }
  // Waits until that many frames have come back.
  bool waitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return filled.size() + free.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Frame>> filled;
  std::vector<std::shared_ptr<Frame>> free;

 private:
  void push(std::vector<std::shared_ptr<Frame>>& queue, std::shared_ptr<Frame> frame) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(frame));
    changed.notify_all();
  }
};

TEST_F(FrameTest, RecordingGrabsGoToTheFilledQueueOrBackToTheFreeOne) {
  for (bool lion : {false, true}) {
    LionScope scope(lion);
    TestPool pool;
    auto good = frame(lion, 64, 48, &pool);
    auto bad = frame(lion, 64, 48, &pool);
    auto late = frame(lion, 64, 48, &pool);
    ASSERT_TRUE(good && bad && late);
    double now = screen_.platform().runLoop->now();
    good->setTick(1.5, 7);
    std::thread([good, now] { EXPECT_TRUE(good->grabScreenAsync(now + 1)); }).join();
    ASSERT_TRUE(pool.waitFor(1));
    // A read that fails (the read-back before 10.7, the screen from 10.7) hands the frame back
    // to the free queue.
    if (lion) screen_.synthetic()->setReadable(false);
    else gl_->failNext(GLCall::ReadPixels, GL_INVALID_OPERATION);
    std::thread([bad, now] { EXPECT_FALSE(bad->grabScreenAsync(now + 1)); }).join();
    ASSERT_TRUE(pool.waitFor(2));
    screen_.synthetic()->setReadable(true);
    // A grab that cannot begin by its deadline reads nothing: its picture would show a later
    // screen than its tick's.
    int imagesMade = screen_.synthetic()->imagesMade();
    std::thread([late, now] { EXPECT_FALSE(late->grabScreenAsync(now - 0.001)); }).join();
    ASSERT_TRUE(pool.waitFor(3));
    EXPECT_EQ(screen_.synthetic()->imagesMade(), imagesMade) << "the screen was not read";
    std::lock_guard<std::mutex> lock(pool.mutex);
    ASSERT_EQ(pool.filled.size(), 1u);
    EXPECT_EQ(pool.filled[0], good);
    EXPECT_EQ(pool.filled[0]->frameController(), &pool);
    EXPECT_DOUBLE_EQ(good->frameTime(), 1.5) << "the picture keeps its tick's time";
    EXPECT_EQ(good->writeTurn(), 7u);
    ASSERT_EQ(pool.free.size(), 2u);
    EXPECT_EQ(pool.free[0], bad);
    EXPECT_EQ(pool.free[1], late);
    // From 10.7 the grab read the screen: the picture is handed over once.
    auto picture = good->takeRecordingPicture();
    EXPECT_EQ(picture.has_value(), lion);
    if (picture) {
      EXPECT_EQ(picture->width, KnownScreen::kWidth) << "the screen, at its own size";
      EXPECT_FALSE(good->takeRecordingPicture());
    }
  }
}

// The grab thread reads the newest tick that asked: a request still waiting when a newer one comes
// is given up at once, its frame back in the free queue, and the grab that begins next is the
// newest tick's, not one already late.
TEST_F(FrameTest, ANewerGrabRequestReplacesOneNotBegunWhichIsGivenUp) {
  LionScope lion(true);
  TestPool pool;
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::vector<std::pair<std::int64_t, bool>> outcomes;  // slot and whether read, in the order told
  // The first grab's outcome, told on the grab thread, holds that thread until both newer
  // requests are in: the second then waits unbegun when the third comes.
  auto grabber = FrameGrabber::create([&](const FrameGrabber::Request& request, bool read) {
    std::unique_lock<std::mutex> lock(mutex);
    outcomes.emplace_back(request.slot, read);
    changed.notify_all();
    if (request.slot == 0) changed.wait(lock, [&] { return release; });
  });
  ASSERT_TRUE(grabber);
  std::shared_ptr<Frame> frames[3];
  for (auto& f : frames) {
    f = frame(true, 64, 48, &pool);
    ASSERT_TRUE(f);
  }
  const double deadline = screen_.platform().runLoop->now() + 1;
  grabber->request({frames[0], 0, deadline, std::nullopt});
  {
    // Within TestPool's bound, and on to the release either way, so the thread is never left held.
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !outcomes.empty(); }));
  }
  grabber->request({frames[1], 1, deadline, std::nullopt});
  grabber->request({frames[2], 2, deadline, std::nullopt});
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  grabber->finish();
  const std::vector<std::pair<std::int64_t, bool>> expected = {{0, true}, {1, false}, {2, true}};
  EXPECT_EQ(outcomes, expected) << "the middle request given up, the newest read";
  // The slots of the requests whose frames a queue holds (a request's slot is its frame's place
  // in `frames`).
  auto slotsOf = [&](const std::vector<std::shared_ptr<Frame>>& queue) {
    std::vector<std::int64_t> slots;
    for (const auto& f : queue) slots.push_back(std::find(frames, frames + 3, f) - frames);
    return slots;
  };
  EXPECT_EQ(slotsOf(pool.filled), (std::vector<std::int64_t>{0, 2}));
  EXPECT_EQ(slotsOf(pool.free), (std::vector<std::int64_t>{1}));
}

TEST(SharedGLContext, MadeOnlyWithAFullScreenPixelFormatAndAContext) {
  KnownScreen screen(ScreenSource::Synthetic);
  SimOpenGL& gl = screen.openGL();
  struct Case {
    bool fullScreen, context, made, formatKept;
    const char* line;
  };
  for (Case c : {Case{false, true, false, false, "No Fullscreen rendering available!"},
                 Case{true, false, false, true, "Cannot create OpenGL context"}, Case{true, true, true, true, ""}}) {
    gl.setFullScreenAvailable(c.fullScreen);
    gl.setContextAvailable(c.context);
    std::shared_ptr<OpenGLPixelFormat> format;
    std::shared_ptr<OpenGLContext> context;
    LogCapture log;
    EXPECT_EQ(createGLContext(gl, format, context), c.made);
    EXPECT_EQ(format != nullptr, c.formatKept);
    if (*c.line) {
      EXPECT_EQ(log.countPlain(c.line), 1) << c.line;
    }
    if (c.made) {
      EXPECT_TRUE(gl.lastContext()->isCurrent());
      EXPECT_TRUE(gl.lastContext()->isFullScreen());
    }
  }
}

}  // namespace
}  // namespace mirovale::test
