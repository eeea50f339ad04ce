#pragma once
// Sound input from the PulseAudio server's default source through the simple API: the record
// stream is opened at start and closed at stop, so the source is in use only while recording.
// A reader thread, "rec:audio", reads one device buffer at a time and hands it to the callback.

#include <memory>
#include <string>

#include "platform/AudioInput.h"

namespace mirovale {

class PulseAudioInput : public AudioInput {
 public:
  // Nothing, with the reason, when no server answers.
  static std::unique_ptr<PulseAudioInput> create(std::string* reason);
  std::unique_ptr<AudioInputDevice> openDefaultInput(const AudioFormat& format, AudioInputError* error) override;

 private:
  PulseAudioInput() = default;
};

}  // namespace mirovale
