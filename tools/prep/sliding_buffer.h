#pragma once

#include <cstddef>
#include <vector>

namespace ddv::prep {

// The recent part of an endless stream, addressed by the position in the whole stream:
// the streaming stages look a little behind and ahead of the sample they work on, and
// forget what lies behind that. Memory stays bounded by how far they look.
template <typename T>
class SlidingBuffer {
 public:
  void push(const T& value) { items_.push_back(value); }
  void push(const T* values, std::size_t count) {
    items_.insert(items_.end(), values, values + count);
  }
  // Positions begin() .. end() - 1 are held.
  std::size_t begin() const { return first_; }
  std::size_t end() const { return first_ + items_.size() - dropped_; }
  T& operator[](std::size_t position) { return items_[position - first_ + dropped_]; }
  const T& operator[](std::size_t position) const { return items_[position - first_ + dropped_]; }
  // Forgets everything before `position`.
  void dropBefore(std::size_t position) {
    if (position <= first_) return;
    if (position > end()) position = end();
    dropped_ += position - first_;
    first_ = position;
    // The storage is compacted only now and then, so dropping costs little per item.
    if (dropped_ > 4096 && dropped_ * 2 > items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(dropped_));
      dropped_ = 0;
    }
  }

 private:
  std::vector<T> items_;
  std::size_t first_ = 0;    // the stream position of the first item held
  std::size_t dropped_ = 0;  // items at the front of the storage no longer held
};

}  // namespace ddv::prep
