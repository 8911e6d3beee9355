#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ddv::prep {

// Stages run in order on every item of a stream. On one thread the caller runs every
// stage on each item as it is pushed; on more, the stages are shared out in groups of
// neighbours, each group on a thread of its own, and the items pass from group to group
// through short queues. Every stage keeps its own state and sees every item in order
// whichever thread runs it, so the result is the same, bit for bit, on any number of
// threads: the threads change when the work is done, never what is computed.
//
// Memory: at most `depth` items wait between two groups; finished items wait for the
// caller, who takes them after every push.
template <typename Item>
class Pipeline {
 public:
  struct Stage {
    std::function<void(Item&)> run;
    double cost = 1;  // a rough share of the time, to balance the groups
  };

  Pipeline(std::vector<Stage> stages, std::size_t threads, std::size_t depth = 8)
      : stages_(std::move(stages)),
        batch_(std::max<std::size_t>(1, depth / 2)),
        room_(std::max<std::size_t>(1, std::max<std::size_t>(1, depth) - batch_)) {
    const std::vector<std::size_t> ends = groupEnds(std::max<std::size_t>(1, threads));
    if (ends.size() <= 1) return;                   // the caller runs everything
    queues_ = std::vector<Queue>(ends.size() + 1);  // the last: out of the last group
    std::size_t from = 0;
    try {
      for (std::size_t g = 0; g < ends.size(); ++g) {
        threads_.emplace_back([this, g, from, to = ends[g]] { work(g, from, to); });
        from = ends[g];
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the caller runs every stage, as with one thread.
      breakAll();
      for (std::thread& t : threads_) t.join();
      threads_.clear();
      queues_.clear();
      broken_ = false;
    }
  }

  ~Pipeline() {
    breakAll();
    for (std::thread& t : threads_) t.join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  std::size_t threads() const { return std::max<std::size_t>(1, threads_.size()); }

  // Hands on the next item (waits while the first group is `depth` items behind);
  // nullptr ends the stream. Rethrows the failure of any stage.
  void push(std::unique_ptr<Item> item) {
    if (threads_.empty()) {
      if (item) {
        for (Stage& s : stages_) s.run(*item);
      }
      done_.push_back(std::move(item));
      return;
    }
    if (!put(queues_[0], std::move(item), true)) rethrow();
  }

  // The next finished item, in order. With `wait`, waits for it; without, returns nullptr
  // when none is ready. After the end of the stream it returns nullptr and sets `ended`.
  std::unique_ptr<Item> pop(bool wait, bool& ended) {
    ended = false;
    if (threads_.empty()) {
      if (done_.empty()) return nullptr;
      std::unique_ptr<Item> item = std::move(done_.front());
      done_.pop_front();
      ended = item == nullptr;
      return item;
    }
    Queue& out = queues_.back();
    std::unique_lock<std::mutex> held(out.lock);
    if (wait) {
      out.waiting = true;
      out.filled.wait(held, [&] { return broken_ || !out.items.empty(); });
      out.waiting = false;
    }
    if (broken_) {
      held.unlock();
      rethrow();
      return nullptr;
    }
    if (out.items.empty()) return nullptr;
    std::unique_ptr<Item> item = std::move(out.items.front());
    out.items.pop_front();
    ended = item == nullptr;
    return item;
  }

 private:
  // The items into a group. Each has its own lock, so that the hand-overs along the
  // pipeline do not wait for each other, and each side is woken only when what it waits
  // for has come: a group for a batch of items (or the end), the one before it for room
  // for a batch. Every wake-up is a switch between threads, which costs more than a block's
  // work on a small stage.
  struct Queue {
    std::mutex lock;
    std::deque<std::unique_ptr<Item>> items;
    std::condition_variable filled;   // a batch (or the end) came
    std::condition_variable emptied;  // room for a batch
    bool waiting = false;             // someone waits on `filled`
    bool full = false;                // someone waits on `emptied`
  };

  void rethrow() {
    std::lock_guard<std::mutex> held(failureLock_);
    if (failure_) std::rethrow_exception(failure_);
  }

  void breakAll() {
    broken_ = true;
    for (Queue& q : queues_) {
      std::lock_guard<std::mutex> held(q.lock);
      q.filled.notify_all();
      q.emptied.notify_all();
    }
  }

  // Into `q`, waiting for room unless it is the last (the caller's, who takes what is there
  // after every push). False when the pipeline broke.
  bool put(Queue& q, std::unique_ptr<Item> item, bool bounded) {
    std::unique_lock<std::mutex> held(q.lock);
    if (bounded && q.items.size() >= room_) {
      q.full = true;
      q.emptied.wait(held, [&] { return broken_ || q.items.size() < room_; });
      q.full = false;
    }
    if (broken_) return false;
    const bool end = item == nullptr;
    q.items.push_back(std::move(item));
    if (q.waiting && (end || q.items.size() >= batch_ || !bounded)) q.filled.notify_one();
    return true;
  }

  // The ends of the groups of stages: contiguous runs whose largest cost is least.
  std::vector<std::size_t> groupEnds(std::size_t threads) const {
    const std::size_t n = stages_.size();
    const std::size_t groups = std::min(threads, n);
    if (groups <= 1) return {n};
    // best[g][k]: the least largest cost of the first k stages in g groups.
    std::vector<double> prefix(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) prefix[k + 1] = prefix[k] + stages_[k].cost;
    const double none = 1e300;
    std::vector<std::vector<double>> best(groups + 1, std::vector<double>(n + 1, none));
    std::vector<std::vector<std::size_t>> cut(groups + 1, std::vector<std::size_t>(n + 1, 0));
    best[0][0] = 0;
    for (std::size_t g = 1; g <= groups; ++g) {
      for (std::size_t k = g; k <= n; ++k) {
        for (std::size_t j = g - 1; j < k; ++j) {
          const double largest = std::max(best[g - 1][j], prefix[k] - prefix[j]);
          if (largest < best[g][k]) {
            best[g][k] = largest;
            cut[g][k] = j;
          }
        }
      }
    }
    std::vector<std::size_t> ends(groups);
    std::size_t k = n;
    for (std::size_t g = groups; g > 0; --g) {
      ends[g - 1] = k;
      k = cut[g][k];
    }
    return ends;
  }

  void work(std::size_t group, std::size_t from, std::size_t to) {
    Queue& in = queues_[group];
    Queue& out = queues_[group + 1];
    const bool lastGroup = group + 2 == queues_.size();
    std::vector<std::unique_ptr<Item>> taken;
    for (;;) {
      {
        std::unique_lock<std::mutex> held(in.lock);
        // A batch at a time, not each item alone: fewer hand-overs between threads.
        in.waiting = true;
        in.filled.wait(held, [&] {
          return broken_ || in.items.size() >= batch_ ||
                 (!in.items.empty() && in.items.back() == nullptr);
        });
        in.waiting = false;
        if (broken_) return;
        while (!in.items.empty() && taken.size() < batch_) {
          taken.push_back(std::move(in.items.front()));
          in.items.pop_front();
        }
        if (in.full && in.items.size() < room_) in.emptied.notify_one();
      }
      for (std::unique_ptr<Item>& item : taken) {
        const bool end = item == nullptr;
        if (!end) {
          try {
            for (std::size_t s = from; s < to; ++s) stages_[s].run(*item);
          } catch (...) {
            {
              std::lock_guard<std::mutex> held(failureLock_);
              if (!failure_) failure_ = std::current_exception();
            }
            breakAll();
            return;
          }
        }
        if (!put(out, std::move(item), !lastGroup) || end) return;
      }
      taken.clear();
    }
  }

  std::vector<Stage> stages_;
  std::size_t batch_;          // the items a group waits for and takes at once (fewer at the end)
  std::size_t room_;           // the items a queue holds besides the batch its group works on
  std::vector<Queue> queues_;  // into each group, and out of the last
  std::deque<std::unique_ptr<Item>> done_;  // on one thread: the finished items
  std::mutex failureLock_;
  std::exception_ptr failure_;
  std::atomic<bool> broken_ = false;
  std::vector<std::thread> threads_;
};

// An item to fill for the next push: a finished one from `spare` when there is one, so that
// its buffers are used again, else a new one.
template <typename Item>
std::unique_ptr<Item> spareOrNew(std::vector<std::unique_ptr<Item>>& spare) {
  if (spare.empty()) return std::make_unique<Item>();
  std::unique_ptr<Item> item = std::move(spare.back());
  spare.pop_back();
  return item;
}

}  // namespace ddv::prep
