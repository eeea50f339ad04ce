#pragma once
// The one thread that owns a recording's movie writer ("rec:mux"). Pictures and sound are handed
// over on one queue; the thread encodes each picture as it comes and places each sound buffer on
// the recording's time line (AudioTimeline), and holds both, a queue per stream, writing a packet
// only once every stream has reached the packet's time. So every packet goes into the file in time
// order, however late or bursty either medium comes, and the order between sound and picture is
// this class's, never the library's.
//
// Bounds: the sound stays behind the pictures for at most kMaxSoundWaitSeconds of recording time,
// the pictures behind the sound for at most kMaxPictureWaitSeconds, and the packets held meanwhile
// take at most kMaxHeldBytes. Past that, missing sound becomes silence and the sound that comes
// afterwards for that time is dropped (one W line); sound held for pictures that do not come is
// written, and a picture that then comes for a time already written past is dropped and counted
// (one W line). Each stretch of silence written in place of sound is told with its length when
// the sound comes back or the file ends (W from kDropOutSeconds on, D below).
//
// Threads: open and finish on the owner's thread; addPicture and addSound from any thread, each
// medium in its own order (pictures in time order, sound in capture order); the rest any thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "helper/capture/AudioTimeline.h"
#include "helper/capture/MovieWriter.h"
#include "helper/capture/VideoScaler.h"

namespace mirovale {

class AudioSample;

class MovieMuxer {
 public:
  // Recording time the sound may lag the pictures before they wait for it no longer. Longer
  // covers sources that hand over their sound in bigger bursts (a loaded machine, a Bluetooth or
  // USB microphone, a source of 2 s blocks) at the cost of memory for held pictures (under 1 MB a
  // second at the recorder's bit rate); shorter turns more late sound into silence.
  static constexpr double kMaxSoundWaitSeconds = 3.0;
  // Recording time the pictures may lag the sound before it waits for them no longer. Pictures
  // lag while grabs are held up, and while encoding catches up on a loaded machine; held sound
  // costs little (88 KB a second), so the wait is long: shorter drops the pictures of a machine
  // that catches up slowly, longer holds sound longer for grabs that never end.
  static constexpr double kMaxPictureWaitSeconds = 20.0;
  // Bytes of held packets (encoded pictures, sound) beyond which the oldest are written as if
  // their wait had run out; bounds memory when pictures are far bigger than usual.
  static constexpr std::size_t kMaxHeldBytes = std::size_t{32} << 20;
  // Pictures handed over and not yet encoded; a hand-over beyond it waits. Each is a recorded
  // picture (about 600 KB at 840x472): more lets bursts of pictures through without waiting,
  // fewer holds the write threads, and so the frame pool, back sooner when encoding falls behind.
  static constexpr std::size_t kMaxWaitingPictures = 8;
  // Silence goes into the file in pieces of at most this many frames, as finely interleaved with
  // the pictures as sound is.
  static constexpr std::size_t kSilencePieceFrames = 2048;
  // Silence in place of sound from this long on is a drop-out a listener hears: told at W.
  // Shorter stretches (the time line's corrections of a few milliseconds) are told at D; lower
  // warns of corrections nobody hears, higher hides short drop-outs.
  static constexpr double kDropOutSeconds = 0.1;

  MovieMuxer() = default;
  // Finishes a file still open, where it has got to.
  ~MovieMuxer();
  MovieMuxer(const MovieMuxer&) = delete;
  MovieMuxer& operator=(const MovieMuxer&) = delete;

  // Creates the file and its header and starts the thread; logs the failed step.
  bool open(const std::string& path, const MovieWriter::Settings& settings);
  // A recorded picture shown from `time` seconds of the recording on. Waits while
  // kMaxWaitingPictures wait for the thread. False, dropping it, when the file is not open.
  bool addPicture(VideoPicture picture, double time);
  // A sound buffer whose first frame was captured at `time` seconds of the recording.
  void addSound(std::shared_ptr<const AudioSample> sample, double time);
  // Writes everything handed over, ends the sound at `endTime` seconds, or where the last picture
  // ends when that is sooner (cut there, or filled up with silence), writes the trailer and
  // closes the file. The thread has ended when it returns. False when any write of the file
  // failed.
  bool finish(std::optional<double> endTime);

  bool isOpen() const;
  bool hasAudio() const { return hasAudio_; }
  // Why a write of the file failed; nothing while every write succeeded.
  std::optional<std::string> failure() const;
  // Pictures handed over that are not in the file: not encoded, or come after their time.
  std::uint64_t droppedPictures() const;
  // Pictures encoded for the file, and the seconds of silence written in place of sound.
  std::uint64_t picturesWritten() const;
  double silenceSeconds() const;

 private:
  struct Input {
    std::optional<VideoPicture> picture;
    std::shared_ptr<const AudioSample> sound;
    double time = 0;
  };
  struct HeldVideoPacket {
    VideoPacket packet;
    double time;
    std::size_t bytes;
  };
  // Frames of a sample from `firstFrame` on, or silence when there is no sample.
  struct HeldSound {
    std::int64_t position;
    std::size_t frames;
    std::shared_ptr<const AudioSample> sample;
    std::size_t firstFrame;
  };

  void run();
  // The thread's own from here on.
  void take(Input input);
  void encodePicture(VideoPicture picture, double time);
  void placeSound(std::shared_ptr<const AudioSample> sample, double time);
  void holdSilence(std::int64_t position, std::size_t frames);
  // Holds a piece of sound that follows on from those held; one too short to start at a time of
  // its own in the file is joined to the next.
  void holdSound(HeldSound piece);
  void keepWithinBounds();
  // Writes held packets in time order: all of them, or those every stream has reached.
  void writeHeld(bool all);
  void writeSound(const HeldSound& sound);
  // Tells the stretch of silence written up to now, if any.
  void endSilence();
  void endSound(double endTime);
  double soundReached() const;
  double picturesReached() const;
  double seconds(std::int64_t frames) const { return static_cast<double>(frames) / settings_.sampleRate; }
  void publish();

  MovieWriter::Settings settings_;
  bool hasAudio_ = false;  // set by open, before the thread

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_.
  std::deque<Input> inputs_;
  std::size_t waitingPictures_ = 0;
  bool accepting_ = false;
  bool finishing_ = false;
  std::optional<double> endTime_;
  std::optional<std::string> failure_;
  std::uint64_t dropped_ = 0;
  std::uint64_t written_ = 0;
  std::int64_t silence_ = 0;  // frames

  // The thread's while it runs, the owner's before and after.
  MovieWriter writer_;
  std::unique_ptr<AudioTimeline> timeline_;
  std::deque<HeldVideoPacket> pictures_;
  std::deque<HeldSound> sounds_;
  std::size_t soundTickFrames_ = 1;  // set by open, before the thread
  std::size_t heldBytes_ = 0;
  static constexpr double kNever = -std::numeric_limits<double>::infinity();
  double newestPicture_ = kNever;       // time of the newest picture encoded
  double picturesGivenUpTo_ = kNever;   // sound may be written up to here without pictures
  double writtenUpTo_ = kNever;         // time of the last packet written
  std::uint64_t droppedHere_ = 0;
  std::uint64_t writtenHere_ = 0;
  std::int64_t silencedUpTo_ = 0;  // frames: the end of the last silence put in for sound too late
  std::int64_t silenceHere_ = 0;   // frames of silence written
  // The stretch of silence being written, in frames: from, to.
  std::optional<std::pair<std::int64_t, std::int64_t>> silenceRun_;
  bool toldLateSound_ = false;
  bool toldLatePicture_ = false;
  std::thread thread_;
};

}  // namespace mirovale
