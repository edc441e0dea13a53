#pragma once
// Intrusive, non-atomic reference counting for immutable model nodes.
//
// Every Python operator copies its receiver, so model trees are shared
// instead of deep-copied: a copy of an expression is a new handle to the same
// nodes. Nodes never change while shared; the one mutation (a user LaTeX
// text) copies the node first when it has other holders. The count is not
// atomic because every entry into the module runs under the interpreter lock.
//
// Releasing the last handle of a deep tree must not recurse once per level,
// so destruction is deferred: a node whose count drops to zero while another
// node is being destroyed is queued and destroyed by the outermost release.
//
// The count is 32 bits so that a node's own small fields fill the rest of
// the word. A count that reaches its largest value stays there and the
// object is never freed: that many holders (each 16 bytes or more) cannot
// all be released before memory runs out anyway.
#include <cstdint>
#include <limits>
#include <utility>

namespace tw {

class RcObject {
 public:
  RcObject() = default;
  RcObject(const RcObject&) noexcept {}
  RcObject& operator=(const RcObject&) noexcept { return *this; }
  virtual ~RcObject() = default;

  std::uint64_t ref_count() const noexcept { return refs_; }

 private:
  static constexpr std::uint32_t kPinned = std::numeric_limits<std::uint32_t>::max();
  template <class>
  friend class Rc;
  friend void rc_retain(const RcObject* object) noexcept;
  friend void rc_release(const RcObject* object) noexcept;
  mutable std::uint32_t refs_ = 0;
};

inline void rc_retain(const RcObject* object) noexcept {
  if (object->refs_ != RcObject::kPinned) ++object->refs_;
}

// Destroys an object whose last handle went away (deferred when another
// destruction is in progress).
void rc_destroy(const RcObject* object) noexcept;

// Inline, since most releases only count down.
inline void rc_release(const RcObject* object) noexcept {
  if (object->refs_ == RcObject::kPinned || --object->refs_ != 0) return;
  rc_destroy(object);
}

template <class T>
class Rc {
 public:
  Rc() noexcept = default;
  explicit Rc(T* object) noexcept : p_(object) { retain(); }
  Rc(const Rc& other) noexcept : p_(other.p_) { retain(); }
  Rc(Rc&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  Rc(const Rc<U>& other) noexcept : p_(other.get()) { retain(); }
  ~Rc() { reset(); }

  Rc& operator=(Rc other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  template <class... Args>
  static Rc make(Args&&... args) {
    return Rc(new T(std::forward<Args>(args)...));
  }

  void reset() noexcept {
    if (p_ != nullptr) rc_release(std::exchange(p_, nullptr));
  }

  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool unique() const noexcept { return p_ != nullptr && p_->refs_ == 1; }

 private:
  void retain() noexcept {
    if (p_ != nullptr) rc_retain(p_);
  }
  T* p_ = nullptr;
};

}  // namespace tw
