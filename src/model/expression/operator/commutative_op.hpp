#pragma once
#include <optional>
#include <string>
#include <vector>

#include "model/expression/expression.hpp"
#include "model/expression/operator/term_list.hpp"

namespace tw {

enum class CommutativeOpKind : std::uint8_t { Add = 0, Mul = 1, Min = 2, Max = 3 };

using TermList = SharedList<Expression, 2>;

// A sum, product, minimum or maximum over an ordered list of terms.
//
// Sums and products keep their terms in normal form: at most one number
// literal, last in a sum (and never zero), first in a product. That literal
// is stored apart from the other terms, so that `s = s + t` appends to the
// shared term buffer (see term_list.hpp) instead of inserting before a
// trailing literal, which would copy the whole list every step. The terms a
// reader sees are the logical list: `rest` then the literal for a sum, the
// literal then `rest` for a product. Minima and maximima have no normal form
// and keep every term, literals included, in `rest`.
class CommutativeOp final : public NodeImpl<CommutativeOp> {
 public:
  CommutativeOp(CommutativeOpKind kind, TermList rest, std::optional<NumericValue> literal = std::nullopt)
      : NodeImpl(NodeCode::CommutativeOp, static_cast<std::uint8_t>(kind), any_decision_var(rest)),
        rest_(std::move(rest)) {
    if (literal) literal_.emplace(*literal);
  }

  // Builders of normalised sums and products from any list of terms: the
  // literals are folded in list order into one (a sum drops a zero result,
  // a product a one result; a zero product stays).
  static Rc<CommutativeOp> add(std::vector<Expression> terms);
  static Rc<CommutativeOp> mul(std::vector<Expression> terms);

  CommutativeOpKind kind() const noexcept { return static_cast<CommutativeOpKind>(kind_value()); }
  bool is_sum() const noexcept { return kind() == CommutativeOpKind::Add; }
  bool is_product() const noexcept { return kind() == CommutativeOpKind::Mul; }

  // The logical term list.
  std::size_t size() const noexcept { return rest_.size() + (literal_ ? 1 : 0); }
  const Expression& term(std::size_t i) const noexcept {
    if (!literal_) return rest_[i];
    if (is_product()) return i == 0 ? *literal_ : rest_[i - 1];
    return i < rest_.size() ? rest_[i] : *literal_;
  }
  std::vector<Expression> terms() const;

  // The non-literal terms of a sum or product; every term of a min or max.
  const TermList& rest() const noexcept { return rest_; }
  std::optional<NumericValue> literal() const noexcept {
    return literal_ ? std::optional{literal_->number()} : std::nullopt;
  }

  void push_term(Expression term) {
    if (term.has_decision_var()) set_has_decision_var(true);
    rest_.push_back(std::move(term));
  }
  void append_terms(const TermList& terms) {
    for (std::size_t i = 0; i < terms.size(); ++i) push_term(terms[i]);
  }
  void set_literal(std::optional<NumericValue> literal) {
    if (literal) {
      literal_.emplace(*literal);
    } else {
      literal_.reset();
    }
  }
  // Takes the product's literal out the way a swap-remove does: the last
  // term moves to the front, so [2, x, y, z] leaves [z, x, y].
  std::optional<NumericValue> pop_product_literal();

  bool local_eq(const Node& other) const override { return kind_value() == other.kind_value(); }
  void local_hash(Hasher&) const override {}
  void structural_children(std::vector<const TreeRef*>& out) const override;
  const std::optional<std::string>* custom_latex() const noexcept override { return latex_.get(); }
  std::optional<std::string>* mutable_custom_latex() noexcept override { return latex_.get_mut(); }

 private:
  static bool any_decision_var(const TermList& terms) noexcept {
    for (const Expression& t : terms) {
      if (t.has_decision_var()) return true;
    }
    return false;
  }

  TermList rest_;
  std::optional<Expression> literal_;
  LatexText latex_;
};

}  // namespace tw
