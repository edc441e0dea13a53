#pragma once
#include <optional>
#include <string>

#include "model/expression/expression.hpp"
#include "model/expression/operator/term_list.hpp"

namespace tw {

enum class CommutativeOpKind : std::uint8_t { Add = 0, Mul = 1, Min = 2, Max = 3 };

using TermList = SharedList<Expression>;

// A sum, product, minimum or maximum over an ordered list of terms.
class CommutativeOp final : public NodeImpl<CommutativeOp> {
 public:
  CommutativeOp(CommutativeOpKind kind, TermList terms)
      : NodeImpl(NodeCode::CommutativeOp, static_cast<std::uint8_t>(kind), any_decision_var(terms)),
        terms_(std::move(terms)) {}

  CommutativeOpKind kind() const noexcept { return static_cast<CommutativeOpKind>(kind_value()); }
  const TermList& terms() const noexcept { return terms_; }

  void push_term(Expression term) {
    if (term.has_decision_var()) set_has_decision_var(true);
    terms_.push_back(std::move(term));
  }
  template <class F>
  void edit_terms(F&& change) {
    terms_.edit(std::forward<F>(change));
    set_has_decision_var(any_decision_var(terms_));
  }

  bool local_eq(const Node& other) const override { return kind_value() == other.kind_value(); }
  void local_hash(Hasher&) const override {}
  void structural_children(std::vector<const TreeRef*>& out) const override {
    out.reserve(out.size() + terms_.size());
    for (const Expression& t : terms_) out.push_back(&t);
  }
  const std::optional<std::string>* custom_latex() const noexcept override { return &latex_; }
  std::optional<std::string>* mutable_custom_latex() noexcept override { return &latex_; }

 private:
  static bool any_decision_var(const TermList& terms) noexcept {
    for (const Expression& t : terms) {
      if (t.has_decision_var()) return true;
    }
    return false;
  }

  TermList terms_;
  std::optional<std::string> latex_;
};

}  // namespace tw
