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
// Lists of up to `Inline` items keep them in the list itself instead: the
// term lists of a model are mostly the two factors of a product such as
// `c[k] * x[k]`, for which a buffer would cost two more blocks a term.
// Copies of such a list copy its items.
//
// Items are read by index or by iterating a list that is not being changed;
// an append may move the items, so hold no reference into them across one.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "util/pool.hpp"
#include "util/rc.hpp"

namespace tw {

template <class T, std::size_t Inline = 0>
class SharedList {
 public:
  SharedList() = default;
  explicit SharedList(std::vector<T> items) {
    if (items.size() <= kInline) {
      for (T& item : items) new (slot(len_++)) T(std::move(item));
    } else {
      len_ = items.size();
      buf_ = Rc<Buffer>::make(std::move(items));
    }
  }
  SharedList(const SharedList& other) : buf_(other.buf_), len_(other.len_) {
    if (!buf_) {
      len_ = 0;
      for (; len_ < other.len_; ++len_) new (slot(len_)) T(other.slot(len_)[0]);
    }
  }
  SharedList(SharedList&& other) noexcept : buf_(std::move(other.buf_)), len_(other.len_) {
    if (!buf_) {
      for (std::size_t i = 0; i < len_; ++i) new (slot(i)) T(std::move(other.slot(i)[0]));
      other.clear_inline();
    }
    other.len_ = 0;
  }
  SharedList& operator=(const SharedList& other) {
    if (this != &other) {
      SharedList copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  SharedList& operator=(SharedList&& other) noexcept {
    if (this != &other) {
      this->~SharedList();
      new (this) SharedList(std::move(other));
    }
    return *this;
  }
  ~SharedList() {
    if (!buf_) clear_inline();
  }

  std::size_t size() const noexcept { return len_; }
  bool empty() const noexcept { return len_ == 0; }
  const T& operator[](std::size_t i) const noexcept { return begin()[i]; }
  const T& front() const noexcept { return begin()[0]; }
  const T& back() const noexcept { return begin()[len_ - 1]; }
  const T* begin() const noexcept { return buf_ ? buf_->items.data() : slot(0); }
  const T* end() const noexcept { return begin() + len_; }

  void push_back(T item) {
    if (!buf_ && len_ < kInline) {
      new (slot(len_)) T(std::move(item));
      ++len_;
      return;
    }
    if (!buf_ || buf_->items.size() != len_) own();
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
  static constexpr std::size_t kInline = Inline;

  struct Buffer : RcObject, Pooled {
    Buffer() = default;
    explicit Buffer(std::vector<T> v) : items(std::move(v)) {}
    std::vector<T> items;
  };

  T* slot(std::size_t i) noexcept { return std::launder(reinterpret_cast<T*>(inline_)) + i; }
  const T* slot(std::size_t i) const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)) + i; }
  void clear_inline() noexcept {
    for (std::size_t i = len_; i-- > 0;) slot(i)->~T();
    len_ = 0;
  }

  // Gives the list a buffer of its own holding exactly its items.
  void own() {
    if (!buf_) {
      std::vector<T> items;
      items.reserve(kInline * 2 + 1);
      for (std::size_t i = 0; i < len_; ++i) items.push_back(std::move(*slot(i)));
      std::size_t n = len_;
      clear_inline();
      buf_ = Rc<Buffer>::make(std::move(items));
      len_ = n;
    } else if (!buf_.unique()) {
      buf_ = Rc<Buffer>::make(std::vector<T>(begin(), end()));
    } else if (buf_->items.size() != len_) {
      buf_->items.erase(buf_->items.begin() + static_cast<std::ptrdiff_t>(len_), buf_->items.end());
    }
  }

  Rc<Buffer> buf_;
  std::size_t len_ = 0;
  alignas(T) unsigned char inline_[(kInline > 0 ? kInline : 1) * sizeof(T)];
};

}  // namespace tw
