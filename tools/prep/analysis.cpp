/*
 * Measures, in one streaming pass, how much tape signal each candidate mix of a take's channels
 * holds. Each pushed block goes through a pipeline: the first stage sums the frames down to about
 * 12 kHz, the next feeds the hum meter, and one stage per candidate filters the sums, finds edges
 * and passes them to its cell rhythm and tape finder. Each candidate's stage writes only its own
 * track, which lets the stages run on separate threads. result() drains the pipeline, turns
 * histograms and totals into measures and picks the best candidate; nothing may be pushed after
 * it.
 */
#include "prep/analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ddv::prep {
namespace {

constexpr double kAnalysisRate = 12000;
constexpr double kHighPassHz = 300;  // below it hum and rumble, which move the centre line
constexpr double kLowPassHz = 2500;
constexpr double kHysteresis = 0.3;  // of the recent peak
constexpr double kReleaseSeconds = 0.02;
constexpr double kSilence = 1e-4;  // -80 dBFS
// Just below 1, so that the highest positive 16-bit value, 32767/32768 = 0.99997, counts as full
// scale.
constexpr double kClip = 0.9999;
// Used both to fill the peak histogram and to read it back; the two must agree.
constexpr double kFloorDb = -120, kStepDb = 0.25;
constexpr double kCellBins = 16;  // per sample
constexpr double kOutputRate = 44100;
// Applied per sample, so the time varies with the analysis rate: 500 samples are 42 ms at 12,000
// Hz but 34 ms at 14,700 Hz.
constexpr double kMeanFollow = 0.002;  // a mean over about 40 ms at 12 kHz
constexpr double kLowTopHz = 80;       // rumble and thumps lie below
constexpr double kNearTie = 1.05;      // candidates whose tape differs by less are about level

// Returns the lower edge of the first bin at which the running count reaches the fraction. Counts
// {1, 2, 1} and 0.5 need 2 of 4, reached in bin 1, so the result is floor + step. An empty
// histogram gives 0, not the floor.
double quantile(const std::vector<std::size_t>& histogram, double fraction, double floor,
                double step) {
  std::size_t total = 0;
  for (std::size_t n : histogram) total += n;
  if (total == 0) return 0;
  std::size_t seen = 0;
  for (std::size_t b = 0; b < histogram.size(); ++b) {
    seen += histogram[b];
    if (double(seen) >= fraction * double(total)) return floor + step * double(b);
  }
  return floor + step * double(histogram.size() - 1);
}

}  // namespace

Analyser::Analyser(double rate, std::size_t channels, double bitRate, std::size_t jobs)
    : rate_(rate), channels_(channels), hum_(rate, channels) {
  // Whole frames only, rounded down, so the true rate is 12 kHz or more when the input's is:
  // 48,000 Hz is divided by 4 to 12,000, 44,100 Hz by 3 to 14,700. Slower input is not decimated.
  decimation_ = std::max<std::size_t>(1, static_cast<std::size_t>(rate / kAnalysisRate));
  analysisRate_ = rate / double(decimation_);
  Coefficients& k = coefficients_;
  k.toOutput = kOutputRate / analysisRate_;
  // One bit cell in analysis samples: 6 at 12,000 Hz and 2,000 bits per second. It must be at
  // least 1, as step() compares a counter with it after incrementing.
  k.stretch =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(analysisRate_ / bitRate)));
  // A first-order high-pass by the bilinear transform; the tangent puts the corner at exactly
  // kHighPassHz.
  const double tk = std::tan(std::numbers::pi * kHighPassHz / analysisRate_);
  k.hpB = 1 / (1 + tk);
  k.hpA = (1 - tk) / (1 + tk);
  // A second-order Butterworth low-pass. The corner is held below half the rate: at 5,000 Hz it
  // becomes 2,000 Hz. Its input coefficients are in the ratio 1:2:1, so only the first is stored.
  const double w = 2 * std::numbers::pi * std::min(kLowPassHz, 0.4 * analysisRate_) / analysisRate_;
  const double alpha = std::sin(w) / std::numbers::sqrt2;
  const double a0 = 1 + alpha;
  k.lpB0 = (1 - std::cos(w)) / 2 / a0;
  k.lpA1 = -2 * std::cos(w) / a0;
  k.lpA2 = (1 - alpha) / a0;
  k.release = std::exp(-1 / (kReleaseSeconds * analysisRate_));
  k.lowFollow = 1 - std::exp(-2 * std::numbers::pi * kLowTopHz / analysisRate_);
  const double nominalCell = kOutputRate / bitRate;
  for (const Source& s : candidates(channels)) {
    tracks_.emplace_back(s, s.weights(channels), nominalCell);
    // 120 dB in quarter steps makes 481 bins, both ends included. The cell histogram has 128 * 16
    // = 2,048 bins, for lengths below 128 samples.
    tracks_.back().peaks.assign(static_cast<std::size_t>(-kFloorDb / kStepDb) + 1, 0);
    tracks_.back().cells.assign(static_cast<std::size_t>(128 * kCellBins), 0);
  }
  clipped_.assign(channels, 0);
  sums_.assign(channels, 0);
  // The shares of the time, measured on a side of a 48 kHz stereo take.
  std::vector<Pipeline<Block>::Stage> stages;
  // Must be the first stage: it fills the sums and the first index that follow() reads.
  stages.push_back({[this](Block& b) { decimate(b); }, 1.0});
  stages.push_back(
      {[this](Block& b) { hum_.push(b.frames.data(), b.frames.size() / channels_); }, 1.4});
  // The stages keep references to the tracks, so tracks_ must not grow or move from here on.
  for (Track& t : tracks_) stages.push_back({[this, &t](Block& b) { follow(t, b); }, 2.0});
  pipeline_ = std::make_unique<Pipeline<Block>>(std::move(stages), jobs);
}

Analyser::~Analyser() = default;

void Analyser::push(const float* frames, std::size_t count) {
  std::unique_ptr<Block> block = spareOrNew(spare_);
  block->frames.assign(frames, frames + count * channels_);
  push(std::move(block));
}

void Analyser::push(std::vector<float>& frames) {
  std::unique_ptr<Block> block = spareOrNew(spare_);
  // The caller gets the recycled block's old buffer in exchange; clear() empties it but keeps its
  // capacity for the next read.
  std::swap(block->frames, frames);
  frames.clear();
  push(std::move(block));
}

void Analyser::push(std::unique_ptr<Block> block) {
  pipeline_->push(std::move(block));
  // Collects the finished blocks without waiting for the others, so that their buffers serve later
  // pushes.
  for (;;) {
    bool ended = false;
    std::unique_ptr<Block> done = pipeline_->pop(false, ended);
    if (!done) break;
    spare_.push_back(std::move(done));
  }
}

namespace {

// The decimation of a block (written for speed: a third of the first pass's time was here):
// the channels' sums and clipping counts in locals, in the same order as a plain loop, so
// the same sums. `N` channels, or `channels` when N is 0.
template <std::size_t N>
void decimateFrames(const float* frame, std::size_t count, std::size_t channels,
                    std::size_t decimation, std::size_t& inSum, double* sums, std::size_t* clipped,
                    double*& into, std::size_t& index) {
  const std::size_t ch = N > 0 ? N : channels;
  double sum[N > 0 ? N : 1];
  std::size_t clip[N > 0 ? N : 1];
  // With a fixed channel count the work is done in local arrays, which have to be loaded first and
  // stored back at the end; with N at 0 it goes straight to the caller's arrays.
  double* const s = N > 0 ? sum : sums;
  std::size_t* const k = N > 0 ? clip : clipped;
  if constexpr (N > 0) {
    for (std::size_t c = 0; c < N; ++c) {
      sum[c] = sums[c];
      clip[c] = clipped[c];
    }
  }
  std::size_t in = inSum;
  for (std::size_t i = 0; i < count; ++i, frame += ch) {
    for (std::size_t c = 0; c < ch; ++c) {
      k[c] += std::fabs(frame[c]) >= kClip;
      s[c] += frame[c];
    }
    // The count carries over between blocks: with a decimation of 4 and 3 frames left over, the
    // next block's first frame completes a sample.
    if (++in < decimation) continue;
    in = 0;
    for (std::size_t c = 0; c < ch; ++c) {
      *into++ = s[c];
      s[c] = 0;
    }
    ++index;
  }
  inSum = in;
  if constexpr (N > 0) {
    for (std::size_t c = 0; c < N; ++c) {
      sums[c] = sum[c];
      clipped[c] = clip[c];
    }
  }
}

}  // namespace

void Analyser::decimate(Block& b) {
  const std::size_t count = b.frames.size() / channels_;
  frames_ += count;
  // Must be read before decimateFrames() advances index_.
  b.firstIndex = index_;
  // The exact number of samples this block completes, as decimateFrames() writes without a bounds
  // check. With 3 frames carried over, 1,000 new ones and a decimation of 4, that is 1,003 / 4 =
  // 250, and 3 are carried on.
  b.sums.resize(((inSum_ + count) / decimation_) * channels_);
  double* into = b.sums.data();
  const float* frames = b.frames.data();
  switch (channels_) {
    case 1:
      decimateFrames<1>(frames, count, 1, decimation_, inSum_, sums_.data(), clipped_.data(), into,
                        index_);
      break;
    case 2:
      decimateFrames<2>(frames, count, 2, decimation_, inSum_, sums_.data(), clipped_.data(), into,
                        index_);
      break;
    default:
      decimateFrames<0>(frames, count, channels_, decimation_, inSum_, sums_.data(),
                        clipped_.data(), into, index_);
  }
}

void Analyser::follow(Track& t, const Block& b) const {
  Filters f = t.filters;
  const Coefficients k = coefficients_;
  const double* const weights = t.weights.data();
  const std::size_t channels = channels_;
  const auto decimation = double(decimation_);
  // Every candidate is a weighted sum of the channels, so it is made from the channels'
  // decimated samples: the per-frame work does not grow with the candidates.
  const std::size_t samples = b.sums.size() / channels;
  for (std::size_t j = 0; j < samples; ++j) {
    const double* sums = b.sums.data() + j * channels;
    double x = 0;
    for (std::size_t c = 0; c < channels; ++c) x += weights[c] * sums[c];
    // The division turns the sum over the decimated frames into their mean, so levels stay
    // relative to full scale.
    step(t, f, k, x / decimation, b.firstIndex + j);
  }
  // Without this the next block would start from old filter states, and result() would miss the
  // totals.
  t.filters = f;
}

inline void Analyser::step(Track& t, Filters& f, const Coefficients& k, double x,
                           std::size_t index) const {
  f.total += x;
  // The level is that of the signal about its slow mean (the high-pass below overshoots).
  f.mean += kMeanFollow * (x - f.mean);
  f.low += k.lowFollow * (x - f.low);
  // Taking the slow mean off removes the DC, so only slow movement adds to the power.
  f.lowPower += (f.low - f.mean) * (f.low - f.mean);
  const double centred = std::fabs(x - f.mean);
  const double hp = k.hpB * (x - f.hpIn) + k.hpA * f.hpOut;
  f.hpIn = x;
  f.hpOut = hp;
  const double y = k.lpB0 * (hp + 2 * f.lpIn1 + f.lpIn2) - k.lpA1 * f.lp1 - k.lpA2 * f.lp2;
  f.lpIn2 = f.lpIn1;
  f.lpIn1 = hp;
  f.lp2 = f.lp1;
  f.lp1 = y;
  const double magnitude = std::fabs(y);
  // Rises at once with a peak and decays by a factor of e in 20 ms, so the trigger threshold
  // follows fading tape.
  f.envelope = std::max(magnitude, f.envelope * k.release);
  f.stretchPeak = std::max(f.stretchPeak, centred);
  // A stretch is complete. A peak of 0.5 is -6.02 dB, which falls in bin (120 - 6.02) / 0.25 = 455
  // and is read back as -6.25 dB. A peak of 0 takes the floor, as it has no logarithm.
  if (++f.inStretch == k.stretch) {
    const double db = f.stretchPeak > 0 ? 20 * std::log10(f.stretchPeak) : kFloorDb;
    const auto bin = static_cast<std::size_t>(
        std::clamp((db - kFloorDb) / kStepDb, 0.0, double(t.peaks.size() - 1)));
    ++t.peaks[bin];
    t.finder.peak(double(index) * k.toOutput, f.stretchPeak);
    f.stretchPeak = 0;
    f.inStretch = 0;
  }
  const double now = double(index);
  if ((y > 0) != (f.previous > 0) && y != f.previous) {
    // Where the line between the two samples meets zero: from -1 to 3 it is a quarter of the way,
    // at now - 0.75. The signs differ, so the divisor is not 0.
    f.lastCrossing = now - 1 + f.previous / (f.previous - y);  // interpolated
  }
  f.previous = y;
  if (f.envelope < kSilence) {
    // Forgets the last edge, so that the silence is not measured as a gap between two edges.
    if (f.side != 0) t.rhythm.pause();
    f.side = 0;
    return;
  }
  const double threshold = kHysteresis * f.envelope;
  const int to = y > threshold ? 1 : y < -threshold ? -1 : 0;
  // Inside the threshold the old side holds, so small wiggles about zero make no edges. With an
  // envelope of 0.5 the signal must pass 0.15 on the other side.
  if (to == 0 || to == f.side) return;
  if (f.side == 0) t.rhythm.pause();
  f.side = to;
  // The edge is timed by its zero crossing, not by the later moment at which it passes the
  // threshold, which depends on the amplitude.
  const CellRhythm::Step s = t.rhythm.edge(f.lastCrossing * k.toOutput);
  t.finder.rhythm(s.rhythmLength, t.rhythm.runCells(), t.rhythm.cell());
  // The rhythm confirms a run only after several cells and then reports the earlier ones with it,
  // so one step may add more than one gap. A cell of 22.05 samples falls in bin 352.
  if (s.newlyInRhythm > 0) {
    t.rhythm44 += s.rhythmLength;
    const auto bin = static_cast<std::size_t>(
        std::clamp(t.rhythm.cell() * kCellBins, 0.0, double(t.cells.size() - 1)));
    ++t.cells[bin];
  }
}

Measurement Analyser::result() {
  if (pipeline_) {
    // The null block marks the end. Popping until `ended` waits for the stages, so the tracks may
    // then be read from this thread.
    pipeline_->push(nullptr);
    bool ended = false;
    while (!ended) pipeline_->pop(true, ended);
    pipeline_.reset();  // every stage has finished
  }
  Measurement m;
  m.rate = rate_;
  m.channels = channels_;
  m.frames = frames_;
  for (const Track& t : tracks_) {
    CandidateMeasure c;
    c.source = t.source;
    c.rhythmSeconds = t.rhythm44 / kOutputRate;
    c.peakLevel = std::pow(10.0, quantile(t.peaks, 0.99, kFloorDb, kStepDb) / 20);
    c.noiseFloor = std::pow(10.0, quantile(t.peaks, 0.10, kFloorDb, kStepDb) / 20);
    c.typicalLevel = std::pow(10.0, quantile(t.peaks, 0.75, kFloorDb, kStepDb) / 20);
    c.dcOffset = index_ > 0 ? t.filters.total / double(index_) : 0;
    // A mix counts the clipped samples of each channel with a weight other than 0, whatever its
    // sign.
    for (std::size_t ch = 0; ch < channels_; ++ch) {
      if (t.weights[ch] != 0) c.clipped += clipped_[ch];
    }
    std::size_t total = 0;
    for (std::size_t n : t.cells) total += n;
    if (total > 0) c.cell = quantile(t.cells, 0.5, 0, 1 / kCellBins);
    c.hum = hum_.found(t.weights);
    c.lowFrequency = index_ > 0 ? std::sqrt(t.filters.lowPower / double(index_)) : 0;
    // finish() works on a copy, so the track's own finder stays as it was.
    TapeFinder finder = t.finder;
    c.stretches = finder.finish(double(index_) * coefficients_.toOutput);
    double cells = 0, seconds = 0, loudest = 0;
    for (const TapeStretch& s : c.stretches) {
      if (s.ghost) continue;
      c.tapeSeconds += s.rhythmSeconds;
      // Weighted by length: a cell of 22 over 30 and of 23 over 10 gives (660 + 230) / 40 = 22.25.
      cells += s.cell * (s.end - s.start);
      seconds += s.end - s.start;
      loudest = std::max(loudest, s.level);
    }
    if (seconds > 0) {
      c.cell = cells / seconds;
      c.peakLevel = loudest;
    }
    m.candidates.push_back(c);
  }
  // The most tape; where two hold about as much (the channels and their mix all carry the
  // one tape), the most rhythm, which noise on a channel lessens.
  const auto better = [](const CandidateMeasure& a, const CandidateMeasure& b) {
    // With 100 against 90 the first wins outright, as 1.05 * 90 = 94.5. Against 96 it does not
    // (100.8), and the rhythm decides.
    if (a.tapeSeconds > kNearTie * b.tapeSeconds) return true;
    return a.tapeSeconds * kNearTie >= b.tapeSeconds && a.rhythmSeconds > b.rhythmSeconds;
  };
  // The best so far is replaced only by a strictly better candidate, so on equal measures the
  // earlier one stays. Nearness is not transitive, so the order of the candidates can matter.
  for (std::size_t k = 1; k < m.candidates.size(); ++k) {
    if (better(m.candidates[k], m.candidates[m.best])) m.best = k;
  }
  return m;
}

}  // namespace ddv::prep
