// The readings' head start on real synthesized takes: a reading called off mid-way ends
// with nothing left behind; the pool gives the readings the plain order gives, whether the
// others are called off or finished; lowered threads are raised with those they made.
#include "rescue/reading_pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/progress.h"
#include "prep/prepare_file.h"
#include "rescue/thread_priority.h"
#include "support/headless_run.h"
#include "synth/synth.h"

namespace ddv::rescue {
namespace {

const std::filesystem::path kTemplates = std::filesystem::path(DDV_SOURCE_DIR) / "data";

std::size_t threadsOfThisProcess() {
  // A sanitizer's runtime starts a thread of its own once the first is made.
  static const bool settled = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)settled;
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// A 48 kHz 16-bit stereo take of `records` records after a long leader (about 70 s, so
// that a reading lasts long enough to be called off mid-way); `destroyed`: a record whose
// two copies both fail their check, so that the first readings leave it unconfirmed.
TakeInfo takeOf(const std::filesystem::path& folder, int records, int destroyed = 0) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(64 * records));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 167 + 13);
  synth::Layout layout;
  layout.leaderBytes = 10000;
  if (destroyed > 0)
    layout.corruptions = {{destroyed, 1, 5, std::nullopt}, {destroyed, 2, 40, std::nullopt}};
  const synth::TapeImage image = synth::layOut(synth::tapeFromBytes(bytes), layout);
  synth::Channel channel;
  channel.sampleRate = 48000;
  const std::vector<float> wave =
      synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), channel);
  const std::filesystem::path path = folder / "take.wav";
  test::writeBytes(path, synth::wavFile(wave, 48000, 16, 2));
  return inspectTake(path.string());
}

// What a reading saw, for comparing two runs of it.
std::string seen(const Reading& r) {
  std::string s = r.name + ":" + r.failure;
  for (const CopySeen& c : r.copies) {
    if (c.zerosBefore >= tape::kLeaderBits) s += " count " + std::to_string(c.bytes[0]);
    s += " " + std::to_string(c.record) + "." + std::to_string(c.copy) + "@" +
         std::to_string(c.where.startSample) + (c.passes() ? "+" : "-");
    for (std::uint8_t b : c.bytes) s += static_cast<char>('a' + b % 26);
  }
  return s;
}

std::vector<std::string> seenAll(const std::vector<Reading>& readings) {
  std::vector<std::string> all;
  for (const Reading& r : readings) all.push_back(seen(r));
  return all;
}

std::vector<ReadingJob> jobsOf(const std::vector<ReadingPlan>& plans) {
  std::vector<ReadingJob> jobs;
  for (const ReadingPlan& plan : plans) jobs.push_back({0, plan});
  return jobs;
}

TEST(ReadingPool, AReadingCalledOffMidWayEndsAndLeavesNothing) {
  const auto folder = test::freshFolder("pool-cancel");
  const TakeInfo take = takeOf(folder, 40);
  const ReadingPlan plan = moreReadings(take).front();
  const std::size_t before = threadsOfThisProcess();
  std::atomic<double> progress{0};
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    // Once prep's output is a fifth of the way through the take.
    while (progress < 0.2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
  });
  EXPECT_THROW(runReading(take, 0, plan, kTemplates, &progress, &stop), Cancelled);
  caller.join();
  EXPECT_LT(progress, 1.0) << "it ran to the end";
  EXPECT_EQ(threadsOfThisProcess(), before);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u) << "the take alone";
}

// Called off before it starts, prep makes nothing; called off a moment after, while it
// measures or prepares on threads of its own, it ends and leaves none of them.
TEST(ReadingPool, PrepCalledOffEndsWithItsThreads) {
  const auto folder = test::freshFolder("pool-prep");
  const TakeInfo take = takeOf(folder, 40);
  for (const int afterMs : {-1, 10}) {
    SCOPED_TRACE(afterMs);
    const std::size_t before = threadsOfThisProcess();
    std::atomic<bool> stop{afterMs < 0};
    std::thread caller([&] {
      if (afterMs < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
      stop = true;
    });
    Progress progress;
    progress.stopWhen(&stop);
    prep::Settings settings;
    settings.jobs = 4;
    std::size_t made = 0;
    EXPECT_THROW(prep::prepareFile(
                     take.path, settings, [&](const std::uint8_t*, std::size_t n) { made += n; },
                     progress, true),
                 Cancelled);
    caller.join();
    if (afterMs < 0) {
      EXPECT_EQ(made, 0u);
    }
    EXPECT_EQ(threadsOfThisProcess(), before);
  }
}

// A clean take: the others are called off; a damaged one: they are finished. Either way the
// readings are the plain order's, and no thread is left.
TEST(ReadingPool, TheHeadStartChangesNothingItGives) {
  struct Case {
    const char* name;
    int destroyed;  // a record destroyed in both copies: the others are wanted
  };
  for (const Case& c : {Case{"clean", 0}, Case{"damaged", 20}}) {
    SCOPED_TRACE(c.name);
    const auto folder = test::freshFolder(std::string("pool-") + c.name);
    const TakeInfo take = takeOf(folder, 40, c.destroyed);
    const std::vector<TakeInfo> takes{take};
    const std::size_t before = threadsOfThisProcess();
    std::vector<std::string> plain, early;
    for (bool headStart : {false, true}) {
      ReadingPool pool(takes, kTemplates, 4);
      double last = -1;
      std::vector<Reading> readings = pool.runFirst(
          jobsOf(firstReadings(take)), jobsOf(moreReadings(take)), headStart, [&](double fraction) {
            EXPECT_GE(fraction, last);
            last = fraction;
          });
      // On the slots the first reading leaves, and no more; on a clean take, none: every
      // copy the first takes passes its check.
      EXPECT_LE(pool.startedEarly(), headStart && c.destroyed > 0 ? 3u : 0u);
      if (c.destroyed == 0) {
        pool.callOff();
      } else {
        const std::vector<Reading> more = pool.finishOthers();
        readings.insert(readings.end(), more.begin(), more.end());
      }
      EXPECT_EQ(threadsOfThisProcess(), before);
      (headStart ? early : plain) = seenAll(readings);
    }
    EXPECT_EQ(early, plain);
    ASSERT_EQ(plain.size(), c.destroyed == 0 ? 1u : 1u + moreReadings(take).size());
    EXPECT_NE(plain.front().find("count 40"), std::string::npos);
  }
}

TEST(ThreadPriority, LoweredThreadsAndTheirsAreRaised) {
  const int normal = threadPriority();
  std::atomic<bool> made{false}, raised{false};
  int childPolicy = -1, childNice = -1;
  std::thread lowered([&] {
    ASSERT_TRUE(lowerThisThread());
    EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
    EXPECT_FALSE(lowerThisThread()) << "lowered twice";
    std::thread child([&] {
      childPolicy = sched_getscheduler(0);
      childNice = threadPriority();
      made = true;
      while (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      childPolicy = sched_getscheduler(0);
      childNice = threadPriority();
    });
    while (!made) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(childPolicy, SCHED_IDLE) << "a thread inherits its maker's policy";
    EXPECT_GT(childNice, normal);
    const bool privileged = geteuid() == 0;
    EXPECT_EQ(raiseLoweredThreads(normal), privileged);
    raised = true;
    child.join();
    if (privileged) {
      EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
      EXPECT_EQ(threadPriority(), normal);
      EXPECT_EQ(childPolicy, SCHED_OTHER);
      EXPECT_EQ(childNice, normal);
    }
  });
  lowered.join();
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the caller stays as it was";
}

}  // namespace
}  // namespace ddv::rescue
