#include "prep/segments.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/scratch_file.h"
#include "prep/output_format.h"
#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

constexpr std::size_t kBlockFrames = 1 << 14;
// The joined time map keeps at most about so many points: past it every other one goes.
constexpr std::size_t kMostMapPoints = 1 << 17;

bool holdsTape(const Plan& plan, double from, double to) {
  return std::any_of(plan.stretches.begin(), plan.stretches.end(), [&](const TapeStretch& s) {
    return !s.ghost && s.end > from && s.start < to;
  });
}

// One segment's frames through `preparer`, block by block, each block's samples to
// `deliver`; the same pushes whoever runs it. False when the take ended early.
template <typename Deliver>
bool prepareSegment(Preparer& preparer, FrameReader& reader, const Segment& segment,
                    std::atomic<std::size_t>& framesDone, Deliver&& deliver) {
  std::vector<float> block;
  bool whole = true;
  for (std::size_t read = 0; read < segment.frames;) {
    const std::size_t got = reader.read(block, std::min(kBlockFrames, segment.frames - read));
    if (got == 0) {
      whole = false;
      break;
    }
    std::vector<std::uint8_t> out;
    preparer.push(block.data(), got, out);
    read += got;
    framesDone += got;
    if (!out.empty()) deliver(out);
  }
  std::vector<std::uint8_t> out;
  preparer.finish(out);
  if (!out.empty()) deliver(out);
  return whole;
}

Settings withJobs(Settings settings, std::size_t jobs) {
  settings.jobs = std::max<std::size_t>(1, jobs);
  return settings;
}

double inputStartOf(const Plan& plan, const Segment& segment) {
  return double(segment.first) * kOutputRate / plan.rate;
}

PrepFindings inTurn(const Settings& settings, const Plan& plan,
                    const std::vector<Segment>& segments, FrameReader& reader,
                    const SegmentSink& sink, const SegmentProgress& progress, double frames) {
  PrepFindings whole;
  std::atomic<std::size_t> framesDone{0};
  for (const Segment& segment : segments) {
    Preparer preparer(settings, segmentPlan(plan, segment));
    const bool ended = !prepareSegment(preparer, reader, segment, framesDone,
                                       [&](const std::vector<std::uint8_t>& out) {
                                         sink(out.data(), out.size());
                                         progress(double(framesDone) / frames);
                                       });
    appendFindings(whole, preparer.findings(), inputStartOf(plan, segment));
    if (ended) break;
  }
  return whole;
}

// The segments on threads of their own. The caller writes the samples in order: the first
// unwritten segment's as they come, the later ones' once it is done. A later segment keeps
// `buffer` bytes of its samples in memory and the rest in a scratch file (or, where none
// can be written, waits), and no thread starts a segment more than a thread's worth past
// the one being written, so that memory stays bounded whatever the segments' lengths.
class SegmentCrew {
 public:
  SegmentCrew(const Settings& settings, const Plan& plan, const std::vector<Segment>& segments,
              const OpenFrames& open, std::size_t buffer)
      : plan_(plan), segments_(segments), open_(open), buffer_(buffer), slots_(segments.size()) {
    const std::size_t wanted = std::min(settings.jobs, segments.size());
    // Fewer segments than jobs: each segment's stages share the rest as a pipeline.
    settings_ = withJobs(settings, settings.jobs / std::max<std::size_t>(1, wanted));
    window_ = std::max<std::size_t>(1, wanted);
    try {
      for (std::size_t t = 0; t < wanted; ++t) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked (none at all is the caller's to handle): as many
      // segments ahead as there are threads.
      std::lock_guard<std::mutex> held(lock_);
      window_ = std::max<std::size_t>(1, threads_.size());
    }
  }

  ~SegmentCrew() {
    {
      std::lock_guard<std::mutex> held(lock_);
      stopping_ = true;
    }
    forWorkers_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  SegmentCrew(const SegmentCrew&) = delete;
  SegmentCrew& operator=(const SegmentCrew&) = delete;

  bool started() const { return !threads_.empty(); }

  PrepFindings write(const SegmentSink& sink, const SegmentProgress& progress, double frames) {
    PrepFindings whole;
    std::vector<std::uint8_t> piece;
    std::unique_lock<std::mutex> held(lock_);
    while (head_ < segments_.size()) {
      Slot& slot = slots_[head_];
      forCaller_.wait(held, [&] { return !slot.chunks.empty() || slot.spilled() || slot.done; });
      if (!slot.chunks.empty()) {
        std::vector<std::uint8_t> chunk = std::move(slot.chunks.front());
        slot.chunks.pop_front();
        slot.bytes -= chunk.size();
        held.unlock();
        forWorkers_.notify_all();
        sink(chunk.data(), chunk.size());
        progress(double(framesDone_) / frames);
        held.lock();
        continue;
      }
      if (slot.spilled()) {
        // The file only grows past what is read, so it is read without the lock.
        const std::size_t from = slot.spillRead;
        const std::size_t count = std::min(kSpillPiece, slot.spill->size() - from);
        held.unlock();
        piece.resize(count);
        if (!slot.spill->readAt(from, piece.data(), count)) {
          throw PrepError("prepared samples could not be read back from a scratch file");
        }
        held.lock();
        slot.spillRead += count;
        held.unlock();
        forWorkers_.notify_all();
        sink(piece.data(), count);
        progress(double(framesDone_) / frames);
        held.lock();
        continue;
      }
      if (slot.failure) std::rethrow_exception(slot.failure);
      appendFindings(whole, slot.findings, inputStartOf(plan_, segments_[head_]));
      if (slot.ended) break;  // the take ended inside it: the later segments hold nothing
      ++head_;
      forWorkers_.notify_all();
    }
    return whole;
  }

 private:
  struct Slot {
    std::deque<std::vector<std::uint8_t>> chunks;
    std::size_t bytes = 0;
    bool done = false;
    bool ended = false;
    PrepFindings findings;
    std::exception_ptr failure;
    // Past the buffer, the samples after those in memory; read up to spillRead.
    std::unique_ptr<ScratchFile> spill;
    std::size_t spillRead = 0;
    bool spilled() const { return spill && spillRead < spill->size(); }
  };
  struct Stopped {};
  static constexpr std::size_t kSpillPiece = 1 << 20;

  void work() {
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock<std::mutex> held(lock_);
        if (next_ >= segments_.size()) return;
        k = next_++;
        forWorkers_.wait(held, [&] { return stopping_ || k < head_ + window_; });
        if (stopping_) return;
      }
      Slot& slot = slots_[k];
      try {
        std::unique_ptr<FrameReader> reader = open_(segments_[k].first);
        if (!reader) {
          throw PrepError("the take cannot be read from frame " +
                          std::to_string(segments_[k].first));
        }
        Preparer preparer(settings_, segmentPlan(plan_, segments_[k]));
        const bool whole = prepareSegment(preparer, *reader, segments_[k], framesDone_,
                                          [&](std::vector<std::uint8_t>& out) { deliver(k, out); });
        std::lock_guard<std::mutex> held(lock_);
        slot.findings = preparer.findings();
        slot.ended = !whole;
      } catch (const Stopped&) {
        return;
      } catch (...) {
        std::lock_guard<std::mutex> held(lock_);
        slot.failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> held(lock_);
        slot.done = true;
      }
      forCaller_.notify_one();
    }
  }

  void deliver(std::size_t k, std::vector<std::uint8_t>& out) {
    std::unique_lock<std::mutex> held(lock_);
    Slot& slot = slots_[k];
    const bool roomy = k == head_ || slot.bytes < buffer_;
    if (!roomy && !slot.spill && !noScratch_) {
      slot.spill = std::make_unique<ScratchFile>();
      if (!slot.spill->usable()) {
        slot.spill.reset();
        noScratch_ = true;
      }
    }
    if (slot.spill) {
      // Once a segment spills, the rest of it follows in the file, to keep the order; a
      // failed write waits until the caller has read the file to its end.
      if (slot.spill->append(out.data(), out.size())) {
        held.unlock();
        forCaller_.notify_one();
        return;
      }
      noScratch_ = true;
      forWorkers_.wait(
          held, [&] { return stopping_ || (k == head_ && slot.spillRead == slot.spill->size()); });
      if (stopping_) throw Stopped{};
      slot.spill.reset();
      slot.spillRead = 0;
    }
    forWorkers_.wait(held, [&] { return stopping_ || k == head_ || slot.bytes < buffer_; });
    if (stopping_) throw Stopped{};
    slot.bytes += out.size();
    slot.chunks.push_back(std::move(out));
    held.unlock();
    forCaller_.notify_one();
  }

  Settings settings_;
  const Plan& plan_;
  const std::vector<Segment>& segments_;
  const OpenFrames& open_;
  std::size_t buffer_;
  std::mutex lock_;
  std::condition_variable forCaller_, forWorkers_;
  std::vector<Slot> slots_;
  std::size_t head_ = 0;  // the segment being written
  std::size_t next_ = 0;  // the next segment a thread takes
  std::size_t window_ = 1;
  bool stopping_ = false;
  bool noScratch_ = false;  // no scratch file can be made or written: later segments wait
  std::atomic<std::size_t> framesDone_{0};
  std::vector<std::thread> threads_;  // last: they stop before the rest goes
};

}  // namespace

std::vector<Segment> segmentsOf(const Plan& plan, std::size_t frames) {
  // Cut in the middle of every long gap between stretches (a ghost is no place to cut
  // either), then join back every piece without tape of its own to the one before it (the
  // first to the one after), so that each segment's gate knows tape is near.
  std::vector<double> cuts;  // seconds
  double reach = 0;
  bool any = false;
  for (const TapeStretch& s : plan.stretches) {
    if (any && s.start - reach >= kSegmentGap) cuts.push_back((reach + s.start) / 2);
    reach = any ? std::max(reach, s.end) : s.end;
    any = true;
  }
  std::vector<double> kept;
  double start = 0;
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const double after =
        k + 1 < cuts.size() ? cuts[k + 1] : std::numeric_limits<double>::infinity();
    if (holdsTape(plan, start, cuts[k]) && holdsTape(plan, cuts[k], after)) {
      kept.push_back(cuts[k]);
      start = cuts[k];
    }
  }
  std::vector<Segment> segments;
  std::size_t first = 0;
  for (double cut : kept) {
    const auto at = static_cast<std::size_t>(std::llround(cut * plan.rate));
    if (at <= first || at >= frames) continue;
    segments.push_back({first, at - first});
    first = at;
  }
  segments.push_back({first, frames - first});
  return segments;
}

Plan segmentPlan(const Plan& plan, const Segment& segment) {
  Plan part = plan;
  const double from = double(segment.first) / plan.rate;
  const double to = double(segment.first + segment.frames) / plan.rate;
  part.stretches.clear();
  for (TapeStretch s : plan.stretches) {
    if (s.end <= from || s.start >= to) continue;
    s.start -= from;
    s.end -= from;
    part.stretches.push_back(s);
  }
  return part;
}

void appendFindings(PrepFindings& whole, const PrepFindings& next, double inputStart) {
  const double outputStart = double(whole.outputSamples);
  TapeGateFindings& g = whole.gate;
  const TapeGateFindings& n = next.gate;
  if (n.stretches > 0) {
    if (g.stretches == 0) {
      g.firstSide = n.firstSide;
      g.firstCell = n.firstCell;
      g.shortestStretch = n.shortestStretch;
    } else {
      g.shortestStretch = std::min(g.shortestStretch, n.shortestStretch);
    }
  }
  // Bursts before a later segment's tape lie after the take's first tape.
  if (g.stretches == 0) g.rejectedBeforeTape += n.rejectedBeforeTape;
  if (n.lastCell > 0) g.lastCell = n.lastCell;
  g.edges += n.edges;
  g.stretches += n.stretches;
  g.totalStretch += n.totalStretch;
  g.gateClosures += n.gateClosures;
  g.rejectedBursts += n.rejectedBursts;
  g.squaresHalfway += n.squaresHalfway;
  g.squaresCrossing += n.squaresCrossing;
  g.deviations += n.deviations;
  auto& points = g.timeMap.points;
  for (const auto& [input, output] : n.timeMap.points)
    points.emplace_back(input + inputStart, output + outputStart);
  while (points.size() > kMostMapPoints) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < points.size(); k += 2) points[kept++] = points[k];
    if (points.back() != points[kept - 1]) points[kept++] = points.back();  // keep the end
    points.resize(kept);
  }
  for (const auto& [first, last] : n.stretchSpans) {
    if (g.stretchSpans.size() < kMostStretches) {
      g.stretchSpans.emplace_back(first + inputStart, last + inputStart);
    } else {
      g.stretchSpans.back().second = last + inputStart;
    }
  }

  if (next.lowestLevel > 0) {
    whole.lowestLevel =
        whole.lowestLevel > 0 ? std::min(whole.lowestLevel, next.lowestLevel) : next.lowestLevel;
  }
  whole.highestLevel = std::max(whole.highestLevel, next.highestLevel);
  whole.outputSamples += next.outputSamples;
  whole.clipped += next.clipped;
}

PrepFindings prepareSegments(const Settings& settings, const Plan& plan, std::size_t frames,
                             const OpenFrames& open, const RewoundFrames& rewound,
                             const SegmentSink& sink, const SegmentProgress& progress,
                             std::size_t buffer) {
  const std::vector<Segment> segments = segmentsOf(plan, frames);
  const double total = std::max<double>(1, double(frames));
  // One job, one segment, or a take that cannot be read from an exact frame: in turn,
  // through one reader, every segment's stages on the jobs as a pipeline.
  if (settings.jobs > 1 && segments.size() > 1 && open(segments[1].first) != nullptr) {
    SegmentCrew crew(settings, plan, segments, open, buffer);
    if (crew.started()) return crew.write(sink, progress, total);
  }
  return inTurn(settings, plan, segments, rewound(), sink, progress, total);
}

}  // namespace ddv::prep
