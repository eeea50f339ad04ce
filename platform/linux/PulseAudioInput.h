#pragma once
// Sound input from the PulseAudio server's default source: the record stream is opened at start
// and closed at stop, so the source is in use only while recording. The stream's own loop thread,
// "rec:audio", cuts what the server hands over into device buffers for the callback. Every wait on
// the server is bounded, so a server that stops answering never holds the program.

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
