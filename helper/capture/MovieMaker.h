#pragma once
// The recorder: turns the screen and the microphone into a movie file. Between start and stop a
// display link ticks once per display refresh; each tick starts the grab of one frame, hands one
// grabbed frame and the queued sound to the encoder, all on detached threads of the recording.
//
// Threads: everything on the main thread except displayCallback, which runs on the display
// link's thread ("rec:tick"). The grab thread ("rec:grab") is the FrameGrabber's; the encoder's
// write threads and the sampler's input thread are theirs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "helper/capture/FrameGrabber.h"
#include "platform/DisplayLink.h"
#include "platform/Geometry.h"

namespace mirovale {

class AudioSample;
class AudioSampler;
class Exporter;
class FrameController;
class OpenGLContext;
struct Platform;

class MovieMaker;

// The display link's output callback: runs the recorder's tick when it is given one. Always 0,
// as the display link expects of its callback. Display-link thread.
int displayLinkCallback(MovieMaker* recorder);

class MovieMaker {
 public:
  enum State : std::uint8_t { MovieStateStopped = 1, MovieStateRecording = 3 };
  enum Format : std::uint8_t { MovieFormatMOV = 0, MovieFormatFLV = 1 };

  // Nothing, after an E line, without a context, a display link or a sound input; *reason (when
  // given) says which. The context is not held.
  static std::unique_ptr<MovieMaker> create(Platform& platform, std::int32_t width, std::int32_t height,
                                            std::uint8_t format, std::uint32_t audioChannels, std::uint32_t sampleRate,
                                            std::uint32_t bitsPerChannel, const std::shared_ptr<OpenGLContext>& context,
                                            std::string* reason = nullptr);
  MovieMaker() = delete;
  ~MovieMaker();
  MovieMaker(const MovieMaker&) = delete;
  MovieMaker& operator=(const MovieMaker&) = delete;

  void setFormat(std::uint8_t format) { _format = format; }
  std::uint8_t format() const { return _format; }
  std::uint8_t state() const { return _state.load(); }

  // Only while stopped: a new pool, encoder and file, then the display link and the sampler.
  bool start();
  // Stops ticking and capturing, waits for every grab and write of the recording, writes what
  // they left into the file and finishes it. The refresh the stop falls in gets a picture when no
  // tick gave it one (also when no tick came at all), so the pictures last until the stop. Logs
  // one I line that sums the recording up. The temporary file's path, or nothing when nothing
  // was being recorded.
  std::optional<std::string> stop();

  bool setup();
  bool createDisplayLink();
  void startDisplayLink();
  void stopDisplayLink();
  void destroyDisplayLink();
  // One tick; display-link thread.
  int displayCallback();

  // Why a write of the last recording's file failed; nothing when all succeeded. Main thread,
  // after stop.
  std::optional<std::string> failure() const;
  // Pictures of the last recording in its file. Main thread, after stop.
  std::uint64_t picturesWritten() const;
  // Whether the recording's file plays, up to where its writes stopped.
  static bool plays(const std::string& moviePath, std::string* reason = nullptr);

  // The encoder's picture size for a screen of that size.
  static Size destinationSize(std::int32_t width, std::int32_t height);
  // Removes the folder that held a temporary movie file once the file has gone from it.
  static void removeTemporaryFolder(const std::string& moviePath);

  // A grab begins at most this long after its tick's time, or its tick has no picture: the
  // picture shows the screen that close to its time. More lets pictures show the screen later
  // than their time on a busy machine; less drops the ticks of a machine whose screen read takes
  // most of a refresh (3840x2160), which begins its grabs up to a refresh late.
  static constexpr double kMaxGrabLatenessSeconds = 0.05;
  // The picture of the refresh the stop falls in is read at most this long after the stop, after
  // the last tick's: the grab thread's last read and the writes that give back frames and room
  // come first. More lets it show a later screen than the stop's on a busy machine; less leaves
  // the recording's last refresh without a picture more often.
  static constexpr double kMaxStopPictureLatenessSeconds = 0.25;

  // The platform clock's time of the recording's first tick, where its pictures' and sound's
  // times count from; 0 before it.
  double startTime() const { return _startTime.load(); }
  // Ticks of the current (or last) recording that found it recording.
  std::uint64_t recordingTicks() const { return recordingTicks_.load(); }
  // The display's refreshes from the recording's first tick to its end that had no tick (the
  // display link runs late ones together). Main thread, after stop.
  std::uint64_t refreshesWithoutTick() const;
  // Of those, the ticks whose picture is not in the file: no free frame, a grab that read
  // nothing, or a picture the encoder could not write. Main thread, after stop.
  std::uint64_t droppedPictures() const;
  const std::shared_ptr<FrameController>& frameController() const { return _frameController; }
  // Sound writes handed to the encoder that have not reached the file's writer yet. Any thread.
  std::size_t soundWritesInFlight() const;

 private:
  MovieMaker(Platform& platform, std::int32_t width, std::int32_t height, std::uint8_t format,
             std::uint32_t audioChannels, std::uint32_t sampleRate, std::uint32_t bitsPerChannel);
  // Hands the sample to the encoder at its place on the recording's clock.
  void writeSample(const std::shared_ptr<AudioSample>& sample, double startTime);
  // Counts what became of a tick's grab. Grab thread, or display-link thread.
  void grabbed(const FrameGrabber::Request& request, bool read);
  // Starts the writes of every frame in the filled queue. Main thread, the display link stopped.
  void handOverFilledFrames();
  // Returns when the grab thread has ended, handing the frames it fills to writes meanwhile.
  // Main thread, the display link stopped.
  void finishGrabs();
  // The recording time of this tick: its refresh of the display since the first tick's, over
  // the display's rate. Display-link thread.
  double tickTime();
  // At stop: the tick slot that still needs a picture so that the recording lasts until
  // `stopTime`, if any. Main thread, the display link stopped.
  std::optional<std::int64_t> finalPictureSlot(double stopTime, double rate);
  // Grabs and hands over the picture of that slot, whose read begins by the deadline or not at
  // all. Main thread, no grab running.
  void grabFinalPicture(std::int64_t slot, double rate, double deadline);

  Platform& platform_;
  std::unique_ptr<DisplayLink> _displayLink;
  std::weak_ptr<OpenGLContext> _context;
  std::int32_t _width;
  std::int32_t _height;
  std::shared_ptr<FrameController> _frameController;
  std::shared_ptr<Exporter> _exporter;
  std::atomic<std::uint8_t> _state{MovieStateStopped};
  std::uint8_t _format;
  std::optional<std::string> _outPath;
  // The folder of the current (or last) recording's file, locked while this program runs.
  std::unique_ptr<class RecordingFolder> folder_;
  std::atomic<double> _startTime{0};
  std::unique_ptr<AudioSampler> _audioSampler;
  std::uint32_t _audioChannels;
  std::uint32_t _samples;
  std::uint32_t _bits;
  std::unique_ptr<FrameGrabber> grabber_;
  std::atomic<std::uint64_t> recordingTicks_{0};
  std::atomic<std::uint64_t> droppedTicks_{0};
  // The display-link thread's while recording; read by stop once the link has stopped.
  std::optional<std::uint64_t> firstRefresh_;
  std::int64_t lastSlot_ = -1;
  // The last tick whose grab read a picture; grab thread.
  std::atomic<std::int64_t> lastGrabbedSlot_{-1};
  // When start started the display link, on the platform clock: the recording's start when the
  // stop comes before the first tick. Main thread.
  double displayStartedAt_ = 0;
};

}  // namespace mirovale
