#include "check_degree/check_degree.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "model/expression/operand/element.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/visit/visitor.hpp"

namespace tw {

namespace {

constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();

// The rules classify some children of a node and pass over the rest: a
// power only its base, a reduction only its operand, a term list every
// term, a modulo both sides, and the other nodes none.
bool classifies_children(const TreeRef& node) noexcept {
  switch (node.code()) {
    case NodeCode::BinaryOp:
    case NodeCode::CommutativeOp:
    case NodeCode::ReductionOp: return true;
    default: return false;
  }
}

bool is_classified_child(const TreeRef& parent, const TreeRef& child) noexcept {
  switch (parent.code()) {
    case NodeCode::BinaryOp: {
      const auto& op = parent.as<BinaryOp>();
      return op.kind() == BinaryOpKind::Mod || &child == &op.left();
    }
    case NodeCode::ReductionOp: return &child == &parent.as<ReductionOp>().operand();
    default: return true;
  }
}

bool is_sum_of_terms(const TreeRef& node) noexcept {
  return node.code() == NodeCode::CommutativeOp && node.as<CommutativeOp>().kind() != CommutativeOpKind::Mul;
}

// The number of values of a product's index when its range has literal
// bounds: end minus start, in floats.
std::optional<double> literal_range_size(const Expression& index) noexcept {
  const Set& set = index.as<Element>().belong_to();
  if (set.kind() != SetKind::Range || !set.start().is_number() || !set.end().is_number()) return std::nullopt;
  return set.end().number().to_double() - set.start().number().to_double();
}

// The walk keeps one frame per open node. A node's `degree` gathers what
// its classified children report: the largest for sums, minima and maxima,
// the sum in term order for products, the last one for the rest (a
// modulo's right side, a power's base, a reduction's operand).
class DegreeChecker {
 public:
  Step enter(const TreeRef& node) {
    // The children of a node that is passed over are never entered.
    bool classified = frames_.empty() || is_classified_child(*frames_.back().node, node);
    frames_.push_back({&node, classified, is_sum_of_terms(node) ? kNegativeInfinity : 0.0});
    return classified && classifies_children(node) ? Step::Into : Step::Over;
  }

  void leave(const TreeRef& node) {
    Frame frame = frames_.back();
    frames_.pop_back();
    if (!frame.classified) return;
    double degree = degree_of(node, frame.degree);
    result_.max_degree = std::fmax(result_.max_degree, degree);
    if (frames_.empty()) return;
    Frame& parent = frames_.back();
    if (is_sum_of_terms(*parent.node)) {
      parent.degree = std::fmax(parent.degree, degree);
    } else if (parent.node->code() == NodeCode::CommutativeOp) {
      parent.degree += degree;
    } else {
      parent.degree = degree;
    }
  }

  DegreeClass result() const noexcept { return result_; }

 private:
  struct Frame {
    const TreeRef* node;
    bool classified;
    double degree;
  };

  double degree_of(const TreeRef& node, double gathered) {
    switch (node.code()) {
      case NodeCode::DecisionVar: return 1.0;
      case NodeCode::Subscript: return node.as<Subscript>().variable().code() == NodeCode::DecisionVar ? 1.0 : 0.0;
      case NodeCode::BinaryOp: {
        const auto& op = node.as<BinaryOp>();
        if (op.kind() == BinaryOpKind::Mod) return gathered;
        if (op.right().is_number()) return gathered * op.right().number().to_double();
        result_.dynamic = true;
        return gathered;
      }
      case NodeCode::CommutativeOp: return gathered;
      case NodeCode::ReductionOp: {
        const auto& op = node.as<ReductionOp>();
        if (op.kind() == ReductionOpKind::Sum) return gathered;
        if (std::optional<double> size = literal_range_size(op.index())) return gathered * *size;
        result_.dynamic = true;
        return gathered;
      }
      default: return 0.0;
    }
  }

  std::vector<Frame> frames_;
  DegreeClass result_{kNegativeInfinity, false};
};

}  // namespace

DegreeClass classify_degree(const Expression& expression) {
  DegreeChecker checker;
  walk(expression, checker);
  return checker.result();
}

}  // namespace tw
