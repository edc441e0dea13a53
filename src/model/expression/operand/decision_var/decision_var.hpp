#pragma once
// The decision-variable record: name, shape, kind and bounds.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/expression/expression.hpp"
#include "model/expression/operand/subscript.hpp"

namespace tw {

enum class DecisionVarKind : std::uint8_t { Binary = 0, Integer = 1, Continuous = 2, SemiInteger = 3, SemiContinuous = 4 };

// "Binary", "Integer", ...: the word that messages put before "Var".
const char* kind_word(DecisionVarKind kind) noexcept;
Result<DecisionVarKind> decision_var_kind_from_str(std::string_view text);

// A bound is a scalar expression, a placeholder of dimension one or more, or
// a subscripted placeholder of dimension one or more. All three are held as
// a handle to their node: the node's own dimensionality tells the
// alternatives apart, so handle equality is the bound equality.
using DecisionVarBound = Expression;

// 0 for a scalar expression bound, else the dimensionality of the
// placeholder or subscript.
std::uint64_t bound_ndim(const DecisionVarBound& bound) noexcept;
// A subscript as a bound: it must leave dimensions and index a placeholder
// directly.
Result<DecisionVarBound> bound_from_subscript(Expression subscript);

class DecisionVar final : public NodeImpl<DecisionVar> {
 public:
  DecisionVar(DecisionVarKind kind, std::string name, std::vector<Expression> shape, DecisionVarBound lower,
              DecisionVarBound upper)
      : NodeImpl(NodeCode::DecisionVar, static_cast<std::uint8_t>(kind), true),
        name_(std::move(name)),
        shape_(std::move(shape)),
        lower_(std::move(lower)),
        upper_(std::move(upper)) {}

  // Builders; none checks anything. A binary variable has the integer
  // literals 0 and 1 as bounds.
  static Rc<DecisionVar> binary(std::string name, std::vector<Expression> shape) {
    return Rc<DecisionVar>::make(DecisionVarKind::Binary, std::move(name), std::move(shape), Expression::integer(0),
                                 Expression::integer(1));
  }
  static Rc<DecisionVar> make(DecisionVarKind kind, std::string name, std::vector<Expression> shape,
                              DecisionVarBound lower, DecisionVarBound upper) {
    return Rc<DecisionVar>::make(kind, std::move(name), std::move(shape), std::move(lower), std::move(upper));
  }

  // The constructors behind the Python classes, also called natively. The
  // bounded form checks that each bound is a scalar or has the variable's
  // dimensionality, the lower bound first; nothing else.
  static Rc<DecisionVar> new_binary(std::string name, std::vector<Expression> shape, std::optional<std::string> latex,
                                    std::optional<std::string> description);
  static Result<Rc<DecisionVar>> try_new_bounded(DecisionVarKind kind, std::string name, std::vector<Expression> shape,
                                                 DecisionVarBound lower, DecisionVarBound upper,
                                                 std::optional<std::string> latex,
                                                 std::optional<std::string> description);

  // variable / divisor: the variable must be a scalar and the divisor free
  // of decision variables. `variable` holds a DecisionVar.
  static Result<Expression> try_div(const Expression& variable, Expression divisor);
  // dividend / variable: always refused.
  static Error err_rdiv(const Expression& variable, const Expression& dividend);

  // The subscript variable[subscripts] of the index operator, which checks
  // the variable before the list (try_index of subscript.hpp checks the list
  // first).
  static Result<Expression> index_by(const Expression& variable, SubscriptList subscripts);
  // The same, the subscripts moved out of `subscripts`.
  static Result<Expression> index_by_moved(const Expression& variable, std::span<Expression> subscripts);

  DecisionVarKind kind() const noexcept { return static_cast<DecisionVarKind>(kind_value()); }
  const std::string& name() const noexcept { return name_; }
  const std::vector<Expression>& shape() const noexcept { return shape_; }
  std::uint64_t ndim() const noexcept { return shape_.size(); }
  const DecisionVarBound& lower_bound() const noexcept { return lower_; }
  const DecisionVarBound& upper_bound() const noexcept { return upper_; }
  const std::optional<std::string>& description() const noexcept { return description_; }
  void set_description(std::optional<std::string> description) { description_ = std::move(description); }

  bool local_eq(const Node& other) const override {
    const auto& o = static_cast<const DecisionVar&>(other);
    return kind_value() == o.kind_value() && name_ == o.name_ && shape_.size() == o.shape_.size();
  }
  // Name and shape; the children hash the bounds too, which equality
  // compares, so the hash stays consistent.
  void local_hash(Hasher& hasher) const override {
    hasher.write_str(name_);
    hasher.write_u64(shape_.size());
  }
  // Walk order: the shape, then the upper bound, then the lower bound.
  void structural_children(std::vector<const TreeRef*>& out) const override {
    for (const Expression& e : shape_) out.push_back(&e);
    out.push_back(&upper_);
    out.push_back(&lower_);
  }

 private:
  std::string name_;
  std::vector<Expression> shape_;
  DecisionVarBound lower_;
  DecisionVarBound upper_;
  std::optional<std::string> description_;
};

}  // namespace tw
