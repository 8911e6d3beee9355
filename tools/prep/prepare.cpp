/*
 * Prepares a take in two passes, because the plan for the second rests on a measurement of the
 * whole take. Analyser sees every block first, planFor turns its result into a Plan, and Preparer
 * then goes through the same frames again. prepareFile streams blocks from a file to the sink,
 * while prepare reads channels in memory and returns all the samples at once.
 */
#include "prep/prepare.h"

#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

constexpr std::size_t kBlockFrames = 1 << 14;

}  // namespace

Report prepareFile(const std::string& path, const Settings& settings, const SampleSink& sink,
                   Progress& progress) {
  RecordingReader reader(path);
  progress.setLength(reader.seconds());
  // At least 1, so that a reader reporting no frames cannot make the progress fraction divide by
  // zero.
  const double frames = std::max<double>(1, double(reader.frames()));
  std::vector<float> block;

  progress.stage("measuring");
  Analyser analyser(reader.rate(), reader.channels(), settings.bitRate);
  std::size_t read = 0;
  while (const std::size_t got = reader.read(block, kBlockFrames)) {
    analyser.push(block.data(), got);
    read += got;
    progress.update(double(read) / frames);
  }
  if (read == 0) throw PrepError(path + ": holds no samples");
  const Measurement measured = analyser.result();
  const Plan plan = planFor(settings, measured);

  progress.stage("preparing");
  // The first pass left the reader at its end; without this the second would find nothing to read.
  reader.rewind();
  Preparer preparer(settings, plan);
  std::vector<std::uint8_t> out;
  read = 0;
  while (const std::size_t got = reader.read(block, kBlockFrames)) {
    // push appends, so samples left here would reach the sink twice.
    out.clear();
    preparer.push(block.data(), got, out);
    if (sink && !out.empty()) sink(out.data(), out.size());
    read += got;
    progress.update(double(read) / frames);
  }
  out.clear();
  // Must follow the last push and precede findings, as it can still add samples.
  preparer.finish(out);
  if (sink && !out.empty()) sink(out.data(), out.size());
  progress.finish();
  return makeReport(path, reader.format(), settings, measured, plan, preparer.findings());
}

std::vector<std::uint8_t> prepare(const Recording& rec, const Settings& settings, Report& report,
                                  Progress& progress) {
  const std::size_t channels = rec.channels.size();
  if (channels == 0 || rec.frames() == 0) throw PrepError("the recording holds no samples");
  std::vector<float> block;
  // Lays the samples out frame by frame: with 2 channels, frame 3 of channel 1 goes to index 7.
  auto interleave = [&](std::size_t from, std::size_t count) {
    block.resize(count * channels);
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t c = 0; c < channels; ++c)
        block[f * channels + c] = rec.channels[c][from + f];
    }
  };
  progress.setLength(rec.seconds());
  Analyser analyser(rec.rate, channels, settings.bitRate);
  for (std::size_t f = 0; f < rec.frames(); f += kBlockFrames) {
    // The last block may be short: 40000 frames come as 16384, 16384 and 7232.
    const std::size_t count = std::min(kBlockFrames, rec.frames() - f);
    interleave(f, count);
    analyser.push(block.data(), count);
  }
  const Measurement measured = analyser.result();
  const Plan plan = planFor(settings, measured);
  Preparer preparer(settings, plan);
  std::vector<std::uint8_t> out;
  for (std::size_t f = 0; f < rec.frames(); f += kBlockFrames) {
    const std::size_t count = std::min(kBlockFrames, rec.frames() - f);
    interleave(f, count);
    preparer.push(block.data(), count, out);
  }
  preparer.finish(out);
  report = makeReport("", rec.format, settings, measured, plan, preparer.findings());
  return out;
}

}  // namespace ddv::prep
