#include "helper/capture/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

namespace {

// The video codec's clock ticks in milliseconds, as FLV stores times: pictures at any display
// rate keep times of their own.
constexpr AVRational kVideoTimeBase{1, 1000};
constexpr std::int64_t kAudioBitRate = 128000;

std::string avError(int code) {
  // The system's errors (a full disk) in the words the other file operations use.
  if (code < 0 && code > -4096) return describeError(AVUNERROR(code));
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// QuickTime is written as a fragmented movie: its index goes out with every fragment (one per
// key frame), so a file cut off by a full disk, a crash or a power loss plays up to the cut.
AVDictionary* headerOptions(const AVOutputFormat* format) {
  AVDictionary* options = nullptr;
  if (std::strcmp(format->name, "mov") == 0) {
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  }
  return options;
}

// FFmpeg's messages go into the one log, a line at a time, with their levels mapped.
void logFromLibrary(void* object, int level, const char* format, va_list arguments) {
  if (level > av_log_get_level()) return;
  thread_local std::string pending;
  thread_local int printPrefix = 1;
  char piece[1024];
  av_log_format_line2(object, level, format, arguments, piece, sizeof piece, &printPrefix);
  pending += piece;
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (line.empty()) continue;
    if (level <= AV_LOG_ERROR) {
      LOG_E("%s", line.c_str());
    } else if (level <= AV_LOG_WARNING) {
      LOG_W("%s", line.c_str());
    } else if (level <= AV_LOG_INFO) {
      LOG_I("%s", line.c_str());
    } else {
      LOG_D("%s", line.c_str());
    }
  }
}

void routeLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_INFO);
    av_log_set_callback(logFromLibrary);
  });
}

}  // namespace

MovieWriter::MovieWriter() { routeLibraryLog(); }

MovieWriter::~MovieWriter() { close(); }

void MovieWriter::close() {
  if (output_ && output_->pb) avio_closep(&output_->pb);
  avcodec_free_context(&videoCodec_);
  avcodec_free_context(&audioCodec_);
  av_frame_free(&sound_);
  av_packet_free(&packet_);
  scaler_.reset();
  avformat_free_context(output_);
  output_ = nullptr;
  videoStream_ = audioStream_ = nullptr;
  open_ = false;
}

void MovieWriter::fail(const std::string& what, int code) {
  if (failure_) return;
  failure_ = avError(code);
  // Once: every later write would fail the same way, and is not tried.
  LOG_W("%s: %s", what.c_str(), failure_->c_str());
}

bool MovieWriter::open(const std::string& path, const Settings& settings) {
  close();
  failure_.reset();
  settings_ = settings;
  path_ = path;
  const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
  if (!format) {
    LOG_E("Unable to determine format");
    return false;
  }
  output_ = avformat_alloc_context();
  packet_ = av_packet_alloc();
  if (!output_ || !packet_) {
    LOG_E("Unable to create a context for the output");
    return false;
  }
  output_->oformat = format;
  output_->url = av_strdup(path.c_str());
  // What is written reaches the file at once: a program that dies loses little of its recording.
  output_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  int codecId = format->video_codec;
  // QuickTime takes MPEG-4 Part 2: the library's default there needs even sizes and holds
  // pictures back for reordering.
  if (std::strcmp(format->name, "mov") == 0) codecId = AV_CODEC_ID_MPEG4;
  if (codecId == AV_CODEC_ID_NONE) {
    LOG_E("Could not load codec for export");
    return false;
  }
  if (!openVideo(codecId)) return false;
  if (settings.audioChannels > 0 && format->audio_codec != AV_CODEC_ID_NONE) openAudio();
  av_dump_format(output_, 0, path.c_str(), 1);

  int status = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (status < 0) {
    LOG_E("Could not open '%s'", path.c_str());
    return false;
  }
  AVDictionary* options = headerOptions(format);
  status = avformat_write_header(output_, &options);
  av_dict_free(&options);
  if (status < 0) {
    LOG_E("Could not write the header of '%s': %s", path.c_str(), avError(status).c_str());
    avio_closep(&output_->pb);
    return false;
  }
  avio_flush(output_->pb);
  if (output_->pb->error < 0) {
    LOG_E("Could not write the header of '%s': %s", path.c_str(), avError(output_->pb->error).c_str());
    avio_closep(&output_->pb);
    return false;
  }
  wholeUpTo_ = avio_tell(output_->pb);
  open_ = true;
  return true;
}

bool MovieWriter::openVideo(int codecId) {
  videoStream_ = avformat_new_stream(output_, nullptr);
  if (!videoStream_) {
    LOG_E("Unable to create create stream for context");
    return false;
  }
  const AVCodec* encoder = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
  if (!encoder) {
    LOG_E("Unable to locate suitable encoder");
    return false;
  }
  videoCodec_ = avcodec_alloc_context3(encoder);
  if (!videoCodec_) return false;
  AVCodecContext* c = videoCodec_;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->width = settings_.width;
  c->height = settings_.height;
  c->bit_rate = settings_.videoBitRate;
  c->time_base = kVideoTimeBase;
  c->framerate = AVRational{std::max(settings_.frameRate, 1), 1};
  c->gop_size = settings_.gopSize;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, encoder, nullptr) < 0) return false;
  if (avcodec_parameters_from_context(videoStream_->codecpar, c) < 0) return false;
  videoStream_->time_base = c->time_base;
  return true;
}

bool MovieWriter::openAudio() {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  AVCodecContext* c = encoder ? avcodec_alloc_context3(encoder) : nullptr;
  if (c) {
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = static_cast<int>(settings_.sampleRate);
    av_channel_layout_default(&c->ch_layout, static_cast<int>(settings_.audioChannels));
    c->bit_rate = kAudioBitRate;
    c->time_base = AVRational{1, c->sample_rate};
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  sound_ = av_frame_alloc();
  if (!c || !sound_ || avcodec_open2(c, encoder, nullptr) < 0) {
    LOG_E("No audio support");
    avcodec_free_context(&c);
    return false;
  }
  // Without a stream the file simply has no sound.
  audioStream_ = avformat_new_stream(output_, nullptr);
  if (!audioStream_ || avcodec_parameters_from_context(audioStream_->codecpar, c) < 0) {
    avcodec_free_context(&c);
    return false;
  }
  audioStream_->time_base = c->time_base;
  audioCodec_ = c;
  return true;
}

void PacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }

bool MovieWriter::receive(AVCodecContext* codec, AVStream* stream, std::vector<VideoPacket>& packets) {
  for (;;) {
    VideoPacket packet(av_packet_alloc());
    if (!packet) return false;
    int status = avcodec_receive_packet(codec, packet.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
    if (status < 0) return false;
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    packets.push_back(std::move(packet));
  }
}

bool MovieWriter::writePacket(AVPacket* packet) {
  if (failure_) return false;
  if (int status = av_write_frame(output_, packet); status < 0) {
    fail("Failed to write frame", status);
    return false;
  }
  // Every write is flushed: the file is whole up to here.
  wholeUpTo_ = avio_tell(output_->pb);
  return true;
}

bool MovieWriter::drain(AVCodecContext* codec, AVStream* stream) {
  std::vector<VideoPacket> packets;
  bool ok = receive(codec, stream, packets);
  for (auto& packet : packets) ok = writePacket(packet.get()) && ok;
  return ok && !packets.empty();
}

bool MovieWriter::writeVideo(const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, double time,
                             PixelLayout layout) {
  if (!open_ || failure_) return false;
  if (!scaler_) {
    scaler_ = std::make_unique<VideoScaler>(settings_.sourceWidth, settings_.sourceHeight, settings_.width,
                                            settings_.height);
  }
  auto picture = scaler_->scale(pixels, width, height, bytesPerRow, layout);
  return picture && writeVideo(std::move(*picture), time);
}

bool MovieWriter::writeVideo(VideoPicture picture, double time) {
  std::vector<VideoPacket> packets;
  if (!encodeVideo(std::move(picture), time, packets)) return false;
  bool ok = !packets.empty();
  if (!ok) LOG_W("Encoded frame has size 0");
  for (auto& packet : packets) ok = writeVideoPacket(std::move(packet)) && ok;
  return ok;
}

bool MovieWriter::encodeVideo(VideoPicture picture, double time, std::vector<VideoPacket>& packets) {
  AVFrame* frame = picture.frame();
  if (!open_ || failure_ || !frame || frame->width != settings_.width || frame->height != settings_.height) return false;
  // Milliseconds, rounded; a time that does not move forward goes just past the last.
  std::int64_t pts = time > 0 ? std::llround(time * 1000.0) : 0;
  if (pts <= lastVideoPts_) pts = lastVideoPts_ + 1;
  frame->pts = pts;
  lastVideoPts_ = pts;
  LOG_D("pts=%lld", static_cast<long long>(pts));
  // The codec takes its own reference to the picture's memory.
  std::size_t before = packets.size();
  if (avcodec_send_frame(videoCodec_, frame) < 0 || !receive(videoCodec_, videoStream_, packets)) {
    LOG_W("Encoded frame has size 0");
    return false;
  }
  // Each picture lasts a frame of the display's rate, so the last one ends with the recording.
  std::int64_t duration = std::llround(1000.0 / std::max(settings_.frameRate, 1));
  for (std::size_t i = before; i < packets.size(); ++i) {
    if (packets[i]->duration <= 0) packets[i]->duration = duration;
  }
  return true;
}

bool MovieWriter::writeVideoPacket(VideoPacket packet) {
  return open_ && packet && writePacket(packet.get());
}

double MovieWriter::packetTime(const VideoPacket& packet) const {
  if (!packet || !videoStream_) return 0.0;
  std::int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  return static_cast<double>(time) * av_q2d(videoStream_->time_base);
}

std::size_t MovieWriter::packetBytes(const VideoPacket& packet) {
  return packet ? static_cast<std::size_t>(packet->size) + sizeof(AVPacket) : 0;
}

bool MovieWriter::writeAudio(const std::uint8_t* pcm, std::size_t frames, std::int64_t position) {
  if (!open_ || failure_ || !audioCodec_ || frames == 0) return false;
  av_frame_unref(sound_);
  sound_->format = audioCodec_->sample_fmt;
  sound_->sample_rate = audioCodec_->sample_rate;
  sound_->nb_samples = static_cast<int>(frames);
  if (av_channel_layout_copy(&sound_->ch_layout, &audioCodec_->ch_layout) < 0 || av_frame_get_buffer(sound_, 0) < 0) {
    LOG_E("Couldn't allocate data for audio frame");
    return false;
  }
  std::size_t bytes = frames * 2 * settings_.audioChannels;
  if (pcm) {
    std::memcpy(sound_->data[0], pcm, bytes);
  } else {
    std::memset(sound_->data[0], 0, bytes);
  }
  sound_->pts = position;
  bool ok = avcodec_send_frame(audioCodec_, sound_) >= 0 && drain(audioCodec_, audioStream_);
  av_frame_unref(sound_);
  return ok;
}

std::size_t MovieWriter::soundTickFrames() const {
  if (!audioStream_ || audioStream_->time_base.den <= 0) return 1;
  AVRational tick = audioStream_->time_base;
  auto frames = av_rescale_rnd(settings_.sampleRate, tick.num, tick.den, AV_ROUND_UP);
  return static_cast<std::size_t>(std::max<std::int64_t>(frames, 1));
}

bool MovieWriter::finish() {
  if (!open_) return false;
  open_ = false;
  if (!failure_) {
    // Pictures or sound an encoder still holds go into the file before its end.
    if (avcodec_send_frame(videoCodec_, nullptr) >= 0) drain(videoCodec_, videoStream_);
    if (audioCodec_ && avcodec_send_frame(audioCodec_, nullptr) >= 0) drain(audioCodec_, audioStream_);
    if (int status = failure_ ? 0 : av_write_trailer(output_); status < 0) fail("Could not finish '" + path_ + "'", status);
  }
  if (int closed = avio_closep(&output_->pb); closed < 0) fail("Could not finish '" + path_ + "'", closed);
  if (failure_) {
    // A write that failed may have left part of a packet or fragment, which a player reads as a
    // broken file: the file ends where it was last whole.
    if (truncate(path_.c_str(), wholeUpTo_) != 0) LOG_W("Unable to cut %s short: %s", path_.c_str(), describeError(errno).c_str());
  }
  return !failure_;
}

bool MovieWriter::isPlayable(const std::string& path, std::string* reason) {
  routeLibraryLog();
  AVFormatContext* input = nullptr;
  int status = avformat_open_input(&input, path.c_str(), nullptr, nullptr);
  if (status < 0) {
    if (reason) *reason = avError(status);
    return false;
  }
  std::size_t pictures = 0;
  AVPacket* packet = av_packet_alloc();
  // Read as a player reads it, up to the first packet that is not there. (Some containers make
  // their streams known only as their packets come.)
  while (packet && av_read_frame(input, packet) >= 0) {
    bool whole = !(packet->flags & AV_PKT_FLAG_CORRUPT);
    if (whole && input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++pictures;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  if (pictures == 0 && reason) *reason = "no picture can be read";
  return pictures > 0;
}

double MovieWriter::lastVideoTime() const { return lastVideoPts_ < 0 ? -1.0 : static_cast<double>(lastVideoPts_) / 1000.0; }

}  // namespace mirovale
