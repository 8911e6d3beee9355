#pragma once
// The readings of a rescue on threads, at most `slots` readings at once (what the cores
// and the memory afford). The first readings of the takes run at normal priority. The
// other readings get a head start: as soon as a first reading takes a copy that fails its
// check (a sign that the first will not confirm the side), they start beside the first
// ones, on the slots those leave, on threads of the lowest priority, so that they take
// only the CPU the first leave idle. On a clean take they do not start at all: even at
// the lowest priority, busy cores slow the first readings' threads. Once the first are
// done the caller decides: the others are called off (the first left nothing for them to
// add) or raised back to normal priority and finished. Either way what comes back is what
// the plain order (the first, then the others) gives: the head start changes when the
// work is done, never what is computed.
//
//   ReadingPool pool(takes, templateFolder, slots);
//   std::vector<Reading> first = pool.runFirst(firstJobs, otherJobs, true, moved);
//   if (enough(first)) pool.callOff(); else more = pool.finishOthers(moved);
//
// A thread that cannot be made, or lowered, means no head start for the readings it
// would have run: they wait for finishOthers().

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rescue/evidence.h"
#include "rescue/readings.h"
#include "rescue/take.h"

namespace ddv::rescue {

struct ReadingJob {
  int take;  // the take's number
  ReadingPlan plan;
};

// Told from the caller's thread alone, a few times a second and as readings finish, how
// far the readings waited for have come (0 to 1).
using Moved = std::function<void(double fraction)>;

class ReadingPool {
 public:
  ReadingPool(const std::vector<TakeInfo>& takes, std::filesystem::path templateFolder, int slots);
  // Calls off what still runs and waits for its threads.
  ~ReadingPool();
  ReadingPool(const ReadingPool&) = delete;
  ReadingPool& operator=(const ReadingPool&) = delete;

  // Runs `first` and returns their readings, in order, once all are done; the first
  // failure is rethrown once they have stopped. With `headStart`, `others` start beside
  // them on the slots they leave free once one takes a copy that fails its check. Called
  // once.
  std::vector<Reading> runFirst(std::vector<ReadingJob> first, std::vector<ReadingJob> others,
                                bool headStart, const Moved& moved = {});
  // Finishes the others at normal priority and returns their readings, in order; the
  // first failure among them is rethrown once they have stopped.
  std::vector<Reading> finishOthers(const Moved& moved = {});
  // Calls the others off: each ends within a block of its take; nothing of them is kept.
  void callOff();

  // How many of the others had started when the first were done.
  std::size_t startedEarly() const { return startedEarly_; }

 private:
  enum class Kind {
    kFirst,  // takes the first readings
    kEarly,  // lowered, takes the others until the first are done
    kOther,  // takes the others once the first are done
  };
  enum class JobState { kWaiting, kRunning, kDone };

  // Makes up to `count` threads of `kind`; how many were made.
  int startThreads(Kind kind, int count, std::size_t prepJobs);
  void work(Kind kind, std::size_t prepJobs);
  // Whether a reading of the batch of job `j` other than it runs (the lock held).
  bool anotherRunning(bool first, std::size_t j) const;
  // Waits until none of jobs [from, to) runs and none waits (or one failed), telling
  // `moved`; while `topUp`, keeps the slots filled with threads for the waiting others.
  void waitFor(std::size_t from, std::size_t to, const Moved& moved, bool topUp);
  void joinAll(std::vector<std::thread>& threads);

  const std::vector<TakeInfo>& takes_;
  const std::filesystem::path templateFolder_;
  const int slots_;
  const int normalPriority_;  // the nice value of the thread that made the pool

  std::vector<ReadingJob> jobs_;  // the first readings, then the others
  std::size_t firstCount_ = 0;
  std::vector<Reading> readings_;
  std::unique_ptr<std::atomic<double>[]> partial_;  // how far each job has come
  std::size_t othersPrepJobs_ = 1;
  std::size_t startedEarly_ = 0;

  std::mutex lock_;
  std::condition_variable changed_;  // a job ended, or a thread did
  std::vector<JobState> state_;
  std::exception_ptr firstFailure_;
  std::exception_ptr othersFailure_;
  bool finishing_ = false;         // the first are done: the others are finished at normal priority
  int othersAlive_ = 0;            // threads that may take others
  int earlyAlive_ = 0;             // of them, the lowered ones
  std::atomic<bool> stop_{false};  // the others are called off
  std::atomic<bool> failedCopy_{false};  // a first reading took a copy that fails its check

  std::vector<std::thread> firstThreads_;
  std::vector<std::thread> otherThreads_;
};

}  // namespace ddv::rescue
