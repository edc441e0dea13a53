#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/expression/expression.hpp"
#include "model/expression/operator/term_list.hpp"

namespace tw {

enum class CommutativeOpKind : std::uint8_t { Add = 0, Mul = 1, Min = 2, Max = 3 };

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
//
// The literal sits in a block of its own, null when there is none, so that a
// product of two factors such as `c[k] * x[k]` fits a 64-byte block; the term
// list's state is the node's spare header byte.
class CommutativeOp final : public NodeImpl<CommutativeOp> {
 public:
  CommutativeOp(CommutativeOpKind kind, std::vector<Expression> rest,
                std::optional<NumericValue> literal = std::nullopt)
      : NodeImpl(NodeCode::CommutativeOp, static_cast<std::uint8_t>(kind), any_decision_var(rest)),
        literal_(literal ? new Literal(*literal) : nullptr) {
    try {
      set_aux(rest_.assign(std::move(rest)));
    } catch (...) {
      delete literal_;
      throw;
    }
  }
  // Two terms as they stand, neither of them a number literal.
  CommutativeOp(CommutativeOpKind kind, Expression first, Expression second) noexcept
      : NodeImpl(NodeCode::CommutativeOp, static_cast<std::uint8_t>(kind),
                 first.has_decision_var() || second.has_decision_var()),
        literal_(nullptr) {
    set_aux(rest_.assign(std::move(first), std::move(second)));
  }
  CommutativeOp(const CommutativeOp& other)
      : NodeImpl(other), literal_(other.literal_ ? new Literal(*other.literal_) : nullptr) {
    rest_.copy_from(other.rest_, aux());
  }
  CommutativeOp& operator=(const CommutativeOp&) = delete;
  ~CommutativeOp() override {
    rest_.destroy(aux());
    delete literal_;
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
  std::size_t size() const noexcept { return rest_.size(aux()) + (literal_ ? 1 : 0); }
  const Expression& term(std::size_t i) const noexcept {
    const Expression* rest = rest_.begin(aux());
    if (!literal_) return rest[i];
    if (is_product()) return i == 0 ? literal_->value : rest[i - 1];
    return i < rest_.size(aux()) ? rest[i] : literal_->value;
  }
  std::vector<Expression> terms() const;

  // The non-literal terms of a sum or product; every term of a min or max.
  // Valid until the node changes.
  std::span<const Expression> rest() const noexcept { return rest_.view(aux()); }
  // Whether other nodes share the buffer of `rest` (`s = s + t` in a loop):
  // a term met through this node may be met again through them, though
  // its handle is held once.
  bool shares_terms() const noexcept { return rest_.buffer_shared(aux()); }
  std::optional<NumericValue> literal() const noexcept {
    return literal_ ? std::optional{literal_->value.number()} : std::nullopt;
  }

  void push_term(Expression term) {
    if (term.has_decision_var()) set_has_decision_var(true);
    TermList::State state = aux();
    rest_.push_back(state, std::move(term));
    set_aux(state);
  }
  // Appends the rest of `other`, which may share this node's term buffer:
  // its items are read afresh for each append.
  void append_rest_of(const CommutativeOp& other) {
    std::size_t n = other.rest_.size(other.aux());
    for (std::size_t i = 0; i < n; ++i) push_term(other.rest()[i]);
  }
  void set_literal(std::optional<NumericValue> literal) {
    if (literal) {
      if (literal_ == nullptr) literal_ = new Literal(*literal);
      literal_->value = Expression(*literal);
    } else {
      delete std::exchange(literal_, nullptr);
    }
  }
  // Takes the product's literal out the way a swap-remove does: the last
  // term moves to the front, so [2, x, y, z] leaves [z, x, y].
  std::optional<NumericValue> pop_product_literal();

  bool local_eq(const Node& other) const override { return kind_value() == other.kind_value(); }
  void local_hash(Hasher&) const override {}
  void structural_children(std::vector<const TreeRef*>& out) const override;

 private:
  using TermList = SharedList<Expression, 2>;
  struct Literal : Pooled {
    explicit Literal(NumericValue v) noexcept : value(v) {}
    Expression value;
  };

  static bool any_decision_var(const std::vector<Expression>& terms) noexcept {
    for (const Expression& t : terms) {
      if (t.has_decision_var()) return true;
    }
    return false;
  }

  TermList rest_;
  Literal* literal_;
};

}  // namespace tw
