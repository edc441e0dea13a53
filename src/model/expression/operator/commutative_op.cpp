/*
 * Normalises sums and products, and maintains their split storage of non-literal terms plus one
 * optional literal. build folds every literal in a term list into one value, starting from the
 * kind's neutral element, and keeps the other terms in order. It drops the folded value when that
 * value is the one the kind discards. pop_product_literal removes a product's literal and reorders
 * the rest the way a swap-remove would. structural_children lists the children in the same logical
 * order that term() uses. add_into_expr turns any of the four kinds into a left-nested detector
 * term.
 */
#include "model/expression/operator/commutative_op.hpp"

#include <limits>

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

namespace tw {

namespace {

// The literals are folded and dropped in place; the other terms keep their
// order and become the list.
Rc<CommutativeOp> build(CommutativeOpKind kind, std::vector<Expression> terms, NumericValue neutral,
                        NumericValue (*fold)(NumericValue, NumericValue), bool drop_zero) {
  NumericValue acc = neutral;
  std::size_t kept = 0;
  // Compacts in place: kept trails i, so each non-literal moves at most once and their order is
  // kept. For example, [x, 2, y, 3] as a sum gives acc 5 and terms [x, y].
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (terms[i].is_number()) {
      acc = fold(acc, terms[i].number());
    } else {
      if (kept != i) terms[kept] = std::move(terms[i]);
      ++kept;
    }
  }
  terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(kept), terms.end());
  // A sum keeps any nonzero total, while a product drops only 1. So a zero product stays: [x, 0]
  // gives literal 0 with terms [x].
  bool keep = drop_zero ? !acc.is_zero() : !acc.is_one();
  return Rc<CommutativeOp>::make(kind, std::move(terms), keep ? std::optional{acc} : std::nullopt);
}

}  // namespace

Rc<CommutativeOp> CommutativeOp::add(std::vector<Expression> terms) {
  return build(CommutativeOpKind::Add, std::move(terms), NumericValue::integer(0), literal_sum, true);
}

Rc<CommutativeOp> CommutativeOp::mul(std::vector<Expression> terms) {
  return build(CommutativeOpKind::Mul, std::move(terms), NumericValue::integer(1), literal_product, false);
}

std::vector<Expression> CommutativeOp::terms() const {
  std::vector<Expression> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back(term(i));
  return out;
}

std::optional<NumericValue> CommutativeOp::pop_product_literal() {
  if (!literal_) return std::nullopt;
  // The value is read before the literal block is deleted.
  NumericValue value = literal_->value.number();
  delete std::exchange(literal_, nullptr);
  // The last rest term moves to the front, mirroring a swap-remove of index 0 in [literal,
  // rest...]; with one term or none, nothing moves. The edit works on a copy of the state byte,
  // which is then written back.
  if (rest_.size(aux()) > 1) {
    TermList::State state = aux();
    rest_.edit(state, [](std::vector<Expression>& v) {
      Expression last = std::move(v.back());
      v.pop_back();
      v.insert(v.begin(), std::move(last));
    });
    set_aux(state);
  }
  return value;
}

// Puts a product's literal first and a sum's literal last, matching term().
void CommutativeOp::structural_children(std::vector<const TreeRef*>& out) const {
  out.reserve(out.size() + size());
  if (literal_ && is_product()) out.push_back(&literal_->value);
  for (const Expression& t : rest()) out.push_back(&t);
  if (literal_ && !is_product()) out.push_back(&literal_->value);
}

}  // namespace tw

namespace tw::ast {

// Left-nested two-operand nodes over the logical term list; an empty list
// is the operation's unit.
void add_into_expr(const CommutativeOp& value, TermSteps& steps) {
  struct Row {
    TermKind kind;
    double unit;
  };
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  static constexpr Row kRows[] = {{TermKind::Add, 0.0}, {TermKind::Mul, 1.0}, {TermKind::Min, kInf},
                                  {TermKind::Max, -kInf}};
  // Indexed by the CommutativeOpKind value. The units used for an empty list are 0 for add, 1 for
  // mul, +inf for min and -inf for max.
  const Row& row = kRows[static_cast<int>(value.kind())];
  steps.from_assoc_terms(
      row.kind, value.size(), [&](std::size_t i) -> const TreeRef& { return value.term(i); },
      DetectorTerm::number(row.unit));
}

}  // namespace tw::ast
