#pragma once
// Shared helpers of the native tests: a leaf node that stands in for the
// operands of a model, an exact comparison of trees, and a readable text of
// a tree for failure messages.
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/expression/expression.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/unary_op.hpp"

namespace tw_test {

// A named leaf, equal to every leaf of the same name. A decision leaf stands
// in for a decision variable: it has the DecisionVar code and reports a
// decision variable. `live` counts the leaves in existence, to see a tree
// freed.
class Leaf final : public tw::NodeImpl<Leaf> {
 public:
  static inline int live = 0;

  explicit Leaf(std::string name, bool decision = false)
      : NodeImpl(decision ? tw::NodeCode::DecisionVar : tw::NodeCode::Placeholder, 0, decision),
        name_(std::move(name)) {
    ++live;
  }
  Leaf(const Leaf& other) : NodeImpl(other), name_(other.name_) { ++live; }
  ~Leaf() override { --live; }

  const std::string& name() const noexcept { return name_; }

  bool local_eq(const tw::Node& other) const override {
    const auto* leaf = dynamic_cast<const Leaf*>(&other);
    return leaf != nullptr && leaf->name_ == name_;
  }
  void local_hash(tw::Hasher& hasher) const override { hasher.write_str(name_); }
  void structural_children(std::vector<const tw::TreeRef*>&) const override {}

 private:
  std::string name_;
};

inline tw::Expression leaf(std::string name) { return tw::Expression(tw::Rc<Leaf>::make(std::move(name))); }
inline tw::Expression decision_leaf(std::string name) {
  return tw::Expression(tw::Rc<Leaf>::make(std::move(name), true));
}

inline tw::Expression with_latex(tw::Expression e, std::string text) {
  e.mutable_node().mutable_custom_latex()->emplace(std::move(text));
  return e;
}

// The children compared by `identical`: the logical terms of a sum, product,
// minimum or maximum, the structural children of any other node.
inline std::vector<const tw::TreeRef*> children_of(const tw::TreeRef& t) {
  std::vector<const tw::TreeRef*> out;
  if (t.code() == tw::NodeCode::CommutativeOp) {
    const auto& op = t.as<tw::CommutativeOp>();
    for (std::size_t i = 0; i < op.size(); ++i) out.push_back(&op.term(i));
  } else {
    t.node().structural_children(out);
  }
  return out;
}

inline bool same_literal(tw::NumericValue a, tw::NumericValue b) {
  if (a.is_integer() != b.is_integer()) return false;
  if (a.is_integer()) return a.as_integer() == b.as_integer();
  if (std::isnan(a.as_float()) || std::isnan(b.as_float())) return std::isnan(a.as_float()) && std::isnan(b.as_float());
  return a.as_float() == b.as_float() && std::signbit(a.as_float()) == std::signbit(b.as_float());
}

// Stricter than ==: literals must also agree in kind (integer or float) and
// in the sign of a float zero, and every node in its user LaTeX text and in
// whether it reports a decision variable.
inline bool identical(const tw::TreeRef& a, const tw::TreeRef& b) {
  if (a.code() != b.code()) return false;
  if (a.is_number()) return same_literal(a.number(), b.number());
  if (!a.node().local_eq(b.node())) return false;
  if (a.has_decision_var() != b.has_decision_var()) return false;
  const std::optional<std::string>* la = a.custom_latex();
  const std::optional<std::string>* lb = b.custom_latex();
  if ((la != nullptr && la->has_value()) != (lb != nullptr && lb->has_value())) return false;
  if (la != nullptr && la->has_value() && **la != **lb) return false;
  std::vector<const tw::TreeRef*> ca = children_of(a);
  std::vector<const tw::TreeRef*> cb = children_of(b);
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (!identical(*ca[i], *cb[i])) return false;
  }
  return true;
}

// A readable text of a tree: sum[x, 3], prod[6, x], (x ** 5), (7 % 3),
// abs(x); floats keep their point, a LaTeX text follows in braces.
inline std::string describe(const tw::TreeRef& t) {
  if (t.is_number()) return tw::number_text(t.number());
  std::string out;
  std::vector<const tw::TreeRef*> children = children_of(t);
  switch (t.code()) {
    case tw::NodeCode::CommutativeOp: {
      static const char* const names[] = {"sum", "prod", "min", "max"};
      out = names[t.node().kind_value() & 3];
      out += '[';
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (i > 0) out += ", ";
        out += describe(*children[i]);
      }
      out += ']';
      break;
    }
    case tw::NodeCode::BinaryOp:
      out = "(" + describe(*children[0]) +
            (t.as<tw::BinaryOp>().kind() == tw::BinaryOpKind::Pow ? " ** " : " % ") + describe(*children[1]) + ")";
      break;
    case tw::NodeCode::UnaryOp:
      out = "unary" + std::to_string(t.node().kind_value()) + "(" + describe(*children[0]) + ")";
      break;
    default: {
      const auto* leaf = dynamic_cast<const Leaf*>(&t.node());
      out = leaf != nullptr ? leaf->name() : "node" + std::to_string(static_cast<int>(t.code()));
      break;
    }
  }
  const std::optional<std::string>* latex = t.custom_latex();
  if (latex != nullptr && latex->has_value()) out += "{" + **latex + "}";
  return out;
}

}  // namespace tw_test
