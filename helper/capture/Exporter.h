#pragma once
// The video encoder of one recording: the movie file's output, fed by one detached thread per
// grabbed frame and per sound sample. A video write first scales its frame's screen picture into
// a recorded picture, outside any lock, so frames scale side by side on several cores. The
// hand-over of every write to the file's one writer thread (MovieMuxer), and finishing the file,
// hold the one process-wide encoderLock; within it the writes of each medium take turns in the
// order of their times: pictures in the order of their ticks, sound in the order the display-link
// thread handed it over, whichever thread gets the lock first. The writer thread orders the two
// media between them.
//
// Threads: initialiseStreams and writeOut on the main thread; takeVideoTurn,
// writeVideoFrameInThread and writeAudioInThread on the display-link thread; skipVideoTurn on a
// grab thread; the write threads ("rec:vwrite", "rec:awrite") are the encoder's own, and the
// writer's thread ("rec:mux") the muxer's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "helper/capture/MovieMuxer.h"
#include "helper/capture/ThreadGroup.h"
#include "helper/capture/VideoScaler.h"
#include "platform/Geometry.h"

namespace mirovale {

class AudioSample;
class Frame;
class OpenGLContext;

class Exporter : public std::enable_shared_from_this<Exporter> {
 public:
  // Sound writes waiting for the encoder at once. Beyond it the recorder leaves samples in the
  // sampler's queue; raising it costs a thread each, lowering it makes sound wait there sooner.
  static constexpr std::size_t kMaxAudioWritesInFlight = 32;

  // Held by every write and by writeOut, of every encoder.
  static std::mutex encoderLock;

  // The context is kept without being held, and not used.
  static std::shared_ptr<Exporter> create(OpenGLContext* context, Size source, Size destination,
                                          std::uint32_t audioChannels, std::uint32_t sampleRate,
                                          std::uint32_t bitsPerChannel);
  Exporter() = delete;
  ~Exporter();
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  // Creates the file, its streams and its header; main thread, before any write.
  bool initialiseStreams(const std::string& path);

  // The turn of a picture whose grab starts at this tick: pictures are written in the order of
  // their turns. A turn taken must be written or skipped. Display-link thread.
  std::uint64_t takeVideoTurn() { return videoTurns_.issued++; }
  // The grab of the picture of that turn read nothing: no write comes for it. Any thread.
  void skipVideoTurn(std::uint64_t turn) { abandonTurn(videoTurns_, turn); }
  // Starts the frame's write on a thread of its own, in the frame's turn (one taken now when it
  // has none); a frame that cannot be handed over goes back to its pool. Display-link thread.
  void writeVideoFrameInThread(std::shared_ptr<Frame> frame);
  // Whether a sound write may start now. Display-link thread.
  bool canWriteAudio() const { return audioWritesInFlight_.load() < kMaxAudioWritesInFlight; }
  // Sound writes started that have not handed their sound over yet. Any thread.
  std::size_t audioWritesInFlight() const { return audioWritesInFlight_.load(); }
  // Starts the sample's write on a thread of its own; `recordingTime` is the seconds of the
  // recording at which its first frame was captured. Display-link thread.
  void writeAudioInThread(std::shared_ptr<AudioSample> sample, double recordingTime);

  // Writes everything handed over, ends the sound at `endTime` seconds of the recording or where
  // the last picture ends, whichever is sooner, writes the trailer and closes the file; later
  // writes are dropped.
  void writeOut(std::optional<double> endTime = std::nullopt);
  // Returns when no write thread of this encoder runs.
  void waitForWrites() { writes_.wait(); }
  // The same, for at most that long: whether none runs.
  bool waitForWrites(double seconds) { return writes_.waitFor(seconds); }
  // Frames a second the video's bit rate is spread over; for streams set up afterwards.
  void setFrameRate(std::uint8_t rate);

  bool isOpen() const;
  bool writtenFrame() const;
  // Why a write of the file failed; nothing while all succeeded. Any thread.
  std::optional<std::string> failure() const;
  // Pictures handed over that did not reach the file. Any thread.
  std::uint64_t droppedPictures() const;
  // Pictures in the file, and the seconds of silence put in place of missing sound. Main thread,
  // after writeOut.
  std::uint64_t picturesWritten() const { return muxer_.picturesWritten(); }
  double silenceSeconds() const { return muxer_.silenceSeconds(); }
  const std::string& path() const { return _path; }
  Size destination() const { return _destination; }

 private:
  // Hands out the order of one medium's writes, and lets each write go in its own turn.
  struct Turns {
    std::atomic<std::uint64_t> issued{0};  // display-link thread
    std::uint64_t served = 0;              // under encoderLock
    std::set<std::uint64_t> abandoned;     // under encoderLock: turns whose thread never ran
  };

  Exporter(OpenGLContext* context, Size source, Size destination, std::uint32_t audioChannels,
           std::uint32_t sampleRate, std::uint32_t bitsPerChannel);
  // The tear-down: a file with video that was never finished gets finished.
  void cleanUp();

  void waitForTurn(std::unique_lock<std::mutex>& lock, Turns& turns, std::uint64_t turn);
  void endTurn(Turns& turns);
  void abandonTurn(Turns& turns, std::uint64_t turn);
  void writeVideoFrame(const std::shared_ptr<Frame>& frame, std::uint64_t turn);
  // The frame's screen picture as a recorded picture; nothing when it has none. Write threads.
  std::optional<VideoPicture> scaledPicture(Frame& frame);
  void writeAudio(std::shared_ptr<AudioSample> sample, double recordingTime, std::uint64_t turn);

  Size _source;
  Size _destination;
  std::string _path;
  std::uint32_t _sampleRate;
  std::uint32_t _bits;
  OpenGLContext* _context;
  std::uint32_t _audioChannels;
  std::uint8_t _rate = 25;
  VideoScaler scaler_;  // any write thread

  MovieMuxer muxer_;
  // Under encoderLock.
  bool open_ = false;
  bool _writtenFrame = false;
  std::atomic<std::uint64_t> lostPictures_{0};  // pictures lost before the hand-over

  Turns videoTurns_;
  Turns audioTurns_;
  std::atomic<std::size_t> audioWritesInFlight_{0};
  ThreadGroup writes_;
};

}  // namespace mirovale
