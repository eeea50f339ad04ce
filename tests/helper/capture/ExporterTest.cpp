/*
 * These tests cover the Exporter, which encodes sound buffers and screen frames into a movie file,
 * and they check each result by decoding it with the external ffmpeg program. Each test makes an
 * exporter, opens its file with initialiseStreams, hands over writes that run on other threads,
 * waits for them with waitForWrites, and finishes with writeOut. They check the order of sound
 * writes and the bound on how many are in flight, that writes are dropped after writeOut or when
 * there is no sound stream, and that a file that cannot be opened is refused. They also check
 * picture colours on a synthetic and an Xvfb screen, and that destroying an exporter with video in
 * it finishes the file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "helper/capture/AudioSample.h"
#include "helper/capture/Exporter.h"
#include "helper/capture/Frame.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Files.h"
#include "support/KnownScreen.h"
#include "support/LogCapture.h"
#include "support/MovieProbe.h"
#include "support/Programs.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// 441 frames at 44100 Hz is 0.01 s, which matches the 0.01 s step in the timestamps the tests hand
// over.
constexpr std::size_t kFrames = 441;  // 10 ms of sound

// A buffer whose every frame holds its number, so the order of buffers can be read back.
std::shared_ptr<AudioSample> numbered(int number) {
  // Two bytes per frame (one channel, 16 bits), low byte first, so decoding as s16le reads the
  // number back unchanged.
  std::vector<std::uint8_t> payload(kFrames * 2);
  for (std::size_t i = 0; i < kFrames; ++i) {
    payload[2 * i] = static_cast<std::uint8_t>(number & 0xff);
    payload[2 * i + 1] = static_cast<std::uint8_t>(number >> 8);
  }
  return std::make_shared<AudioSample>(std::move(payload), 0);
}

// The file's sound as 16-bit values, decoded by the ffmpeg program.
std::vector<std::int16_t> decodeSound(const std::string& path) {
  // The -map 0:a option keeps only the sound stream, written as raw little-endian 16-bit values to
  // standard output.
  auto raw = test::runProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
  // If the program fails, the vector comes back empty; an odd trailing byte is dropped by the
  // division.
  std::vector<std::int16_t> values(raw ? raw->size() / 2 : 0);
  if (raw) std::memcpy(values.data(), raw->data(), values.size() * 2);
  return values;
}

class ExporterTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::makeTempFolder(); }
  void TearDown() override { removeTree(folder); }
  std::shared_ptr<Exporter> make(const std::string& name, std::uint32_t channels = 1) {
    // The format is 44100 Hz, 16 bits; a channel count of 0 gives a file with no sound stream,
    // which the silent case below relies on.
    auto exporter = Exporter::create(nullptr, {320, 200}, {320, 200}, channels, 44100, 16);
    path = folder + "/" + name;
    EXPECT_TRUE(exporter->initialiseStreams(path));
    return exporter;
  }
  std::string folder;
  std::string path;
  test::LogCapture log;
};

TEST_F(ExporterTest, SoundWritesKeepTheOrderTheyWereHandedOverIn) {
  auto exporter = make("order.flv");
  constexpr int kBuffers = 300;
  for (int i = 0; i < kBuffers; ++i) {
    // At most as many in flight as allowed, as the recorder's tick does.
    while (!exporter->canWriteAudio()) std::this_thread::yield();
    exporter->writeAudioInThread(numbered(i + 1), i * 0.01);
  }
  exporter->waitForWrites();
  exporter->writeOut();
  auto values = decodeSound(path);
  ASSERT_EQ(values.size(), kBuffers * kFrames);
  // Buffer i holds the number i+1, so the value at frame i*441 shows whether the buffers reached
  // the file in order.
  for (int i = 0; i < kBuffers; ++i) ASSERT_EQ(values[i * kFrames], i + 1) << "buffer " << i;
}

TEST_F(ExporterTest, SoundWritesInFlightAreBounded) {
  auto exporter = make("bounded.flv");
  {
    // While a long write holds the encoder, handed-over writes wait for it.
    std::lock_guard<std::mutex> hold(Exporter::encoderLock);
    for (std::size_t i = 0; i < Exporter::kMaxAudioWritesInFlight; ++i) {
      ASSERT_TRUE(exporter->canWriteAudio());
      exporter->writeAudioInThread(numbered(1), i * 0.01);
    }
    EXPECT_FALSE(exporter->canWriteAudio());
  }
  // The wait only comes after the block ends and releases the lock, because the waiting writes
  // need the encoder.
  exporter->waitForWrites();
  EXPECT_TRUE(exporter->canWriteAudio());
}

TEST_F(ExporterTest, WritesAfterWriteOutAndWithoutSoundAreDropped) {
  auto exporter = make("finished.flv");
  exporter->writeAudioInThread(numbered(5), 0);
  exporter->waitForWrites();
  exporter->writeOut();
  EXPECT_FALSE(exporter->isOpen());
  // The size is recorded after the first writeOut; the later write and the second writeOut must
  // leave it unchanged.
  auto size = readFile(path)->size();
  exporter->writeAudioInThread(numbered(6), 0.01);
  exporter->waitForWrites();
  exporter->writeOut();
  EXPECT_EQ(readFile(path)->size(), size) << "nothing reaches a finished file";

  auto silent = make("silent.flv", 0);
  silent->writeAudioInThread(numbered(7), 0);
  silent->waitForWrites();
  silent->writeOut();
  // Here path names silent.flv, because make reassigned it.
  EXPECT_TRUE(decodeSound(path).empty()) << "a file without a sound stream takes no sound";
}

TEST_F(ExporterTest, AFileThatCannotBeMadeAnswersNo) {
  auto exporter = Exporter::create(nullptr, {320, 200}, {320, 200}, 1, 44100, 16);
  EXPECT_FALSE(exporter->initialiseStreams(folder + "/no/such/folder.flv"));
  // Only this second attempt, with an unknown extension, logs the format error; the missing folder
  // does not log it.
  EXPECT_FALSE(exporter->initialiseStreams(folder + "/movie.nothing"));
  EXPECT_EQ(log.countExact('E', "Unable to determine format"), 1);
  // The later calls are still made on the exporter that never opened, and the test expects them to
  // return normally.
  exporter->writeAudioInThread(numbered(1), 0);
  exporter->waitForWrites();
  exporter->writeOut();
}

// The file's first picture: red, green, blue bytes, top row first, decoded by the ffmpeg program.
std::vector<std::uint8_t> decodeFirstPicture(const std::string& path) {
  auto raw = test::runProgram(
      {"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  return raw ? std::vector<std::uint8_t>(raw->begin(), raw->end()) : std::vector<std::uint8_t>{};
}

class ExporterPictureTest : public ::testing::TestWithParam<test::ScreenSource> {
 protected:
  void SetUp() override { folder = test::makeTempFolder(); }
  void TearDown() override { removeTree(folder); }
  std::string folder;
};

TEST_P(ExporterPictureTest, RecordedPicturesShowTheScreensColours) {
  using test::KnownScreen;
  KnownScreen screen(GetParam());
  // A source that cannot be used here, such as a missing Xvfb, skips the test instead of failing
  // it.
  if (!screen.skipReason().empty()) GTEST_SKIP() << screen.skipReason();
  test::LionScope lion(true);
  std::shared_ptr<OpenGLPixelFormat> format;
  std::shared_ptr<OpenGLContext> context;
  ASSERT_TRUE(createGLContext(*screen.platform().openGL, format, context));
  constexpr int kWidth = KnownScreen::kWidth;
  constexpr int kHeight = KnownScreen::kHeight;
  const auto& w = KnownScreen::kWindow;
  struct Spot {
    int x;
    int y;
    test::Rgba colour;
  };
  std::vector<Spot> spots = {{w.x + 100, w.y + 30, KnownScreen::kRed},
                             {w.x + 100, w.y + 90, KnownScreen::kBlue},
                             {w.x + 10, w.y + 5, KnownScreen::kGreenColour}};
  if (auto* synthetic = screen.synthetic()) {
    // Half-transparent pixels are recorded as drawn into a context: colours scaled by alpha.
    synthetic->fill({600, 400, 100, 100}, {200, 100, 40, 128});
    // Scaling by alpha 128/255: 200 becomes about 100, 100 about 50, and 40 about 20.
    spots.push_back({650, 450, {100, 50, 20, 255}});
  }

  auto frame = Frame::create(screen.platform(), context, kWidth, kHeight, nullptr);
  ASSERT_TRUE(frame);
  // Zero channels means the file has only the video stream.
  auto exporter = Exporter::create(nullptr, {kWidth, kHeight}, {kWidth, kHeight}, 0, 44100, 16);
  std::string path = folder + "/picture.flv";
  ASSERT_TRUE(exporter->initialiseStreams(path));
  ASSERT_TRUE(frame->beginScreenGrab());
  exporter->writeVideoFrameInThread(frame);
  exporter->waitForWrites();
  exporter->writeOut();

  auto rgb = decodeFirstPicture(path);
  // rgb24 uses three bytes per pixel, so a full frame is width times height times 3 bytes.
  ASSERT_EQ(rgb.size(), std::size_t{kWidth} * kHeight * 3);
  for (const Spot& spot : spots) {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(spot.y) * kWidth + spot.x) * 3];
    test::Rgba seen{p[0], p[1], p[2], 255};
    // Allowance for YUV 4:2:0 and the codec's loss.
    EXPECT_TRUE(test::near(seen, spot.colour, 24))
        << spot.x << "," << spot.y << ": " << int(seen[0]) << " " << int(seen[1]) << " " << int(seen[2]);
  }
}

TEST_F(ExporterTest, AnEncoderGivenUpWithVideoInItsFileFinishesTheFile) {
  test::KnownScreen screen(test::ScreenSource::Synthetic);
  test::LionScope lion(true);
  std::shared_ptr<OpenGLPixelFormat> format;
  std::shared_ptr<OpenGLContext> context;
  ASSERT_TRUE(createGLContext(*screen.platform().openGL, format, context));
  auto frame = Frame::create(screen.platform(), context, 320, 200, nullptr);
  ASSERT_TRUE(frame);
  // QuickTime: a file whose index was never written cannot be read at all.
  auto exporter = make("unfinished.mov");
  ASSERT_TRUE(frame->beginScreenGrab());
  exporter->writeVideoFrameInThread(frame);
  exporter->waitForWrites();
  // This confirms a video frame reached the file before the exporter is destroyed, so the test
  // covers finishing a file that holds video.
  ASSERT_TRUE(exporter->writtenFrame());
  exporter.reset();  // the tear-down, cleanUp, writes the file out
  auto probe = test::probeMovie(path);
  ASSERT_TRUE(probe) << "the file was finished";
  // The finished file must hold exactly the one frame that was written.
  EXPECT_EQ(probe->times("video").size(), 1u);
}

// Each instance is named after its screen source, for example the synthetic one and the Xvfb one.
INSTANTIATE_TEST_SUITE_P(Sources, ExporterPictureTest,
                         ::testing::Values(test::ScreenSource::Synthetic, test::ScreenSource::Xvfb),
                         [](const auto& info) { return std::string(test::sourceName(info.param)); });

}  // namespace
}  // namespace mirovale
