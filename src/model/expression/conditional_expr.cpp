#include "model/expression/conditional_expr.hpp"

#include <cstddef>
#include <vector>

#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"

namespace tw {

namespace {

// In ComparisonOpKind order: == != < <= > >= become != == >= > <= <.
constexpr ComparisonOpKind kComplement[] = {
    ComparisonOpKind::NotEqual,         ComparisonOpKind::Equal,       ComparisonOpKind::GreaterThanEqual,
    ComparisonOpKind::GreaterThan,      ComparisonOpKind::LessThanEqual, ComparisonOpKind::LessThan,
};

ConditionalExpr negate_comparison(const ComparisonOp& c) {
  return ComparisonOp::make(kComplement[static_cast<int>(c.kind())], c.left(), c.right());
}

// The negation of a Xor of `terms`, given their negations: the Or, for every
// even k in ascending order and every k-subset of positions in
// lexicographic order, of the And that keeps the terms in the subset and
// takes the negation of the others.
ConditionalExpr negate_xor(const std::vector<ConditionalExpr>& terms, const ConditionalExpr* negated) {
  const std::size_t n = terms.size();
  std::vector<ConditionalExpr> cases;
  std::vector<std::size_t> subset;
  std::vector<bool> holds(n);
  for (std::size_t k = 0; k <= n; k += 2) {
    subset.resize(k);
    for (std::size_t j = 0; j < k; ++j) subset[j] = j;
    while (true) {
      holds.assign(n, false);
      for (std::size_t p : subset) holds[p] = true;
      std::vector<ConditionalExpr> conjuncts;
      conjuncts.reserve(n);
      for (std::size_t p = 0; p < n; ++p) conjuncts.push_back(holds[p] ? terms[p] : negated[p]);
      cases.push_back(LogicalOp::make(LogicalOpKind::And, std::move(conjuncts)));
      // The next subset: raise the last position that can still rise and
      // reset the ones after it to follow it.
      std::size_t j = k;
      while (j > 0 && subset[j - 1] == n - k + (j - 1)) --j;
      if (j == 0) break;
      ++subset[j - 1];
      for (std::size_t q = j; q < k; ++q) subset[q] = subset[q - 1] + 1;
    }
  }
  return LogicalOp::make(LogicalOpKind::Or, std::move(cases));
}

}  // namespace

// Conditions can be chains a million levels deep, so the terms are negated
// bottom-up with an explicit stack: a logical node is met once to schedule
// its terms and once more, when their negations lie on top of `done`, to
// combine them.
ConditionalExpr negate(ConditionalExpr condition) {
  struct Frame {
    const ConditionalExpr* node;
    bool terms_done;
  };
  std::vector<Frame> stack{{&condition, false}};
  std::vector<ConditionalExpr> done;
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    if (frame.node->is_comparison()) {
      done.push_back(negate_comparison(frame.node->as<ComparisonOp>()));
      continue;
    }
    const auto& op = frame.node->as<LogicalOp>();
    const std::vector<ConditionalExpr>& terms = op.terms();
    if (!frame.terms_done) {
      stack.push_back({frame.node, true});
      for (std::size_t i = terms.size(); i-- > 0;) stack.push_back({&terms[i], false});
      continue;
    }
    const std::size_t first = done.size() - terms.size();
    ConditionalExpr result = [&] {
      switch (op.kind()) {
        case LogicalOpKind::And:
        case LogicalOpKind::Or: {
          std::vector<ConditionalExpr> negated(done.begin() + static_cast<std::ptrdiff_t>(first), done.end());
          LogicalOpKind swapped = op.kind() == LogicalOpKind::And ? LogicalOpKind::Or : LogicalOpKind::And;
          return LogicalOp::make(swapped, std::move(negated));
        }
        case LogicalOpKind::Xor: break;
      }
      return negate_xor(terms, done.data() + first);
    }();
    done.erase(done.begin() + static_cast<std::ptrdiff_t>(first), done.end());
    done.push_back(std::move(result));
  }
  return std::move(done.back());
}

}  // namespace tw
