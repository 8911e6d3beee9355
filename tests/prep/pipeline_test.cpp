#include "prep/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace ddv::prep {
namespace {

struct Item {
  std::vector<double> values;
};

// Three stages that each carry state from item to item, as the preparation's filters do:
// a running sum, a one-pole low-pass and a delay by one item.
std::vector<Pipeline<Item>::Stage> statefulStages(double& sum, double& pole, Item& held) {
  return {{[&sum](Item& item) {
             for (double& v : item.values) v = sum += v;
           },
           1},
          {[&pole](Item& item) {
             for (double& v : item.values) v = pole += 0.1 * (v - pole);
           },
           2},
          {[&held](Item& item) { std::swap(held.values, item.values); }, 1}};
}

std::vector<double> run(std::size_t threads, std::size_t items, std::size_t depth) {
  double sum = 0, pole = 0;
  Item held;
  Pipeline<Item> pipeline(statefulStages(sum, pole, held), threads, depth);
  std::vector<double> out;
  auto take = [&](bool wait) {
    bool ended = false;
    while (auto item = pipeline.pop(wait, ended)) {
      out.insert(out.end(), item->values.begin(), item->values.end());
    }
    return ended;
  };
  for (std::size_t k = 0; k < items; ++k) {
    auto item = std::make_unique<Item>();
    for (std::size_t j = 0; j < 1 + k % 5; ++j) item->values.push_back(std::sin(double(k + j)));
    pipeline.push(std::move(item));
    take(false);
  }
  pipeline.push(nullptr);
  while (!take(true)) {
  }
  return out;
}

// Queues of any depth: each group takes its items in batches of half of it, and the stream
// may end in the middle of a batch.
TEST(Pipeline, GivesTheSameOnAnyNumberOfThreads) {
  for (const std::size_t items : {200u, 203u}) {
    const std::vector<double> one = run(1, items, 2);
    ASSERT_GT(one.size(), 400u);
    for (const std::size_t depth : {1u, 2u, 5u, 8u}) {
      for (const std::size_t threads : {2u, 3u, 4u, 8u}) {
        EXPECT_TRUE(run(threads, items, depth) == one)
            << threads << " threads, depth " << depth << ", " << items << " items";
      }
    }
  }
}

TEST(Pipeline, HandsOnAStagesFailure) {
  for (const std::size_t threads : {1u, 3u}) {
    int seen = 0;
    Pipeline<Item> pipeline({{[](Item&) {}, 1},
                             {[&seen](Item&) {
                                if (++seen == 3) throw std::runtime_error("broken");
                              },
                              1}},
                            threads, 1);
    auto attempt = [&] {
      for (int k = 0; k < 100; ++k) {
        pipeline.push(std::make_unique<Item>());
        bool ended = false;
        pipeline.pop(false, ended);
      }
      pipeline.push(nullptr);
      bool ended = false;
      while (!ended) pipeline.pop(true, ended);
    };
    EXPECT_THROW(attempt(), std::runtime_error) << threads << " threads";
  }
}

}  // namespace
}  // namespace ddv::prep
