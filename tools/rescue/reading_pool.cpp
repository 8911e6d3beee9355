#include "rescue/reading_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "platform/progress.h"
#include "rescue/rescue_error.h"
#include "rescue/thread_priority.h"

namespace ddv::rescue {

ReadingPool::ReadingPool(const std::vector<TakeInfo>& takes, std::filesystem::path templateFolder,
                         int slots)
    : takes_(takes),
      templateFolder_(std::move(templateFolder)),
      slots_(std::max(1, slots)),
      normalPriority_(threadPriority()) {}

ReadingPool::~ReadingPool() {
  // A first reading failed, or the caller neither called the others off nor finished them.
  joinAll(firstThreads_);
  if (!otherThreads_.empty()) callOff();
}

void ReadingPool::joinAll(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
  threads.clear();
}

int ReadingPool::startThreads(Kind kind, int count, std::size_t prepJobs) {
  int made = 0;
  std::vector<std::thread>& threads = kind == Kind::kFirst ? firstThreads_ : otherThreads_;
  for (; made < count; ++made) {
    if (kind != Kind::kFirst) {
      const std::lock_guard<std::mutex> held(lock_);
      ++othersAlive_;
      if (kind == Kind::kEarly) ++earlyAlive_;
    }
    try {
      threads.emplace_back([this, kind, prepJobs] { work(kind, prepJobs); });
    } catch (const std::system_error&) {
      // No stack to be had: fewer readings at once.
      if (kind != Kind::kFirst) {
        const std::lock_guard<std::mutex> held(lock_);
        --othersAlive_;
        if (kind == Kind::kEarly) --earlyAlive_;
      }
      break;
    }
  }
  return made;
}

void ReadingPool::work(Kind kind, std::size_t prepJobs) {
  const bool first = kind == Kind::kFirst;
  bool wanted = true;
  if (kind == Kind::kEarly) {
    // Until a first reading takes a copy that fails its check, the side may well be
    // clean: the others would be called off, and they would have slowed the first.
    std::unique_lock<std::mutex> held(lock_);
    while (!failedCopy_ && !finishing_ && !stop_ && !firstFailure_)
      changed_.wait_for(held, std::chrono::milliseconds(20));
    wanted = failedCopy_ && !finishing_ && !stop_ && !firstFailure_;
  }
  // A thread that cannot be lowered would take CPU from the first readings: it gives its
  // readings no head start.
  const bool lowered = kind == Kind::kEarly && wanted && lowerThisThread();
  for (;;) {
    std::size_t j = 0;
    {
      std::unique_lock<std::mutex> held(lock_);
      const bool over = first ? firstFailure_ != nullptr
                              : othersFailure_ != nullptr || stop_ ||
                                    (kind == Kind::kEarly && (!lowered || finishing_));
      const std::size_t from = first ? 0 : firstCount_;
      const std::size_t to = first ? firstCount_ : jobs_.size();
      j = from;
      while (j < to && state_[j] != JobState::kWaiting) ++j;
      if (over || j == to) {
        if (!first) {
          --othersAlive_;
          if (kind == Kind::kEarly) --earlyAlive_;
        }
        held.unlock();
        changed_.notify_all();
        return;
      }
      state_[j] = JobState::kRunning;
    }
    std::exception_ptr failure;
    auto read = [&](bool inTurn) {
      ReadingPlan plan = jobs_[j].plan;
      plan.settings.jobs = prepJobs;
      const auto take = static_cast<std::size_t>(jobs_[j].take);
      Reading reading =
          runReading(takes_[take], jobs_[j].take, plan, templateFolder_, &partial_[j],
                     first ? nullptr : &stop_, first ? &failedCopy_ : nullptr, inTurn);
      const std::lock_guard<std::mutex> held(lock_);
      readings_[j] = std::move(reading);
    };
    try {
      try {
        read(false);
      } catch (const CannotStartReading&) {
        // A reading that could not start: without a head start it runs later, as it would
        // have; otherwise, while another of its batch runs, fewer run at once and it waits
        // for that one's thread. With none running it runs here, its prep before its
        // converter: fewer threads, the same reading. It is put back in the same hold of
        // the lock that saw another running: else that one could end, find nothing waiting
        // and leave, and no thread would be left to read it.
        bool notStarted = false;
        {
          const std::lock_guard<std::mutex> held(lock_);
          notStarted = kind == Kind::kEarly || anotherRunning(first, j);
          if (notStarted) {
            // No more readings from this thread: its next would fail the same way.
            state_[j] = JobState::kWaiting;
            partial_[j] = 0;
            if (!first) --othersAlive_;
            if (kind == Kind::kEarly) --earlyAlive_;
          }
        }
        if (notStarted) {
          changed_.notify_all();
          return;
        }
        read(true);
      }
    } catch (const Cancelled&) {
      // Called off: nothing of it is kept.
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> held(lock_);
      state_[j] = JobState::kDone;
      partial_[j] = 1;
      std::exception_ptr& stored = first ? firstFailure_ : othersFailure_;
      if (failure && !stored) stored = failure;
    }
    changed_.notify_all();
  }
}

bool ReadingPool::anotherRunning(bool first, std::size_t j) const {
  const std::size_t from = first ? 0 : firstCount_;
  const std::size_t to = first ? firstCount_ : jobs_.size();
  for (std::size_t k = from; k < to; ++k) {
    if (k != j && state_[k] == JobState::kRunning) return true;
  }
  return false;
}

void ReadingPool::waitFor(std::size_t from, std::size_t to, const Moved& moved, bool topUp) {
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    std::size_t running = 0, waiting = 0;
    for (std::size_t j = from; j < to; ++j) {
      running += state_[j] == JobState::kRunning;
      waiting += state_[j] == JobState::kWaiting;
    }
    const bool failed = from == 0 ? firstFailure_ != nullptr : othersFailure_ != nullptr;
    if (running == 0 && (waiting == 0 || failed)) return;
    if (topUp && !failed) {
      // Every slot a reading: a lowered thread that ends leaves its slot to a thread of
      // normal priority.
      const int takers = othersAlive_ - earlyAlive_;
      const int wanted =
          std::min(slots_ - othersAlive_, static_cast<int>(waiting) - std::max(0, takers));
      if (wanted > 0) {
        held.unlock();
        const int made = startThreads(Kind::kOther, wanted, othersPrepJobs_);
        held.lock();
        if (made == 0 && othersAlive_ == 0) {
          // No thread at all: the readings run here, one after another.
          ++othersAlive_;  // work() counts itself out as it returns
          held.unlock();
          work(Kind::kOther, othersPrepJobs_);
          held.lock();
        }
        continue;
      }
    }
    changed_.wait_for(held, std::chrono::milliseconds(250));
    if (moved) {
      double sum = 0;
      for (std::size_t j = from; j < to; ++j) sum += partial_[j];
      held.unlock();
      moved(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
      held.lock();
    }
  }
}

std::vector<Reading> ReadingPool::runFirst(std::vector<ReadingJob> first,
                                           std::vector<ReadingJob> others, bool headStart,
                                           const Moved& moved) {
  firstCount_ = first.size();
  jobs_ = std::move(first);
  jobs_.insert(jobs_.end(), std::make_move_iterator(others.begin()),
               std::make_move_iterator(others.end()));
  readings_.assign(jobs_.size(), Reading{});
  partial_.reset(new std::atomic<double>[jobs_.size()]);
  for (std::size_t j = 0; j < jobs_.size(); ++j) partial_[j] = 0;
  state_.assign(jobs_.size(), JobState::kWaiting);
  const std::size_t otherCount = jobs_.size() - firstCount_;

  const int firstThreads = std::max(1, std::min(slots_, static_cast<int>(firstCount_)));
  // Fewer readings than slots: each reading's prep runs its stages on a share of them
  // (which changes nothing it gives), so that every core is at work on one take too.
  const auto firstPrepJobs = static_cast<std::size_t>(std::max(1, slots_ / firstThreads));
  const int otherThreads = std::max(1, std::min(slots_, static_cast<int>(otherCount)));
  othersPrepJobs_ = static_cast<std::size_t>(std::max(1, slots_ / otherThreads));

  const int made = startThreads(Kind::kFirst, firstThreads, firstPrepJobs);
  if (headStart && made > 0 && otherCount > 0) {
    // Each with the share of the jobs for its prep that the plain order gives it: once
    // raised, a reading goes on as fast as it would have run after the first.
    startThreads(Kind::kEarly, std::min(slots_ - made, static_cast<int>(otherCount)),
                 othersPrepJobs_);
  }
  if (made == 0) work(Kind::kFirst, firstPrepJobs);  // no thread at all: one after another
  waitFor(0, firstCount_, moved, false);
  joinAll(firstThreads_);
  {
    const std::lock_guard<std::mutex> held(lock_);
    startedEarly_ = static_cast<std::size_t>(
        std::count_if(state_.begin() + static_cast<std::ptrdiff_t>(firstCount_), state_.end(),
                      [](JobState s) { return s != JobState::kWaiting; }));
    if (firstFailure_) std::rethrow_exception(firstFailure_);
  }
  return {std::make_move_iterator(readings_.begin()),
          std::make_move_iterator(readings_.begin() + static_cast<std::ptrdiff_t>(firstCount_))};
}

std::vector<Reading> ReadingPool::finishOthers(const Moved& moved) {
  {
    const std::lock_guard<std::mutex> held(lock_);
    finishing_ = true;
  }
  changed_.notify_all();
  // The lowered readings go on at normal priority where that may be had (raising needs
  // privilege or a nice limit); else they finish lowered, which on a machine with idle
  // cores costs nothing, and the readings not yet started run at normal priority.
  raiseLoweredThreads(normalPriority_);
  waitFor(firstCount_, jobs_.size(), moved, true);
  joinAll(otherThreads_);
  {
    const std::lock_guard<std::mutex> held(lock_);
    if (othersFailure_) std::rethrow_exception(othersFailure_);
  }
  return {std::make_move_iterator(readings_.begin() + static_cast<std::ptrdiff_t>(firstCount_)),
          std::make_move_iterator(readings_.end())};
}

void ReadingPool::callOff() {
  stop_ = true;
  changed_.notify_all();
  // A lowered reading must run to see that it is called off: on a busy machine it would
  // wait for idle CPU.
  raiseLoweredThreads(normalPriority_);
  joinAll(otherThreads_);
}

}  // namespace ddv::rescue
