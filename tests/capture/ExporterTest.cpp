/*
 * Tests the exporter's sound path: buffers handed to writeAudioInThread are written off the
 * calling thread, at most kMaxAudioWritesInFlight at a time, and must reach the file in order.
 * Each test makes an exporter for a file in a temporary folder, hands over writes, waits for them,
 * then calls writeOut to finish the file. The sound is read back by decoding the file with the
 * ffmpeg program. Writes after finishing, a file without a sound stream and a file that cannot be
 * made are checked too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "helper/capture/AudioSample.h"
#include "helper/capture/Exporter.h"
#include "platform/Files.h"
#include "support/LogCapture.h"
#include "support/MovieProbe.h"
#include "support/Programs.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// At 44100 frames a second, 441 frames last 10 ms, matching the 0.01-second step between buffers.
constexpr std::size_t kFrames = 441;  // 10 ms of sound

// A buffer whose every frame holds its number, so the order of buffers can be read back.
std::shared_ptr<AudioSample> numbered(int number) {
  // Two bytes per frame for 16-bit mono, low byte first; number 300 gives 0x2C then 0x01.
  std::vector<std::uint8_t> payload(kFrames * 2);
  for (std::size_t i = 0; i < kFrames; ++i) {
    payload[2 * i] = static_cast<std::uint8_t>(number & 0xff);
    payload[2 * i + 1] = static_cast<std::uint8_t>(number >> 8);
  }
  return std::make_shared<AudioSample>(number * 0.01, std::move(payload), 0);
}

// The file's sound as 16-bit values, decoded by the ffmpeg program.
std::vector<std::int16_t> decodeSound(const std::string& path) {
  // ffmpeg writes raw little-endian 16-bit sound to standard output; dividing by 2 drops an odd
  // trailing byte, and no output gives an empty result.
  auto raw = test::runProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
  std::vector<std::int16_t> values(raw ? raw->size() / 2 : 0);
  if (raw) std::memcpy(values.data(), raw->data(), values.size() * 2);
  return values;
}

class ExporterTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::makeTempFolder(); }
  void TearDown() override { removeTree(folder); }
  std::shared_ptr<Exporter> make(const std::string& name, std::uint32_t channels = 1) {
    // The arguments are two 320 by 200 sizes, the channel count, 44100 Hz and 16 bits.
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
  // The first value of each buffer equals its number, so a swapped or lost buffer shows at its
  // index.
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
  exporter->waitForWrites();
  EXPECT_TRUE(exporter->canWriteAudio());
}

TEST_F(ExporterTest, WritesAfterWriteOutAndWithoutSoundAreDropped) {
  auto exporter = make("finished.flv");
  exporter->writeAudioInThread(numbered(5), 0);
  exporter->waitForWrites();
  exporter->writeOut();
  EXPECT_FALSE(exporter->isOpen());
  // The size after the first writeOut is kept, to show that a later write adds nothing.
  auto size = readFile(path)->size();
  exporter->writeAudioInThread(numbered(6), 0.01);
  exporter->waitForWrites();
  exporter->writeOut();
  EXPECT_EQ(readFile(path)->size(), size) << "nothing reaches a finished file";

  auto silent = make("silent.flv", 0);
  silent->writeAudioInThread(numbered(7), 0);
  silent->waitForWrites();
  silent->writeOut();
  // `path` now names silent.flv, because make set it again.
  EXPECT_TRUE(decodeSound(path).empty()) << "a file without a sound stream takes no sound";
}

TEST_F(ExporterTest, AFileThatCannotBeMadeAnswersNo) {
  auto exporter = Exporter::create(nullptr, {320, 200}, {320, 200}, 1, 44100, 16);
  EXPECT_FALSE(exporter->initialiseStreams(folder + "/no/such/folder.flv"));
  // The second call fails on an extension that names no format, which is logged once.
  EXPECT_FALSE(exporter->initialiseStreams(folder + "/movie.nothing"));
  EXPECT_EQ(log.countExact('E', "Unable to determine format"), 1);
  // Writes on an exporter that never opened a file still return.
  exporter->writeAudioInThread(numbered(1), 0);
  exporter->waitForWrites();
  exporter->writeOut();
}

}  // namespace
}  // namespace mirovale
