#pragma once
// An ordered list whose storage is shared between copies.
//
// A copy of a sum is a new handle to the same buffer and length. Appending to
// a list that ends where its buffer ends (the newest copy of a chain built by
// `s = s + t`) writes into the shared buffer in place while it has room: the
// other holders keep their shorter length and never see the new item, and
// their items never move. Any other change first
// gives the list a buffer of its own. Appends in a loop are therefore
// amortised O(1) although every step copies its receiver.
//
// Lists of up to `Inline` items keep them in the list itself instead: the
// term lists of a model are mostly the two factors of a product such as
// `c[k] * x[k]`, for which a buffer would cost two more blocks a term.
// Copies of such a list copy its items.
//
// The list does not know which of the two it is: its owner keeps that in a
// byte of its own (State), where it costs no padding, and hands it to every
// call. The items and the buffer handle share the same bytes.
//
// Items are read by index or by iterating a list that is not being changed;
// an append may move the items, so hold no reference into them across one.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "util/pool.hpp"
#include "util/rc.hpp"

namespace tw {

template <class T, std::size_t Inline>
class SharedList {
 public:
  // The inline length, or kShared when the items are in a buffer.
  using State = std::uint8_t;
  static constexpr State kShared = 0x80;
  static_assert(Inline < kShared);

  SharedList() noexcept = default;
  SharedList(const SharedList&) = delete;
  SharedList& operator=(const SharedList&) = delete;
  // The owner calls destroy() with its state; nothing is released here.
  ~SharedList() = default;

  // Fills an empty list; returns its state.
  State assign(std::vector<T> items) {
    if (items.size() <= Inline) {
      for (std::size_t i = 0; i < items.size(); ++i) new (slot(i)) T(std::move(items[i]));
      return static_cast<State>(items.size());
    }
    adopt(std::move(items));
    return kShared;
  }
  // Fills an empty list with two items; returns its state.
  State assign(T first, T second) {
    static_assert(Inline >= 2);
    new (slot(0)) T(std::move(first));
    new (slot(1)) T(std::move(second));
    return 2;
  }
  // Makes an empty list a copy of `other` (in state `state`, which the copy
  // takes too).
  void copy_from(const SharedList& other, State state) {
    if (state == kShared) {
      shared() = other.shared();
      rc_retain(shared().buffer);
    } else {
      for (std::size_t i = 0; i < state; ++i) new (slot(i)) T(*other.slot(i));
    }
  }
  void destroy(State state) noexcept {
    if (state == kShared) {
      rc_release(shared().buffer);
    } else {
      for (std::size_t i = state; i-- > 0;) slot(i)->~T();
    }
  }

  std::size_t size(State state) const noexcept { return state == kShared ? shared().len : state; }
  const T* begin(State state) const noexcept { return state == kShared ? shared().buffer->items.data() : slot(0); }
  std::span<const T> view(State state) const noexcept { return {begin(state), size(state)}; }
  // Whether other lists hold the same buffer: an item then has one handle
  // but as many holders as there are lists long enough to reach it.
  bool buffer_shared(State state) const noexcept { return state == kShared && shared().buffer->ref_count() > 1; }

  void push_back(State& state, T item) {
    if (state != kShared && state < Inline) {
      new (slot(state)) T(std::move(item));
      ++state;
      return;
    }
    // A full buffer that other lists share is not grown in place: growing
    // moves the items, and the other holders' items with them, from under
    // whoever holds a reference into those lists (the evaluator keeps
    // pointers to the terms of the nodes it has compiled).
    if (state != kShared || shared().buffer->items.size() != shared().len ||
        (shared().buffer->ref_count() != 1 && shared().len == shared().buffer->items.capacity()))
      own(state);
    shared().buffer->items.push_back(std::move(item));
    ++shared().len;
  }

  // Runs `change` on a vector that this list alone owns, then adopts its size.
  template <class F>
  void edit(State& state, F&& change) {
    own(state);
    change(shared().buffer->items);
    shared().len = shared().buffer->items.size();
  }

 private:
  struct Buffer : RcObject, Pooled {
    explicit Buffer(std::vector<T> v) : items(std::move(v)) {}
    std::vector<T> items;
  };
  struct Shared {
    Buffer* buffer;
    std::size_t len;
  };
  static constexpr std::size_t kBytes = Inline * sizeof(T) > sizeof(Shared) ? Inline * sizeof(T) : sizeof(Shared);

  T* slot(std::size_t i) noexcept { return std::launder(reinterpret_cast<T*>(bytes_)) + i; }
  const T* slot(std::size_t i) const noexcept { return std::launder(reinterpret_cast<const T*>(bytes_)) + i; }
  Shared& shared() noexcept { return *std::launder(reinterpret_cast<Shared*>(bytes_)); }
  const Shared& shared() const noexcept { return *std::launder(reinterpret_cast<const Shared*>(bytes_)); }

  // Puts the items in a new buffer; the list holds nothing before.
  void adopt(std::vector<T> items) {
    std::size_t n = items.size();
    auto* buffer = new Buffer(std::move(items));
    rc_retain(buffer);
    shared() = {buffer, n};
  }

  // Gives the list a buffer of its own holding exactly its items.
  void own(State& state) {
    if (state != kShared) {
      // A power of two, so that doubling keeps the capacity a power of two:
      // a sum of 10^5 terms then holds 2^17 slots, not 5 * 2^15.
      std::vector<T> items;
      items.reserve(std::bit_ceil(Inline * 2 + 1));
      for (std::size_t i = 0; i < state; ++i) items.push_back(std::move(*slot(i)));
      destroy(state);
      adopt(std::move(items));
      state = kShared;
      return;
    }
    Shared& s = shared();
    if (s.buffer->ref_count() != 1) {
      auto* buffer = new Buffer(std::vector<T>(s.buffer->items.begin(), s.buffer->items.begin() + s.len));
      rc_retain(buffer);
      rc_release(s.buffer);
      s.buffer = buffer;
    } else if (s.buffer->items.size() != s.len) {
      s.buffer->items.erase(s.buffer->items.begin() + static_cast<std::ptrdiff_t>(s.len), s.buffer->items.end());
    }
  }

  alignas(T) alignas(Shared) unsigned char bytes_[kBytes];
};

}  // namespace tw
