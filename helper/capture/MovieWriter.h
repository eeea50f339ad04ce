#pragma once
// The FFmpeg output of one movie file: the container guessed from the file name, a video stream
// of YUV 4:2:0 pictures (made from screen pictures by VideoScaler), and a 16-bit PCM sound
// stream. Only this class's source and the scaler's include FFmpeg's headers.
//
// Packets are written in the order they are handed over (av_write_frame): the order between the
// streams is the caller's (MovieMuxer's), never the library's interleaving.
//
// Not thread-safe: one thread at a time, the muxer's thread during a recording.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/capture/VideoScaler.h"
#include "platform/WindowListImage.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace mirovale {

// An encoded video packet, owned.
struct PacketFree {
  void operator()(AVPacket* packet) const;
};
using VideoPacket = std::unique_ptr<AVPacket, PacketFree>;

class MovieWriter {
 public:
  struct Settings {
    int sourceWidth = 0;  // the pictures handed over
    int sourceHeight = 0;
    int width = 0;  // the pictures encoded
    int height = 0;
    // Frames a second the rate control spreads the bit rate over.
    int frameRate = 25;
    std::int64_t videoBitRate = 0x500000;
    int gopSize = 30;
    std::uint32_t audioChannels = 0;  // 0: no sound stream
    std::uint32_t sampleRate = 44100;
  };

  MovieWriter();
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Creates or truncates the file and writes its header; logs the failed step.
  bool open(const std::string& path, const Settings& settings);
  bool isOpen() const { return open_; }
  bool hasAudio() const { return audioCodec_ != nullptr; }

  // A recorded picture (of the settings' width and height), shown from `time` seconds of the
  // recording on. Times that do not move forward are moved just past the previous picture's.
  bool writeVideo(VideoPicture picture, double time);
  // The picture encoded, not yet written: the packets the codec gives for it (none while it holds
  // the picture back) are added to `packets`. False when the picture cannot be encoded.
  bool encodeVideo(VideoPicture picture, double time, std::vector<VideoPacket>& packets);
  // Writes a packet made by encodeVideo.
  bool writeVideoPacket(VideoPacket packet);
  // A video packet's time in seconds of the recording, and its size in bytes.
  double packetTime(const VideoPacket& packet) const;
  static std::size_t packetBytes(const VideoPacket& packet);
  // The same for a screen picture of width x height pixels in `layout`, rows bytesPerRow apart,
  // scaled here first (see VideoScaler).
  bool writeVideo(const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, double time,
                  PixelLayout layout = PixelLayout::RGBA);
  // `frames` frames of interleaved signed 16-bit PCM (silence when `pcm` is null), starting at
  // `position` frames from the start of the recording.
  bool writeAudio(const std::uint8_t* pcm, std::size_t frames, std::int64_t position);
  // The fewest sound frames that span a tick of the file's sound clock (a millisecond in FLV): a
  // sound packet shorter than that may start at the same time there as the one after it.
  std::size_t soundTickFrames() const;
  // Drains both encoders, writes the trailer and closes the file. After a failed write only
  // closes it, cut back to its last whole packet (or QuickTime fragment), so that it plays up to
  // there. False when any write of the file failed.
  bool finish();
  // Why a write of the file failed (the first failure, logged once at W); nothing while every
  // write succeeded. Writes are not tried after a failure.
  const std::optional<std::string>& failure() const { return failure_; }
  // Whether a player can read pictures from the file: a file cut short by a failed write plays
  // up to the cut when its container allows it. *reason says why not.
  static bool isPlayable(const std::string& path, std::string* reason = nullptr);

  // The last video time written, in seconds; negative before the first.
  double lastVideoTime() const;

 private:
  bool openVideo(int codecId);
  bool openAudio();
  // Takes the packets the codec has ready, timed in the stream's time base.
  bool receive(AVCodecContext* codec, AVStream* stream, std::vector<VideoPacket>& packets);
  bool writePacket(AVPacket* packet);
  // Writes every packet the codec has ready.
  bool drain(AVCodecContext* codec, AVStream* stream);
  void close();
  // Records the first failure of a write of the file, with what failed.
  void fail(const std::string& what, int code);

  Settings settings_;
  std::string path_;
  AVFormatContext* output_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVCodecContext* videoCodec_ = nullptr;
  AVCodecContext* audioCodec_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::unique_ptr<VideoScaler> scaler_;  // for screen pictures handed to writeVideo
  std::int64_t lastVideoPts_ = -1;
  bool open_ = false;
  std::optional<std::string> failure_;
  std::int64_t wholeUpTo_ = 0;  // bytes of the file that hold whole packets
};

}  // namespace mirovale
