// Making the bit templates: cut from a clean rendering, or averaged from the windows of
// the real front end.
#include "templates/templates.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include "formats/recording_format.h"
#include "platform/output_file.h"
#include "reading/reading.h"
#include "run/engine_host.h"

namespace ddv::templates {

const Template& member(const TemplateSet& set, int k) {
  switch (k) {
    case 0:
      return set.bit0pos;
    case 1:
      return set.bit0neg;
    case 2:
      return set.bit1pos;
    default:
      return set.bit1neg;
  }
}

Template& member(TemplateSet& set, int k) {
  return const_cast<Template&>(member(static_cast<const TemplateSet&>(set), k));
}

std::vector<std::uint8_t> templateWav(const Template& t) { return synth::wavFile8(t, 44100); }

void writeTemplateSet(const TemplateSet& set, const std::filesystem::path& folder) {
  for (int k = 0; k < 4; ++k) {
    writeOutputFile((folder / fileName(k)).string(), templateWav(member(set, k)));
  }
}

void writeTemplateSets(const TemplateSet& set, const std::vector<std::string>& folders,
                       bool force) {
  std::vector<PlannedOutput> planned;
  for (const std::string& folder : folders) {
    for (int k = 0; k < 4; ++k) {
      planned.push_back(
          {(std::filesystem::path(folder) / fileName(k)).string(), "a WAV file", "a template"});
    }
  }
  checkOutputs({}, planned, force, Dash::Name);
  OutputSet files;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    files.add(planned[i].path).write(templateWav(member(set, static_cast<int>(i % 4))));
  }
  files.commit();
}

synth::TapeData randomTape(int records, std::uint64_t seed) {
  synth::TapeData tape;
  tape.records.resize(static_cast<std::size_t>(records));
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 12345;
  for (auto& record : tape.records) {
    for (auto& byte : record) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return tape;
}

namespace {

constexpr int kTrainingRecords = 40;
constexpr std::uint64_t kTrainingSeed = 2024;

std::atomic<unsigned> scratchCounter{0};

// A folder of its own under the system's temporary folder, removed on destruction.
struct ScratchFolder {
  ScratchFolder() {
    path = std::filesystem::temp_directory_path() /
           ("ddv-templates-" + std::to_string(::getpid()) + "-" + std::to_string(scratchCounter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// The position, in cells of tape, that the playback has reached at time t.
double cellsAtTime(const synth::Channel& ch, double t) {
  double low = -1e6, high = 1e9;
  for (int i = 0; i < 100 && high - low > 1e-9; ++i) {
    const double mid = (low + high) / 2;
    (synth::cellTime(ch, mid) < t ? low : high) = mid;
  }
  return (low + high) / 2;
}

Template rounded(const std::array<double, kTemplateSamples>& sum,
                 const std::array<double, kTemplateSamples>& n, double scale) {
  Template t{};
  for (int k = 0; k < kTemplateSamples; ++k) {
    const double mean = n[k] > 0 ? sum[k] / n[k] : 128.0;
    t[k] = static_cast<std::uint8_t>(
        std::clamp(std::round(128.0 + (mean - 128.0) * scale), 0.0, 255.0));
  }
  return t;
}

// Runs the real front end (and with it the matcher and the bit decisions) over a recording,
// as every reading does, and collects every decided window. Also returns the
// volume factor that the volume report computed.
struct Training {
  std::vector<Window> windows;
  float factor = 0;
};

Training runFrontEnd(const std::vector<std::uint8_t>& samples, const synth::Channel& channel,
                     const std::vector<std::uint8_t>& bits, const TemplateSet& bootstrap) {
  ScratchFolder scratch;
  const std::string path = (scratch.path / "training.wav").string();
  writeOutputFile(path, synth::wavFile8(samples, static_cast<std::uint32_t>(channel.sampleRate)));

  // The bootstrap set is loaded as every run loads its templates, from files.
  writeTemplateSet(bootstrap, scratch.path);

  // Every window the matcher decides a bit from, through the demodulator's bit watcher.
  struct Collector final : BitWatcher {
    const synth::Channel& channel;
    const std::vector<std::uint8_t>& bits;
    Training& out;
    Collector(const synth::Channel& c, const std::vector<std::uint8_t>& b, Training& o)
        : channel(c), bits(b), out(o) {}
    void matched(const MatchedWindow& m) override {
      Window w;
      w.samples.assign(m.samples.begin(), m.samples.end());
      w.compared.assign(m.compared.begin(), m.compared.end());
      w.phase = m.phase;
      w.p0 = m.p0;
      w.p1 = m.p1;
      w.n0 = m.n0;
      w.n1 = m.n1;
      w.decided = m.one ? 1 : 0;
      // The window ends in sample m.end; its middle lies inside the cell it carries.
      const auto length = static_cast<double>(m.length);
      const double middle =
          static_cast<double>(m.end - kFirstSampleByte) - (length - 1) / 2.0 + 0.5;
      const double cell = std::floor(cellsAtTime(channel, middle / channel.sampleRate));
      w.bit = (cell >= 0 && cell < static_cast<double>(bits.size()))
                  ? bits[static_cast<std::size_t>(cell)]
                  : -1;
      out.windows.push_back(std::move(w));
    }
    void volumeMeasured(float factor) override { out.factor = factor; }
  };
  Training out;
  out.factor = 1;  // unless the volume is measured
  Collector collector(channel, bits, out);
  // A reading of the tape file, as the converter reads it, to its last record; a question
  // of the scan ends it sooner (no rule answers them).
  ReadingRequest reading;
  reading.templateFolder = scratch.path;
  reading.recording = path;
  reading.wholeSide = false;
  reading.rules.keepBothBad = false;
  reading.watcher = &collector;
  readRecording(reading);
  for (Window& w : out.windows) w.factor = out.factor;
  return out;
}

struct Rendering {
  std::vector<std::uint8_t> bits;
  std::vector<std::int8_t> levels;
  std::vector<float> wave;
};

Rendering render(const synth::Channel& channel, std::uint64_t seed = kTrainingSeed) {
  Rendering r;
  const synth::TapeImage image = synth::layOut(randomTape(kTrainingRecords, seed));
  r.bits = synth::bitsOf(image.bytes);
  r.levels = synth::halfCellLevels(r.bits);
  r.wave = synth::renderWaveform(r.levels, channel);
  return r;
}

}  // namespace

std::vector<Window> frontEndWindows(const std::vector<std::uint8_t>& samples,
                                    const synth::Channel& channel,
                                    const std::vector<std::uint8_t>& bits,
                                    const TemplateSet& bootstrap) {
  return runFrontEnd(samples, channel, bits, bootstrap).windows;
}

TemplateSet cutAtBoundaries(int offset) {
  synth::Channel ch;
  ch.bitRate = ch.sampleRate / kTemplateSamples;  // cells of exactly 32 samples
  ch.silenceBefore = 0.1;                         // 4410 samples: cells start on a sample
  const Rendering r = render(ch);
  const auto first = static_cast<std::size_t>(std::lround(ch.silenceBefore * ch.sampleRate));

  std::array<std::array<double, kTemplateSamples>, 4> sum{}, n{};
  for (std::size_t cell = 100; cell + 1 < r.bits.size(); ++cell) {
    const bool high = r.levels[2 * cell] > 0;
    const int k = r.bits[cell] ? (high ? 2 : 3) : (high ? 0 : 1);
    for (int j = 0; j < kTemplateSamples; ++j) {
      sum[k][j] +=
          128.0 + r.wave[first + cell * kTemplateSamples + static_cast<std::size_t>(offset + j)];
      n[k][j] += 1;
    }
  }
  // The level: scaled by 1 / the volume factor that the program finds on this rendering,
  // so that after the volume report the templates stand at the rendering's own level.
  TemplateSet unscaled;
  for (int k = 0; k < 4; ++k) member(unscaled, k) = rounded(sum[k], n[k], 1.0);
  const float factor = runFrontEnd(synth::quantise8(r.wave), ch, r.bits, unscaled).factor;
  TemplateSet set;
  for (int k = 0; k < 4; ++k) member(set, k) = rounded(sum[k], n[k], 1.0 / factor);
  return set;
}

TemplateSet frontEndAverages(const TemplateSet& bootstrap, const synth::Channel& channel,
                             int rounds) {
  return frontEndAverages(bootstrap, std::vector<synth::Channel>{channel}, rounds);
}

TemplateSet frontEndAverages(const TemplateSet& bootstrap,
                             const std::vector<synth::Channel>& channels, int rounds) {
  std::vector<Rendering> renderings;
  std::vector<std::vector<std::uint8_t>> samples;
  for (const synth::Channel& ch : channels) {
    renderings.push_back(render(ch));
    samples.push_back(synth::quantise8(renderings.back().wave));
  }
  TemplateSet current = bootstrap;
  for (int round = 0; round < rounds; ++round) {
    // Every window's swing about the centre, divided by its recording's volume factor:
    // what the window looks like to templates that the volume report has rescaled.
    std::array<std::array<double, kTemplateSamples>, 4> sum{}, n{};
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const Training t = runFrontEnd(samples[c], channels[c], renderings[c].bits, current);
      for (const Window& w : t.windows) {
        if (w.bit < 0 || w.phase == 0) continue;
        const int k = w.bit ? (w.phase > 0 ? 2 : 3) : (w.phase > 0 ? 0 : 1);
        for (std::size_t j = 0; j < w.samples.size() && j < kTemplateSamples; ++j) {
          sum[k][j] += (w.samples[j] - 128.0) / t.factor;
          n[k][j] += 1;
        }
      }
    }
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < kTemplateSamples; ++j) sum[k][j] += 128.0 * n[k][j];
      member(current, k) = rounded(sum[k], n[k], 1.0);
    }
  }
  return current;
}

}  // namespace ddv::templates

namespace ddv::templates {

TemplateSet shippedTemplates() { return cutAtBoundaries(2); }

}  // namespace ddv::templates

namespace ddv::templates {
namespace {

// A window as the scorer sees it, brought to the templates' level and turned so that its
// phase is positive: a window of negative phase is mirrored about the centre line.
struct Example {
  std::vector<float> x;
  int bit = 0;
  bool either = false;  // undetermined phase: compared with both phases
};

float distance(const std::vector<float>& x, const std::array<float, kTemplateSamples>& t,
               bool mirrored) {
  float d = 0;
  for (std::size_t k = 0; k < x.size(); ++k)
    d += std::fabs((mirrored ? 256.0f - x[k] : x[k]) - t[k]);
  return d;
}

}  // namespace

TemplateSet trainedTemplates(const TemplateSet& initial,
                             const std::vector<synth::Channel>& channels, int epochs) {
  std::vector<Example> examples;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const Rendering r = render(channels[c], kTrainingSeed + 17 * (c + 1));
    const Training t = runFrontEnd(synth::quantise8(r.wave), channels[c], r.bits, initial);
    for (const Window& w : t.windows) {
      if (w.bit < 0) continue;
      Example e;
      e.bit = w.bit;
      e.either = w.phase == 0;
      for (std::uint8_t v : w.compared) {
        const float level = 128.0f + (static_cast<float>(v) - 128.0f) / w.factor;
        e.x.push_back(w.phase < 0 ? 256.0f - level : level);
      }
      examples.push_back(std::move(e));
    }
  }
  std::array<std::array<float, kTemplateSamples>, 2> t{};  // positive phase, bit 0 and 1
  for (int k = 0; k < kTemplateSamples; ++k) {
    t[0][k] = initial.bit0pos[k];
    t[1][k] = initial.bit1pos[k];
  }
  std::uint64_t order = 88172645463325252ull;
  for (int epoch = 0; epoch < epochs; ++epoch) {
    const float rate = 1.0f * (1.0f - static_cast<float>(epoch) / epochs) + 0.02f;
    int errors = 0;
    for (std::size_t n = 0; n < examples.size(); ++n) {
      order ^= order << 13;
      order ^= order >> 7;
      order ^= order << 17;
      const Example& e = examples[order % examples.size()];
      const int right = e.bit, wrong = 1 - e.bit;
      bool mirrorRight = false, mirrorWrong = false;
      float dRight = distance(e.x, t[right], false), dWrong = distance(e.x, t[wrong], false);
      if (e.either) {
        const float r2 = distance(e.x, t[right], true), w2 = distance(e.x, t[wrong], true);
        if (r2 < dRight) dRight = r2, mirrorRight = true;
        if (w2 < dWrong) dWrong = w2, mirrorWrong = true;
      }
      if (dWrong <= dRight) ++errors;
      if (dWrong - dRight > 0.15f * dRight + 40.0f) continue;
      for (std::size_t k = 0; k < e.x.size(); ++k) {
        const float xr = mirrorRight ? 256.0f - e.x[k] : e.x[k];
        const float xw = mirrorWrong ? 256.0f - e.x[k] : e.x[k];
        t[right][k] += rate * (xr > t[right][k] ? 1.0f : xr < t[right][k] ? -1.0f : 0.0f);
        t[wrong][k] -= rate * (xw > t[wrong][k] ? 1.0f : xw < t[wrong][k] ? -1.0f : 0.0f);
        t[right][k] = std::clamp(t[right][k], 0.0f, 255.0f);
        t[wrong][k] = std::clamp(t[wrong][k], 0.0f, 255.0f);
      }
    }
    (void)errors;
  }
  TemplateSet out;
  for (int k = 0; k < kTemplateSamples; ++k) {
    const auto v0 = static_cast<int>(std::lround(t[0][k])),
               v1 = static_cast<int>(std::lround(t[1][k]));
    out.bit0pos[k] = static_cast<std::uint8_t>(std::clamp(v0, 0, 255));
    out.bit1pos[k] = static_cast<std::uint8_t>(std::clamp(v1, 0, 255));
    out.bit0neg[k] = static_cast<std::uint8_t>(std::clamp(256 - v0, 0, 255));
    out.bit1neg[k] = static_cast<std::uint8_t>(std::clamp(256 - v1, 0, 255));
  }
  return out;
}

}  // namespace ddv::templates
