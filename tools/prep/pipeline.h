#pragma once

#include <algorithm>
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
        depth_(std::max<std::size_t>(1, depth)),
        batch_(std::max<std::size_t>(1, depth_ / 2)) {
    const std::vector<std::size_t> ends = groupEnds(std::max<std::size_t>(1, threads));
    if (ends.size() <= 1) return;  // the caller runs everything
    queues_ = std::vector<Queue>(ends.size());
    std::size_t from = 0;
    try {
      for (std::size_t g = 0; g < ends.size(); ++g) {
        threads_.emplace_back([this, g, from, to = ends[g]] { work(g, from, to); });
        from = ends[g];
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the caller runs every stage, as with one thread.
      {
        std::lock_guard<std::mutex> held(lock_);
        breakLocked();
      }
      for (std::thread& t : threads_) t.join();
      threads_.clear();
      broken_ = false;
    }
  }

  ~Pipeline() {
    {
      std::lock_guard<std::mutex> held(lock_);
      breakLocked();
    }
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
    std::unique_lock<std::mutex> held(lock_);
    Queue& first = queues_[0];
    first.changed.wait(held, [&] { return broken_ || first.items.size() < depth_; });
    rethrow();
    first.items.push_back(std::move(item));
    first.changed.notify_all();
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
    std::unique_lock<std::mutex> held(lock_);
    if (wait) finished_.wait(held, [&] { return broken_ || !done_.empty(); });
    rethrow();
    if (done_.empty()) return nullptr;
    std::unique_ptr<Item> item = std::move(done_.front());
    done_.pop_front();
    ended = item == nullptr;
    return item;
  }

 private:
  struct Queue {
    std::deque<std::unique_ptr<Item>> items;
    std::condition_variable changed;  // an item came or went (the group and the one before)
  };

  void rethrow() {
    if (failure_) std::rethrow_exception(failure_);
  }

  void breakLocked() {
    broken_ = true;
    for (Queue& q : queues_) q.changed.notify_all();
    finished_.notify_all();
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
    const bool lastGroup = group + 1 == queues_.size();
    for (;;) {
      std::unique_ptr<Item> item;
      {
        std::unique_lock<std::mutex> held(lock_);
        // Woken for a few items at a time, not for each: fewer hand-overs between threads.
        in.changed.wait(held, [&] {
          return broken_ || in.items.size() >= batch_ ||
                 (!in.items.empty() && in.items.back() == nullptr);
        });
        if (broken_) return;
        item = std::move(in.items.front());
        in.items.pop_front();
        in.changed.notify_all();
      }
      const bool end = item == nullptr;
      if (!end) {
        try {
          for (std::size_t s = from; s < to; ++s) stages_[s].run(*item);
        } catch (...) {
          std::lock_guard<std::mutex> held(lock_);
          if (!failure_) failure_ = std::current_exception();
          breakLocked();
          return;
        }
      }
      {
        std::unique_lock<std::mutex> held(lock_);
        if (lastGroup) {
          done_.push_back(std::move(item));
          finished_.notify_all();
        } else {
          Queue& out = queues_[group + 1];
          out.changed.wait(held, [&] { return broken_ || out.items.size() < depth_; });
          if (broken_) return;
          out.items.push_back(std::move(item));
          out.changed.notify_all();
        }
      }
      if (end) return;
    }
  }

  std::vector<Stage> stages_;
  std::size_t depth_;
  std::size_t batch_;  // the items a group waits for before it starts (fewer at the end)
  std::mutex lock_;
  std::vector<Queue> queues_;               // into each group
  std::deque<std::unique_ptr<Item>> done_;  // out of the last
  std::condition_variable finished_;        // an item came out of the last group
  std::exception_ptr failure_;
  bool broken_ = false;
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
