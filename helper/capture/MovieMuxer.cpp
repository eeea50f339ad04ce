/*
 * Producers on any thread call addPicture and addSound, which push Inputs onto inputs_ under
 * mutex_, and the one thread started by open takes them off in batches. That thread encodes each
 * picture into held video packets and places each sound buffer on timeline_ as held sound or
 * silence. After each batch it advances the wait bounds with keepWithinBounds, writes whatever
 * both streams have reached with writeHeld, and copies its counters into the locked fields with
 * publish. finish hands the thread an end time, waits for it to drain everything and end the file,
 * and the destructor calls it if the thread still runs.
 */
#include "helper/capture/MovieMuxer.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "helper/capture/AudioSample.h"
#include "platform/Log.h"
#include "platform/Thread.h"

namespace mirovale {

MovieMuxer::~MovieMuxer() {
  // With no end time the sound ends where the last picture ends, or where the sound got to when no
  // picture was encoded.
  if (thread_.joinable()) finish(std::nullopt);
}

bool MovieMuxer::open(const std::string& path, const MovieWriter::Settings& settings) {
  settings_ = settings;
  // seconds() and the time line divide by the rate, so zero becomes one.
  if (settings_.sampleRate == 0) settings_.sampleRate = 1;
  if (!writer_.open(path, settings_)) return false;
  hasAudio_ = writer_.hasAudio();
  soundTickFrames_ = writer_.soundTickFrames();
  timeline_ = std::make_unique<AudioTimeline>(settings_.sampleRate);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reset before the thread starts, so it does not see a previous recording's finish and stop at
    // once.
    accepting_ = true;
    finishing_ = false;
  }
  try {
    // The thread uses this object until joined, which finish and the destructor do.
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    LOG_E("Unable to start the movie writer's thread");
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    // Closes the file whose header open already wrote.
    writer_.finish();
    return false;
  }
  return true;
}

bool MovieMuxer::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepting_;
}

std::optional<std::string> MovieMuxer::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

std::uint64_t MovieMuxer::droppedPictures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

std::uint64_t MovieMuxer::picturesWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

double MovieMuxer::silenceSeconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seconds(silence_);
}

bool MovieMuxer::addPicture(VideoPicture picture, double time) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Back-pressure: the caller waits until run has taken enough pictures off, or until finish wakes
  // it and it returns false.
  changed_.wait(lock, [&] { return waitingPictures_ < kMaxWaitingPictures || !accepting_; });
  if (!accepting_) return false;
  Input input;
  input.picture.emplace(std::move(picture));
  input.time = time;
  inputs_.push_back(std::move(input));
  ++waitingPictures_;
  changed_.notify_all();
  return true;
}

void MovieMuxer::addSound(std::shared_ptr<const AudioSample> sample, double time) {
  // hasAudio_ is read without the lock because open sets it before any thread runs; sound is never
  // held back by count.
  if (!sample || !hasAudio_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accepting_) return;
  Input input;
  input.sound = std::move(sample);
  input.time = time;
  inputs_.push_back(std::move(input));
  changed_.notify_all();
}

bool MovieMuxer::finish(std::optional<double> endTime) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    finishing_ = true;
    endTime_ = endTime;
    changed_.notify_all();
  }
  // False when no thread was started, or finish already joined it.
  if (!thread_.joinable()) return false;
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return !failure_;
}

void MovieMuxer::run() {
  setCurrentThreadName("rec:mux");
  for (;;) {
    std::deque<Input> batch;
    bool finishing = false;
    std::optional<double> endTime;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !inputs_.empty() || finishing_; });
      // Taking the whole queue lets producers add while this batch is encoded without the lock.
      batch.swap(inputs_);
      finishing = finishing_;
      endTime = endTime_;
    }
    std::size_t pictures = 0;
    for (auto& input : batch) {
      if (input.picture) ++pictures;
      take(std::move(input));
    }
    batch.clear();
    if (pictures > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only pictures count against kMaxWaitingPictures; sound inputs are not subtracted.
      waitingPictures_ -= pictures;
      changed_.notify_all();
    }
    if (finishing) {
      // Nothing more comes: everything held goes into the file, in time order, and the sound ends
      // with the last picture (whose ticks at the end may have had none).
      double picturesEnd = newestPicture_ + 1.0 / std::max(settings_.frameRate, 1);
      // At 30 pictures a second with the newest at 10.0 s, picturesEnd is 10.033 s. An end time of
      // 12 s is then cut to 10.033 s. With no picture, picturesEnd is minus infinity and the end
      // stays as given.
      double end = endTime.value_or(std::max(picturesEnd, soundReached()));
      if (std::isfinite(picturesEnd)) end = std::min(end, picturesEnd);
      endSound(end);
      writeHeld(true);
      // Logs the last stretch of silence, which no sound came after to end.
      endSilence();
      writer_.finish();
      // Published after finish so a failed trailer shows in failure().
      publish();
      return;
    }
    // The bounds move first so writeHeld can write what the expired waits released.
    keepWithinBounds();
    writeHeld(false);
    publish();
  }
}

void MovieMuxer::publish() {
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = writer_.failure();
  dropped_ = droppedHere_;
  written_ = writtenHere_;
  silence_ = silenceHere_;
}

void MovieMuxer::take(Input input) {
  if (input.picture) {
    encodePicture(std::move(*input.picture), input.time);
  } else if (input.sound) {
    placeSound(std::move(input.sound), input.time);
  }
}

void MovieMuxer::encodePicture(VideoPicture picture, double time) {
  // Packets go out in time order, so a picture older than the last packet written has no place
  // left.
  if (time < writtenUpTo_) {
    // Sound held for it could wait no longer and has been written past its time.
    ++droppedHere_;
    if (!toldLatePicture_) {
      LOG_W("A picture of %.3f s came after the recording was written up to %.3f s: dropped", time, writtenUpTo_);
      toldLatePicture_ = true;
    }
    return;
  }
  std::vector<VideoPacket> packets;
  if (!writer_.encodeVideo(std::move(picture), time, packets)) {
    ++droppedHere_;
    return;
  }
  // Only a successfully encoded picture moves the pictures' reach forward.
  newestPicture_ = std::max(newestPicture_, time);
  ++writtenHere_;
  for (auto& packet : packets) {
    std::size_t bytes = MovieWriter::packetBytes(packet);
    // The codec may return no packet for a picture, or several; each is held at its own decode
    // time.
    double packetTime = writer_.packetTime(packet);
    heldBytes_ += bytes;
    pictures_.push_back(HeldVideoPacket{std::move(packet), packetTime, bytes});
  }
}

void MovieMuxer::placeSound(std::shared_ptr<const AudioSample> sample, double time) {
  // 16-bit samples: two bytes per channel. In stereo a 4410-byte payload is 1102 frames, and its
  // last 2 bytes are ignored.
  std::size_t frameBytes = 2 * std::max<std::uint32_t>(settings_.audioChannels, 1);
  std::size_t frames = sample->payload().size() / frameBytes;
  if (frames == 0) return;
  // As used here, the first skipFrames frames of the buffer are not kept, and silenceFrames of
  // silence go just before position.
  auto placement = timeline_->place(time, frames);
  if (placement.skipFrames > 0) {
    // Sound whose time went by as silence (the wait for it ran out) is lost: once at W. Sound
    // from before the first tick, and the few milliseconds the time line takes back now and then,
    // are not, unless silence was put in where they fall.
    auto clock = std::llround(time * settings_.sampleRate);
    // The warning needs silence put in for late sound, a capture start before that silence's end,
    // and skipped frames reaching past frame 0.
    bool silenced = silencedUpTo_ > 0 && clock < silencedUpTo_ &&
                    clock + static_cast<std::int64_t>(placement.skipFrames) > 0;
    if (silenced && !toldLateSound_) {
      LOG_W("Sound captured at %.3f s came after silence took its place: %zu frames dropped", time,
            placement.skipFrames);
      toldLateSound_ = true;
    } else {
      LOG_D("Sound captured at %.3f s lies before sound already placed: %zu frames dropped", time,
            placement.skipFrames);
    }
  }
  if (placement.silenceFrames > 0) {
    holdSilence(placement.position - static_cast<std::int64_t>(placement.silenceFrames), placement.silenceFrames);
  }
  if (frames > placement.skipFrames) {
    // firstFrame skips the dropped frames without copying the sample.
    holdSound(HeldSound{placement.position, frames - placement.skipFrames, std::move(sample), placement.skipFrames});
  }
}

void MovieMuxer::holdSilence(std::int64_t position, std::size_t frames) {
  while (frames > 0) {
    // 5000 frames become pieces of 2048, 2048 and 904.
    std::size_t piece = std::min(frames, kSilencePieceFrames);
    holdSound(HeldSound{position, piece, nullptr, 0});
    position += static_cast<std::int64_t>(piece);
    frames -= piece;
  }
}

void MovieMuxer::holdSound(HeldSound piece) {
  std::size_t frameBytes = 2 * std::max<std::uint32_t>(settings_.audioChannels, 1);
  heldBytes_ += piece.frames * frameBytes;
  // A new entry starts when the last is already a tick long or does not end where this piece
  // begins.
  if (sounds_.empty() || sounds_.back().frames >= soundTickFrames_ ||
      sounds_.back().position + static_cast<std::int64_t>(sounds_.back().frames) != piece.position) {
    sounds_.push_back(std::move(piece));
    return;
  }
  // Only the last piece held is ever this short (writeHeld keeps it until it is joined): silence
  // up to where the pictures have got, or the end of a silence cut into pieces.
  HeldSound& last = sounds_.back();
  // Two silences join by count alone, with no bytes.
  if (!last.sample && !piece.sample) {
    last.frames += piece.frames;
    return;
  }
  // The zeros stand for the silent side when only one of the two has a sample.
  std::vector<std::uint8_t> joined((last.frames + piece.frames) * frameBytes, 0);
  if (last.sample) {
    const auto* from = last.sample->payload().data() + last.firstFrame * frameBytes;
    std::copy(from, from + last.frames * frameBytes, joined.begin());
  }
  if (piece.sample) {
    const auto* from = piece.sample->payload().data() + piece.firstFrame * frameBytes;
    std::copy(from, from + piece.frames * frameBytes, joined.begin() + static_cast<std::ptrdiff_t>(last.frames * frameBytes));
  }
  last.frames += piece.frames;
  last.sample = std::make_shared<AudioSample>(std::move(joined), 0.0);
  last.firstFrame = 0;
}

double MovieMuxer::soundReached() const {
  // Without sound, pictures never wait for it.
  return hasAudio_ ? seconds(timeline_->position()) : std::numeric_limits<double>::infinity();
}

double MovieMuxer::picturesReached() const { return std::max(newestPicture_, picturesGivenUpTo_); }

void MovieMuxer::keepWithinBounds() {
  // When too much is held, each target is pulled up to the oldest held packet, so that packet can
  // be written.
  bool overfull = heldBytes_ > kMaxHeldBytes;
  if (hasAudio_ && !pictures_.empty()) {
    // The microphone is late beyond the wait: silence takes the place of its sound.
    double target = newestPicture_ - kMaxSoundWaitSeconds;
    if (overfull) target = std::max(target, pictures_.front().time);
    if (target > soundReached()) {
      std::int64_t from = timeline_->position();
      std::size_t frames = timeline_->fillTo(target);
      if (frames > 0) {
        // placeSound uses this to tell sound dropped for silence from other skipped sound.
        silencedUpTo_ = timeline_->position();
        LOG_D("No sound for the recording from %.3f s on after a wait of %.1f s: silence up to %.3f s", seconds(from),
              kMaxSoundWaitSeconds, seconds(silencedUpTo_));
        holdSilence(from, frames);
      }
    }
  }
  if (!sounds_.empty()) {
    // The pictures are late beyond the wait: the sound goes on without them.
    double target = soundReached() - kMaxPictureWaitSeconds;
    if (overfull) target = std::max(target, seconds(sounds_.front().position));
    // The bound only moves forward: with the sound at 25 s, sound up to 5 s may be written without
    // pictures.
    picturesGivenUpTo_ = std::max(picturesGivenUpTo_, target);
  }
}

void MovieMuxer::writeHeld(bool all) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  for (;;) {
    double pictureTime = pictures_.empty() ? kNone : pictures_.front().time;
    double soundTime = sounds_.empty() ? kNone : seconds(sounds_.front().position);
    if (pictureTime == kNone && soundTime == kNone) return;
    // The earlier front goes first; on a tie the picture goes first.
    if (pictureTime <= soundTime) {
      // No sound still to come starts before the picture.
      if (!all && pictureTime > soundReached()) return;
      HeldVideoPacket held = std::move(pictures_.front());
      pictures_.pop_front();
      heldBytes_ -= held.bytes;
      // Moves forward only, for encodePicture's lateness check.
      writtenUpTo_ = std::max(writtenUpTo_, held.time);
      writer_.writeVideoPacket(std::move(held.packet));
    } else {
      // No picture still to come is shown before the sound; a piece too short for a time of its
      // own waits to be joined to the sound (or silence) after it.
      if (!all && soundTime > picturesReached()) return;
      if (!all && sounds_.size() == 1 && sounds_.front().frames < soundTickFrames_) return;
      HeldSound held = std::move(sounds_.front());
      sounds_.pop_front();
      writtenUpTo_ = std::max(writtenUpTo_, soundTime);
      writeSound(held);
    }
  }
}

void MovieMuxer::writeSound(const HeldSound& sound) {
  std::size_t frameBytes = 2 * std::max<std::uint32_t>(settings_.audioChannels, 1);
  // Sound's held bytes are taken off here, pictures' bytes in writeHeld.
  heldBytes_ -= sound.frames * frameBytes;
  // No sample means silence: the writer is given a null pointer and writes zeros.
  const std::uint8_t* pcm = sound.sample ? sound.sample->payload().data() + sound.firstFrame * frameBytes : nullptr;
  auto end = sound.position + static_cast<std::int64_t>(sound.frames);
  if (pcm) {
    endSilence();
  } else {
    silenceHere_ += static_cast<std::int64_t>(sound.frames);
    // Silence that follows on extends the stretch; any sound, or a gap, ends it and logs it.
    if (silenceRun_ && silenceRun_->second == sound.position) {
      silenceRun_->second = end;
    } else {
      endSilence();
      silenceRun_.emplace(sound.position, end);
    }
  }
  writer_.writeAudio(pcm, sound.frames, sound.position);
}

void MovieMuxer::endSilence() {
  if (!silenceRun_) return;
  double from = seconds(silenceRun_->first), to = seconds(silenceRun_->second);
  silenceRun_.reset();
  if (to - from >= kDropOutSeconds) {
    LOG_W("No sound for the recording from %.3f s to %.3f s (%.2f s): silence in its place", from, to, to - from);
  } else {
    LOG_D("No sound for the recording from %.3f s to %.3f s: silence in its place", from, to);
  }
}

void MovieMuxer::endSound(double endTime) {
  if (!hasAudio_ || !std::isfinite(endTime)) return;
  // At 44100 frames a second an end of 1.5 s is frame 66150.
  auto end = static_cast<std::int64_t>(std::llround(endTime * settings_.sampleRate));
  std::size_t frameBytes = 2 * std::max<std::uint32_t>(settings_.audioChannels, 1);
  // Sound captured after the end is not the recording's.
  while (!sounds_.empty() && sounds_.back().position >= end) {
    heldBytes_ -= sounds_.back().frames * frameBytes;
    sounds_.pop_back();
  }
  if (!sounds_.empty()) {
    HeldSound& last = sounds_.back();
    // A piece at 44000 of 2048 frames with the end at 45000 is over by 1048 and keeps 1000 frames.
    auto over = last.position + static_cast<std::int64_t>(last.frames) - end;
    if (over > 0) {
      last.frames -= static_cast<std::size_t>(over);
      heldBytes_ -= static_cast<std::size_t>(over) * frameBytes;
    }
  }
  // Sound that never came is silence, up to the end.
  std::int64_t from = timeline_->position();
  // Fills silence from where the time line stood up to the end, for time no sound was placed in.
  if (std::size_t frames = timeline_->fillTo(endTime); frames > 0) holdSilence(from, frames);
}

}  // namespace mirovale
