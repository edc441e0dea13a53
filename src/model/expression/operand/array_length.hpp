#pragma once
// The length of a placeholder, element or subscripted placeholder or element
// along one axis; known only when instance data is given.
#include <optional>
#include <string>

#include "error/error.hpp"
#include "model/expression/expression.hpp"

namespace tw {

// The operand itself when a length can be taken of it: dimension one or
// more, and not a subscripted decision variable.
Result<Expression> array_of(Expression operand);

// The length of a placeholder, element or subscript along `axis`, with no
// LaTeX text or description. A scalar subscript is refused before the
// operand checks.
Result<Rc<class ArrayLength>> length_at(Expression operand, std::uint64_t axis);

class ArrayLength final : public NodeImpl<ArrayLength> {
 public:
  ArrayLength(Expression array, std::uint64_t axis, std::optional<std::string> latex,
              std::optional<std::string> description)
      : NodeImpl(NodeCode::ArrayLength, 0, false),
        array_(std::move(array)),
        axis_(axis),
        description_(std::move(description)) {
    if (latex) *mutable_custom_latex() = std::move(latex);
  }

  // The one check: the axis is below the array's dimensionality.
  static Result<Rc<ArrayLength>> try_new(Expression array, std::uint64_t axis,
                                         std::optional<std::string> latex = std::nullopt,
                                         std::optional<std::string> description = std::nullopt);

  const Expression& array() const noexcept { return array_; }
  std::uint64_t axis() const noexcept { return axis_; }
  const std::optional<std::string>& description() const noexcept { return description_; }
  void set_description(std::optional<std::string> description) { description_ = std::move(description); }

  bool local_eq(const Node& other) const override { return axis_ == static_cast<const ArrayLength&>(other).axis_; }
  void local_hash(Hasher& hasher) const override { hasher.write_u64(axis_); }
  void structural_children(std::vector<const TreeRef*>& out) const override { out.push_back(&array_); }

 private:
  Expression array_;
  std::uint64_t axis_;
  std::optional<std::string> description_;
};

}  // namespace tw
