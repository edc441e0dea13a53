#pragma once
// A node's user LaTeX, held out of line. Most nodes never get one, so the
// slot costs one pointer, null while no text was ever set; readers see an
// empty optional then. Copies copy the text, as a copied node owns its own.
#include <memory>
#include <optional>
#include <string>

namespace tw {

class LatexText {
 public:
  LatexText() noexcept = default;
  LatexText(std::optional<std::string> text) {  // NOLINT: reads as the optional it stands for
    if (text) p_ = std::make_unique<std::optional<std::string>>(std::move(text));
  }
  LatexText(const LatexText& other)
      : p_(other.p_ && other.p_->has_value() ? std::make_unique<std::optional<std::string>>(*other.p_) : nullptr) {}
  LatexText(LatexText&&) noexcept = default;
  LatexText& operator=(const LatexText& other) {
    if (this != &other) *this = LatexText(other);
    return *this;
  }
  LatexText& operator=(LatexText&&) noexcept = default;
  ~LatexText() = default;

  const std::optional<std::string>* get() const noexcept { return p_ ? p_.get() : &none(); }
  std::optional<std::string>* get_mut() {
    if (!p_) p_ = std::make_unique<std::optional<std::string>>();
    return p_.get();
  }

  explicit operator bool() const noexcept { return p_ && p_->has_value(); }
  const std::string& operator*() const noexcept { return **p_; }
  friend bool operator==(const LatexText& a, const LatexText& b) { return *a.get() == *b.get(); }

 private:
  static const std::optional<std::string>& none() noexcept {
    static const std::optional<std::string> empty;
    return empty;
  }
  std::unique_ptr<std::optional<std::string>> p_;
};

}  // namespace tw
