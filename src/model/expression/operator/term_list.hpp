#pragma once
// An ordered list whose storage is shared between copies.
//
// A copy of a sum is a new handle to the same buffer and length. Appending to
// a list that ends where its buffer ends (the newest copy of a chain built by
// `s = s + t`) writes into the shared buffer in place: the other holders keep
// their shorter length and never see the new item. Any other change first
// gives the list a buffer of its own. Appends in a loop are therefore
// amortised O(1) although every step copies its receiver.
//
// Items are read by index or by iterating a list that is not being changed;
// an append may move the buffer, so hold no reference into it across one.
#include <cstddef>
#include <utility>
#include <vector>

#include "util/pool.hpp"
#include "util/rc.hpp"

namespace tw {

template <class T>
class SharedList {
 public:
  SharedList() = default;
  explicit SharedList(std::vector<T> items) {
    if (!items.empty()) {
      len_ = items.size();
      buf_ = Rc<Buffer>::make(std::move(items));
    }
  }

  std::size_t size() const noexcept { return len_; }
  bool empty() const noexcept { return len_ == 0; }
  const T& operator[](std::size_t i) const noexcept { return buf_->items[i]; }
  const T& front() const noexcept { return buf_->items.front(); }
  const T& back() const noexcept { return buf_->items[len_ - 1]; }
  const T* begin() const noexcept { return buf_ ? buf_->items.data() : nullptr; }
  const T* end() const noexcept { return begin() + len_; }

  void push_back(T item) {
    if (!buf_) {
      buf_ = Rc<Buffer>::make();
    } else if (buf_->items.size() != len_) {
      own();
    }
    buf_->items.push_back(std::move(item));
    ++len_;
  }

  // Runs `change` on a vector that this list alone owns, then adopts its size.
  template <class F>
  void edit(F&& change) {
    own();
    change(buf_->items);
    len_ = buf_->items.size();
  }

  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

 private:
  struct Buffer : RcObject, Pooled {
    Buffer() = default;
    explicit Buffer(std::vector<T> v) : items(std::move(v)) {}
    std::vector<T> items;
  };

  void own() {
    if (!buf_) {
      buf_ = Rc<Buffer>::make();
    } else if (!buf_.unique()) {
      buf_ = Rc<Buffer>::make(std::vector<T>(begin(), end()));
    } else if (buf_->items.size() != len_) {
      buf_->items.erase(buf_->items.begin() + static_cast<std::ptrdiff_t>(len_), buf_->items.end());
    }
  }

  Rc<Buffer> buf_;
  std::size_t len_ = 0;
};

}  // namespace tw
