#pragma once
// A placeholder: the symbol for a piece of instance data, a scalar or an
// array of `ndim` dimensions.
//
// Every data operand (placeholder, element, subscript, array length,
// decision variable) is a node of the expression tree, whatever its
// dimensionality; an `Expression` handle to a non-scalar operand is used
// only as the operand's handle (inside sets, subscripts, array lengths and
// Python objects) and becomes an arithmetic expression only through
// `scalar_expression` (operand.hpp), which refuses dimensions.
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/expression/expression.hpp"
#include "model/expression/operand/data_type.hpp"

namespace tw {

class Placeholder final : public NodeImpl<Placeholder> {
 public:
  // Entry i is the length of axis i, or empty for "the length of the data".
  using Shape = std::vector<std::optional<Expression>>;

  Placeholder(std::string name, std::uint64_t ndim, std::optional<Shape> shape, std::optional<PyDataType> dtype,
              bool jagged, std::optional<std::string> description, std::optional<std::string> latex)
      : NodeImpl(NodeCode::Placeholder, 0, false),
        name_(std::move(name)),
        ndim_(ndim),
        shape_(std::move(shape)),
        dtype_(dtype),
        jagged_(jagged),
        description_(std::move(description)) {
    if (latex) *mutable_custom_latex() = std::move(latex);
  }

  // Reconciles `ndim` with `shape`: both given must agree; `ndim` alone
  // leaves the shape absent; `shape` alone fixes `ndim`; neither is a
  // scalar with an empty shape. Note the order: description before latex.
  static Result<Rc<Placeholder>> try_new(std::string name, std::optional<std::uint64_t> ndim,
                                         std::optional<Shape> shape, std::optional<PyDataType> dtype, bool jagged,
                                         std::optional<std::string> description, std::optional<std::string> latex);

  const std::string& name() const noexcept { return name_; }
  std::uint64_t ndim() const noexcept { return ndim_; }
  const std::optional<Shape>& shape() const noexcept { return shape_; }
  std::optional<PyDataType> dtype() const noexcept { return dtype_; }
  bool jagged() const noexcept { return jagged_; }
  const std::optional<std::string>& description() const noexcept { return description_; }

  // Equal by name and ndim alone.
  bool local_eq(const Node& other) const override {
    const auto& o = static_cast<const Placeholder&>(other);
    return ndim_ == o.ndim_ && name_ == o.name_;
  }
  void local_hash(Hasher& hasher) const override {
    hasher.write_str(name_);
    hasher.write_u64(ndim_);
  }
  // A leaf: the shape entries are neither compared nor walked.
  void structural_children(std::vector<const TreeRef*>&) const override {}

 private:
  std::string name_;
  std::uint64_t ndim_;
  std::optional<Shape> shape_;
  std::optional<PyDataType> dtype_;
  bool jagged_;
  std::optional<std::string> description_;
};

}  // namespace tw
