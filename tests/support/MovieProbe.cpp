/*
 * Reads a movie file through the ffmpeg tools so tests can check what was written. probeMovie runs
 * ffprobe three times, for the container format, the streams and the packets, and parses the text
 * output into a MovieProbe. The stream queries then find a stream by codec type and measure its
 * packets. soundPeaks and decodeComplaints each run ffmpeg once, to decode the sound and to check
 * that the whole file decodes.
 */
#include "support/MovieProbe.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/Files.h"
#include "support/Programs.h"

namespace mirovale::test {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  // getline yields no final empty part after a trailing separator, so "a\nb\n" gives two parts.
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// ffprobe prints N/A for times it lacks, and those are counted as 0.
double number(const std::string& text) { return text == "N/A" ? 0.0 : std::strtod(text.c_str(), nullptr); }

}  // namespace

const ProbedStream* MovieProbe::stream(const std::string& type) const {
  for (const auto& s : streams) {
    // Only the first stream of that codec type is used.
    if (s.type == type) return &s;
  }
  return nullptr;
}

std::vector<double> MovieProbe::times(const std::string& type) const {
  std::vector<double> result;
  const ProbedStream* s = stream(type);
  if (!s) return result;
  for (const auto& p : packets) {
    if (p.stream == s->index) result.push_back(p.time);
  }
  return result;
}

double MovieProbe::end(const std::string& type) const {
  const ProbedStream* s = stream(type);
  double last = 0;
  if (!s) return 0;
  for (const auto& p : packets) {
    if (p.stream == s->index) last = std::max(last, p.time + p.duration);
  }
  return last;
}

double MovieProbe::length(const std::string& type) const {
  auto t = times(type);
  // The length is measured from the first packet listed, not the earliest, so 1.5 − 0.5 = 1.0 for
  // the packets above.
  return t.empty() ? 0.0 : end(type) - t.front();
}

std::optional<MovieProbe> probeMovie(const std::string& path) {
  MovieProbe probe;
  auto format = runProgram({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of",
                            "default=noprint_wrappers=1:nokey=1", path});
  // Any failed ffprobe run makes the whole probe empty.
  if (!format) return std::nullopt;
  // Only the first line of the output is kept as the format name, or an empty name when there is
  // no output.
  probe.format = split(*format, '\n').empty() ? "" : split(*format, '\n').front();
  auto streams = runProgram({"ffprobe", "-v", "error", "-show_entries",
                             "stream=index,codec_type,codec_name,sample_rate,channels,width,height", "-of",
                             "default=noprint_wrappers=0", path});
  if (!streams) return std::nullopt;
  ProbedStream current;
  for (const auto& line : split(*streams, '\n')) {
    // Each block resets the stream and is stored at its closing line; the marker lines have no '='
    // and are skipped below.
    if (line == "[STREAM]") current = ProbedStream{};
    if (line == "[/STREAM]") probe.streams.push_back(current);
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "index") current.index = std::atoi(value.c_str());
    if (key == "codec_type") current.type = value;
    if (key == "codec_name") current.codec = value;
    if (key == "sample_rate") current.sampleRate = std::atoi(value.c_str());
    if (key == "channels") current.channels = std::atoi(value.c_str());
    if (key == "width") current.width = std::atoi(value.c_str());
    if (key == "height") current.height = std::atoi(value.c_str());
  }
  auto packets = runProgram({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time",
                             "-of", "csv=p=0", path});
  if (!packets) return std::nullopt;
  for (const auto& line : split(*packets, '\n')) {
    auto fields = split(line, ',');
    // Lines with fewer than three fields, such as the blank end of the output, are skipped.
    if (fields.size() < 3) continue;
    probe.packets.push_back({std::atoi(fields[0].c_str()), number(fields[1]), number(fields[2])});
  }
  return probe;
}

std::vector<int> soundPeaks(const std::string& path, double windowSeconds) {
  std::vector<int> peaks;
  constexpr int kRate = 44100;
  auto raw = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-ar",
                         std::to_string(kRate), "-"});
  if (!raw) return peaks;
  // The window size is given in samples, at least one: 0.1 s gives 4410 samples, or 8820 bytes of
  // mono 16-bit sound.
  auto window = static_cast<std::size_t>(std::max(1.0, windowSeconds * kRate));
  // A last window that is not complete is left out, so one second of sound at 0.1 s gives exactly
  // 10 peaks.
  for (std::size_t at = 0; (at + window) * 2 <= raw->size(); at += window) {
    int peak = 0;
    for (std::size_t i = at; i < at + window; ++i) {
      std::int16_t v;
      // memcpy reads the sample without relying on the buffer's alignment.
      std::memcpy(&v, raw->data() + i * 2, 2);
      // The peak is taken as an int, so −32768 yields 32768 without overflow.
      peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    peaks.push_back(peak);
  }
  return peaks;
}

std::string decodeComplaints(const std::string& path) {
  std::string errors = path + ".complaints";
  // Removing any earlier file first keeps stale complaints from being read.
  unlink(errors.c_str());
  auto ran = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, errors);
  std::string said = readFile(errors).value_or("");
  unlink(errors.c_str());
  // An empty answer means the file decoded cleanly; a failed run that left no text still gets a
  // message.
  if (!ran && said.empty()) said = "ffmpeg could not decode the file";
  return said;
}

}  // namespace mirovale::test
