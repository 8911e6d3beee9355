#pragma once
// A side's preparation in pieces. Between two stretches of tape that lie far enough apart
// there is only hiss, which the gate silences whatever the stages make of it, so the take
// is cut in the middle of every such gap and each piece (a segment) is prepared from a
// fresh start, as if it were a take of its own; the pieces' samples are joined in order.
// Where the take is cut depends on the first pass alone, never on the number of jobs,
// and one job prepares the same segments one after another: the samples are the same,
// byte for byte, on any number of threads. With more jobs the segments are prepared at
// once, each from its own reader seeking to its first frame.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "prep/settings.h"
#include "prep/streaming_preparer.h"

namespace ddv::prep {

// A gap between stretches of tape at least this long (seconds) is cut in its middle: each
// side of the cut then has a second of hiss that every stage settles in (the widest of
// them, the level's median, spans 0.19 s; the gate silences all but 0.3 s next to tape).
inline constexpr double kSegmentGap = 2;

struct Segment {
  std::size_t first = 0;   // its first frame in the take
  std::size_t frames = 0;  // how many
};

// The segments of a take of `frames` frames at `plan.rate` with the plan's stretches: one
// for the whole take when it has no gap to cut at.
std::vector<Segment> segmentsOf(const Plan& plan, std::size_t frames);

// The plan for one segment: the take's, with the stretches that lie in it, in its time.
Plan segmentPlan(const Plan& plan, const Segment& segment);

// Adds the findings of the next segment, which starts at input time `inputStart` (samples
// at 44,100 Hz), to those of the segments before it.
void appendFindings(PrepFindings& whole, const PrepFindings& next, double inputStart);

// Frames of the take, read on from where the reader was opened.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  // Up to `count` frames (interleaved) into `block`; returns how many, 0 at the end.
  virtual std::size_t read(std::vector<float>& block, std::size_t count) = 0;
};

// A reader of the take from frame `first` on, for one thread; null where the take cannot
// be read from an exact frame (the segments are then read in turn by one reader).
using OpenFrames = std::function<std::unique_ptr<FrameReader>(std::size_t first)>;

// The take's reader, back at its first frame.
using RewoundFrames = std::function<FrameReader&()>;

// Where the samples go, in order; how far the work has come (0 to 1), told from the
// caller's thread alone.
using SegmentSink = std::function<void(const std::uint8_t* samples, std::size_t count)>;
using SegmentProgress = std::function<void(double fraction)>;

// Prepares the take's `frames` frames segment by segment into `sink`: on up to
// settings.jobs threads, each reading its segment through `open`, or, where `open`
// gives no reader, through `rewound` one segment after another (each segment's stages then
// share the jobs as a pipeline). A segment that reads short ends the take there: the
// segments after it give nothing. Memory: each running segment holds its stages and at
// most `buffer` prepared bytes waiting for the segments before it; the rest waits in
// an unnamed scratch file in $TMPDIR (where none can be written, the segment waits).
inline constexpr std::size_t kSegmentBuffer = 1 << 20;
PrepFindings prepareSegments(const Settings& settings, const Plan& plan, std::size_t frames,
                             const OpenFrames& open, const RewoundFrames& rewound,
                             const SegmentSink& sink, const SegmentProgress& progress,
                             std::size_t buffer = kSegmentBuffer);

}  // namespace ddv::prep
