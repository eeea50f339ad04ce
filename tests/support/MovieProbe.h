#pragma once
// What ffprobe reads in a movie file: its streams and the times of their packets.

#include <optional>
#include <string>
#include <vector>

namespace mirovale::test {

struct ProbedStream {
  int index = -1;
  std::string type;  // "video", "audio"
  std::string codec;
  int sampleRate = 0;
  int channels = 0;
  int width = 0;
  int height = 0;
};

struct ProbedPacket {
  int stream = -1;
  double time = 0;      // presentation time, seconds
  double duration = 0;  // seconds; 0 when the file does not say
};

struct MovieProbe {
  std::string format;  // ffprobe's format name
  std::vector<ProbedStream> streams;
  std::vector<ProbedPacket> packets;

  const ProbedStream* stream(const std::string& type) const;
  // Packet times of the stream of that type, in file order.
  std::vector<double> times(const std::string& type) const;
  // Seconds from the stream's first packet time to the end of its last packet.
  double length(const std::string& type) const;
  // The end of its last packet, in seconds from time 0.
  double end(const std::string& type) const;
};

// Nothing when ffprobe cannot read the file.
std::optional<MovieProbe> probeMovie(const std::string& path);

// The loudest sample of the file's first sound stream in each window of `windowSeconds`, as
// decoded by the ffmpeg program (16-bit values).
std::vector<int> soundPeaks(const std::string& path, double windowSeconds);

// What the ffmpeg program says at level "error" when it decodes the whole file (timestamps out
// of order, broken packets): empty for a sound file.
std::string decodeComplaints(const std::string& path);

}  // namespace mirovale::test
