#pragma once
// An element: the index variable of reductions and forall lists, ranging
// over a set. Its dimensionality is the set's minus one.
#include <optional>
#include <string>

#include "model/expression/operand/set.hpp"

namespace tw {

class Element final : public NodeImpl<Element> {
 public:
  Element(std::string name, Set belong_to, std::optional<std::string> description, std::optional<std::string> latex)
      : NodeImpl(NodeCode::Element, 0, false),
        name_(std::move(name)),
        ndim_(belong_to.kind() == SetKind::Range ? 0 : belong_to.ndim() - 1),
        belong_to_(std::move(belong_to)),
        description_(std::move(description)) {
    if (latex) *mutable_custom_latex() = std::move(latex);
  }

  // With the dimensionality given instead of taken from the set: for
  // elements read back from elsewhere, which keep the count they carried.
  Element(std::string name, std::uint64_t ndim, Set belong_to, std::optional<std::string> description,
          std::optional<std::string> latex)
      : NodeImpl(NodeCode::Element, 0, false),
        name_(std::move(name)),
        ndim_(ndim),
        belong_to_(std::move(belong_to)),
        description_(std::move(description)) {
    if (latex) *mutable_custom_latex() = std::move(latex);
  }

  // Cannot fail; kept as a result like the other constructors.
  static Result<Rc<Element>> try_new(std::string name, Set belong_to, std::optional<std::string> description,
                                     std::optional<std::string> latex) {
    return Rc<Element>::make(std::move(name), std::move(belong_to), std::move(description), std::move(latex));
  }

  const std::string& name() const noexcept { return name_; }
  std::uint64_t ndim() const noexcept { return ndim_; }
  const Set& belong_to() const noexcept { return belong_to_; }
  const std::optional<std::string>& description() const noexcept { return description_; }

  // Name, ndim and the set; the set's operands are compared as children.
  bool local_eq(const Node& other) const override {
    const auto& o = static_cast<const Element&>(other);
    return ndim_ == o.ndim_ && belong_to_.kind() == o.belong_to_.kind() && name_ == o.name_;
  }
  void local_hash(Hasher& hasher) const override {
    hasher.write_str(name_);
    hasher.write_u64(ndim_);
    hasher.write_u8(static_cast<std::uint8_t>(belong_to_.kind()));
  }
  void structural_children(std::vector<const TreeRef*>& out) const override { belong_to_.children(out); }

 private:
  std::string name_;
  std::uint64_t ndim_;
  Set belong_to_;
  std::optional<std::string> description_;
};

}  // namespace tw
