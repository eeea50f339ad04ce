#pragma once
// Sound input from the PulseAudio server's default source: the record stream is opened at start
// and closed at stop, so the source is in use only while recording, and a server that is slow,
// stopped or not yet running when the program starts is reached at the first start after it
// answers. The stream's own loop thread, "rec:audio", cuts what the server hands over into device
// buffers for the callback. Every wait on the server is bounded, so a server that stops answering
// never holds the program. The stream's source moving or going away is told at W with its name.

#include <memory>
#include <string>

#include "platform/AudioInput.h"

namespace mirovale {

class PulseAudioInput : public AudioInput {
 public:
  // Nothing, with the reason, where PulseAudio is not the sound system: no server is named
  // (PULSE_SERVER), none has its socket in place and none is installed to be started. The server
  // itself is not asked: it may be slow, or come up later.
  static std::unique_ptr<PulseAudioInput> create(std::string* reason);
  std::unique_ptr<AudioInputDevice> openDefaultInput(const AudioFormat& format, AudioInputError* error) override;

 private:
  PulseAudioInput() = default;
};

}  // namespace mirovale
