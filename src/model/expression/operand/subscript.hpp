#pragma once
// A subscript: a placeholder, element or decision variable indexed by one or
// more expressions. Indexing a subscript appends to its list, so the
// variable of a built subscript is never itself a subscript.
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/expression/expression.hpp"

namespace tw {

using SubscriptList = std::vector<Expression>;

// A list of index expressions: not empty, and no entry holds a decision
// variable.
Result<SubscriptList> check_subscripts(SubscriptList list);
Result<SubscriptList> concat_subscripts(const SubscriptList& first, const SubscriptList& second);

// The operand itself when it can be indexed (dimensionality one or more),
// else the not-subscriptable error. `operand` is a placeholder, element,
// decision variable or subscript.
Result<Expression> subscripted_variable(Expression operand);

// The error of indexing `variable` with `n` subscripts, more than its
// dimensionality.
Error too_many_subscripts(const Expression& variable, std::uint64_t n);

// Indexes a placeholder, element, decision variable or subscript: the list
// is checked first, then the variable, then the count.
Result<Rc<class Subscript>> try_index(Expression variable, SubscriptList subscripts);

class Subscript final : public NodeImpl<Subscript> {
 public:
  Subscript(Expression variable, SubscriptList subscripts, std::uint64_t ndim)
      : NodeImpl(NodeCode::Subscript, 0, variable.code() == NodeCode::DecisionVar),
        variable_(std::move(variable)),
        subscripts_(std::move(subscripts)),
        ndim_(ndim) {}

  // `variable` comes from subscripted_variable. Fails when there are more
  // subscripts than dimensions; a subscript variable is flattened.
  static Result<Rc<Subscript>> try_new(Expression variable, SubscriptList subscripts);

  const Expression& variable() const noexcept { return variable_; }
  const SubscriptList& subscripts() const noexcept { return subscripts_; }
  std::uint64_t ndim() const noexcept { return ndim_; }
  // The subscript's own LaTeX. Unlike every other node it takes part in
  // equality, and the arithmetic never treats it as "carrying LaTeX", so it
  // is not reported through custom_latex().
  const std::optional<std::string>& own_latex() const noexcept { return *latex_.get(); }

  bool local_eq(const Node& other) const override {
    const auto& o = static_cast<const Subscript&>(other);
    return ndim_ == o.ndim_ && subscripts_.size() == o.subscripts_.size() && latex_ == o.latex_;
  }
  void local_hash(Hasher& hasher) const override {
    hasher.write_u64(subscripts_.size());
    hasher.write_u64(ndim_);
    hasher.write_u8(latex_ ? 1 : 0);
    if (latex_) hasher.write_str(*latex_);
  }
  void structural_children(std::vector<const TreeRef*>& out) const override {
    out.push_back(&variable_);
    for (const Expression& e : subscripts_) out.push_back(&e);
  }
  std::optional<std::string>* mutable_custom_latex() noexcept override { return latex_.get_mut(); }

 private:
  Expression variable_;
  SubscriptList subscripts_;
  std::uint64_t ndim_;
  LatexText latex_;
};

}  // namespace tw
