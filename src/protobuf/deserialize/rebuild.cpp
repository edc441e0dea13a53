/*
 * Rebuilds expressions, conditions and forall indices from a flat node list in which each node
 * names its children by index. A Rebuilder first makes one pass over all nodes to bound the
 * expanded tree size and to count references. It then reads a requested node with an explicit
 * stack of frames: each step either asks for a child in some Mode, finishes with a value or fails.
 * The children's values gather on one shared vector, so the number of values a frame holds tells
 * where its reading stands. refs_ is filled only by check_expansion, so every caller runs it
 * before run; without it, no node would ever be memoized.
 */
#include "protobuf/deserialize/rebuild.hpp"

#include <bit>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/operand.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "protobuf/message/wire.hpp"

namespace tw::pb {

namespace {

// Every refusal of a malformed buffer in this file goes through bad, except the scalar-placeholder
// bound, which is a modeling error. Errors from the model's constructors pass through unchanged.
Error bad(const char* text) { return Error::of(ErrorClass::ProtobufDeserializationError, text); }

constexpr const char* kNotProtobuf = "failed to decode the input buffer because it did not contain valid Protobuf message";
constexpr const char* kInvalidMessage = "invalid message";
constexpr const char* kInvalidRoot =
    "failed to decode the input buffer because it contained the invalid ID of an expression node.";
constexpr const char* kLaterNode =
    "failed to decode the input buffer because a node refers to itself or to a node after it";
// The number in this text matches kMaxExpandedNodes, which is the cap that check_expansion
// applies.
constexpr const char* kTooLarge =
    "failed to decode the input buffer because its expressions expand to more than 1000000000 nodes";
constexpr const char* kMissingIndex = "the Expression message does not contain the id of the index";
constexpr const char* kNotIndex = "failed to decode the input buffer because it did not contain valid Index Protobuf message";
constexpr const char* kMissingCondition = "the Expression message did not contain the id of the condition";
constexpr const char* kInvalidOperand = "the Expression message contained an invalid operand id";
constexpr const char* kMissingLeft = "the Expression message does not contain the id of the left hand side";
constexpr const char* kMissingRight = "the Expression message does not contain the id of the right hand side";
constexpr const char* kMissingStart = "the Expression message does not contain the id of the start of the range";
constexpr const char* kMissingBound = "the DecisionVarBound message does not contain the id of the bound";

// The ways of reading a node. Element, Subscript and DecisionVar read the
// node as that operand, whatever its dimension; BoundSubscript reads a
// subscript as a decision-variable bound.
enum class Mode : std::uint8_t { Expression, Condition, Element, Subscript, DecisionVar, BoundSubscript };

using Value = std::variant<std::monostate, Expression, ConditionalExpr>;

// Each reading asks for a child in the mode whose result type it reads back through these
// accessors.
const Expression& expr(const Value& v) { return std::get<Expression>(v); }
const ConditionalExpr& cond(const Value& v) { return std::get<ConditionalExpr>(v); }

// Only the name and ndim come from the message; every other field is left empty or false.
Expression placeholder(const Placeholder& m) {
  return Expression(Rc<tw::Placeholder>::make(m.name, m.ndim, std::nullopt, std::nullopt, false, std::nullopt,
                                              std::nullopt));
}

// What a node's reading asks for next.
struct Step {
  // Need asks run to read child in mode and resume this frame afterwards; Done carries the node's
  // value; Fail carries the error that ends the whole run.
  enum Kind : std::uint8_t { Need, Done, Fail } kind;
  NodeId child = 0;
  Mode mode = Mode::Expression;
  Value value = {};
  Error error = {};
};

Step need(NodeId child, Mode mode) { return Step{Step::Need, child, mode}; }
Step done(Value v) { return Step{Step::Done, 0, Mode::Expression, std::move(v)}; }
Step fail(Error e) { return Step{Step::Fail, 0, Mode::Expression, {}, std::move(e)}; }
Step fail(const char* text) { return fail(bad(text)); }
// Turns a model constructor's result into a Step. An error becomes Fail, a ConditionalExpr stays
// as it is, and any other node type is wrapped as an Expression.
template <class T>
Step finish(Result<T> r) {
  if (!r.ok()) return fail(std::move(r).error());
  if constexpr (std::is_same_v<T, ConditionalExpr>) {
    return done(std::move(r).value());
  } else {
    return done(Expression(std::move(r).value()));
  }
}

// Every id a node holds, whichever reading follows it.
template <class F>
void for_each_id(const ExprNode& node, F&& f) {
  // check_expansion uses this to size trees and count references, so it must list the same ids the
  // readings ask for. Placeholders, number literals and elements with neither a range nor a bound
  // hold no ids.
  switch (node.kind.index()) {
    case field::kDecisionVar: {
      const auto& m = std::get<field::kDecisionVar>(node.kind);
      for (NodeId id : m.shape_ids) f(id);
      if (m.lower_bound) f(m.lower_bound->bound_id);
      if (m.upper_bound) f(m.upper_bound->bound_id);
      break;
    }
    case field::kArrayLength: f(std::get<field::kArrayLength>(node.kind).array_id); break;
    case field::kUnaryOp: f(std::get<field::kUnaryOp>(node.kind).operand_id); break;
    case field::kBinaryOp: {
      const auto& m = std::get<field::kBinaryOp>(node.kind);
      f(m.left_id);
      f(m.right_id);
      break;
    }
    case field::kCommutativeOp:
      for (NodeId id : std::get<field::kCommutativeOp>(node.kind).term_ids) f(id);
      break;
    case field::kElement: {
      const auto& m = std::get<field::kElement>(node.kind);
      if (const Range* r = std::get_if<field::kRange>(&m.belong_to)) {
        f(r->start_id);
        f(r->end_id);
      } else if (const Bound* b = std::get_if<field::kBound>(&m.belong_to)) {
        f(b->bound_id);
      }
      break;
    }
    case field::kSubscript: {
      const auto& m = std::get<field::kSubscript>(node.kind);
      f(m.variable_id);
      for (NodeId id : m.subscript_ids) f(id);
      break;
    }
    case field::kReductionOp: {
      const auto& m = std::get<field::kReductionOp>(node.kind);
      if (m.index) {
        f(m.index->element_id);
        if (m.index->condition_id) f(*m.index->condition_id);
      }
      f(m.operand_id);
      break;
    }
    default: break;
  }
}

class Rebuilder {
 public:
  // refs_ gets one zeroed counter per node. nodes_ is only a reference, so the node vector must
  // outlive the Rebuilder.
  explicit Rebuilder(const std::vector<ExprNode>& nodes) : nodes_(nodes), refs_(nodes.size(), 0) {}

  // One linear pass in id order: the size of each node's tree expanded
  // along every backward reference, saturated past the cap, and how often
  // each node is referred to. `roots` are the ids the body starts from.
  Status check_expansion(const std::vector<NodeId>& roots) {
    std::vector<std::uint64_t> size(nodes_.size(), 0);
    // Both inputs are at most the cap plus one, so the sum cannot overflow; anything past the cap
    // sticks at the cap plus one.
    auto add = [](std::uint64_t a, std::uint64_t b) { return a + b > kMaxExpandedNodes ? kMaxExpandedNodes + 1 : a + b; };
    for (NodeId i = 0; i < nodes_.size(); ++i) {
      codec_poll().tick();
      // size[i] is the node itself plus the expanded size of each child it names. For example, a
      // literal at 0 has size 1, an add naming 0 twice has size 3, and an add naming that node
      // twice has size 7. Shared references double the size at each level, which is what the cap
      // bounds.
      std::uint64_t s = 1;
      for_each_id(nodes_[i], [&](NodeId c) {
        // Self and forward references are skipped here; check refuses them when the node is read.
        if (c >= i) return;
        s = add(s, size[c]);
        // The counter is capped at 2 because only the question of whether it exceeds one is ever
        // used.
        if (refs_[c] < 2) ++refs_[c];
      });
      size[i] = s;
    }
    std::uint64_t total = 0;
    for (NodeId root : roots) {
      // Out-of-range roots are skipped here, and each caller refuses them on its own.
      if (root >= nodes_.size()) continue;
      total = add(total, size[root]);
      // A root counts as one reference, so a root that another node also names reaches 2 and is
      // memoized.
      if (refs_[root] < 2) ++refs_[root];
    }
    if (total > kMaxExpandedNodes) return bad(kTooLarge);
    return ok_status();
  }

  std::size_t size() const noexcept { return nodes_.size(); }
  const ExprNode& node(NodeId id) const { return nodes_[id]; }

  // Reads node `id`, a valid id, in `mode`.
  Result<Value> run(NodeId id, Mode mode) {
    // memo_ is not cleared, so later runs on the same Rebuilder reuse values remembered by earlier
    // ones.
    stack_.clear();
    values_.clear();
    stack_.push_back(Frame{id, mode, Got{&values_, 0}});
    while (true) {
      codec_poll().tick();
      // f stays valid until the next push or pop; the Need branch pushes only after it is done
      // with f.
      Frame& f = stack_.back();
      Step s = advance(f);
      if (s.kind == Step::Fail) return std::move(s.error);
      if (s.kind == Step::Need) {
        if (auto it = memo_.find(key(s.child, s.mode)); it != memo_.end()) {
          // On a hit, the remembered value becomes the asking frame's next gathered value without
          // any new frame.
          values_.push_back(it->second);
        } else {
          // The new frame's base is the current top, so its gathered values start right above its
          // parent's.
          stack_.push_back(Frame{s.child, s.mode, Got{&values_, values_.size()}});
        }
        continue;
      }
      // The key includes the mode, because one node read in different modes gives different
      // values.
      if (refs_[f.id] > 1) memo_.emplace(key(f.id, f.mode), s.value);
      // The frame's gathered children are dropped, and its own result becomes a single gathered
      // value of its parent.
      values_.resize(f.got.base);
      stack_.pop_back();
      if (stack_.empty()) return std::move(s.value);
      values_.push_back(std::move(s.value));
    }
  }

 private:
  // The values a node's reading has gathered, in the order it asked for
  // them: the top of one stack shared by all nodes being read.
  struct Got {
    // Holds a pointer to the vector rather than to its data, because pushes can reallocate
    // values_. The pointers from begin and end stay valid only until the next push.
    std::vector<Value>* values;
    std::size_t base;
    std::size_t size() const noexcept { return values->size() - base; }
    bool empty() const noexcept { return size() == 0; }
    Value& operator[](std::size_t i) const noexcept { return (*values)[base + i]; }
    void push_back(Value v) const { values->push_back(std::move(v)); }
    Value* begin() const noexcept { return values->data() + base; }
    Value* end() const noexcept { return values->data() + values->size(); }
  };

  // One node being read; how many values it has gathered tells where its
  // reading stands.
  struct Frame {
    NodeId id;
    Mode mode;
    Got got;
  };

  // Mode has six values, all below 8, so distinct id and mode pairs give distinct keys.
  static std::uint64_t key(NodeId id, Mode mode) { return id * 8 + static_cast<std::uint64_t>(mode); }

  // An id held by the node of `f`: missing when not in the list, refused
  // when not before the node itself.
  std::optional<Step> check(const Frame& f, NodeId id, const char* missing) const {
    // For example, a node at 5 that names 5 or 7 gets kLaterNode, while naming 900 in a ten-node
    // list gets the caller's message. Readings that ask for their own node in another mode do not
    // pass through here.
    if (id >= nodes_.size()) return fail(missing);
    if (id >= f.id) return fail(kLaterNode);
    return std::nullopt;
  }

  // The node at `id` as the operand of a set, an array length or a
  // subscript: a placeholder is read at once, the others as children.
  std::optional<Step> operand(Frame& f, NodeId id, bool decision_var_allowed) const {
    const ExprNode& n = nodes_[id];
    switch (n.kind.index()) {
      case 0: return fail(kNotProtobuf);
      // A placeholder gets no frame: its value is pushed straight onto f.got, and nullopt tells
      // the caller that got[0] is ready now.
      case field::kPlaceholder: f.got.push_back(placeholder(std::get<field::kPlaceholder>(n.kind))); return std::nullopt;
      case field::kElement: return need(id, Mode::Element);
      case field::kSubscript: return need(id, Mode::Subscript);
      case field::kDecisionVar:
        // Decision variables are accepted only as the variable of a subscript.
        if (decision_var_allowed) return need(id, Mode::DecisionVar);
        return fail(kInvalidMessage);
      default: return fail(kInvalidMessage);
    }
  }

  Step advance(Frame& f) {
    switch (f.mode) {
      case Mode::Expression: return as_expression(f);
      case Mode::Condition: return as_condition(f);
      case Mode::Element: return as_element(f);
      case Mode::Subscript: return as_subscript(f);
      case Mode::DecisionVar: return as_decision_var(f);
      case Mode::BoundSubscript:
        // Reads the same node as a Subscript first, then turns the subscript into a bound.
        if (f.got.empty()) return need(f.id, Mode::Subscript);
        return finish(bound_from_subscript(expr(f.got[0])));
    }
    // Reached only when mode holds a value outside the enum.
    return fail(kNotProtobuf);
  }

  Step as_expression(Frame& f) {
    const ExprNode& n = nodes_[f.id];
    auto& got = f.got;
    switch (n.kind.index()) {
      case field::kNumberLit: {
        const auto& m = std::get<field::kNumberLit>(n.kind);
        // Float reinterprets the 64 bits of value as a double, while Integer converts value to an
        // int64.
        if (m.type == static_cast<std::int32_t>(NumberType::Float))
          return done(Expression::floating(std::bit_cast<double>(m.value)));
        if (m.type == static_cast<std::int32_t>(NumberType::Integer))
          return done(Expression::integer(static_cast<std::int64_t>(m.value)));
        return fail(
            "failed to decode the input buffer because it did not contain a Protobuf message according to the data "
            "type of a number literal.");
      }
      // A placeholder read as a whole expression passes through scalar_expression, unlike operand,
      // which keeps it as an operand of any dimension.
      case field::kPlaceholder: return finish(scalar_expression(placeholder(std::get<field::kPlaceholder>(n.kind))));
      case field::kElement:
      case field::kDecisionVar:
      case field::kSubscript: {
        // Read as the operand first, then as a whole expression.
        if (got.empty()) {
          Mode operand_mode = n.kind.index() == field::kElement    ? Mode::Element
                              : n.kind.index() == field::kSubscript ? Mode::Subscript
                                                                    : Mode::DecisionVar;
          // The same id is pushed again in its operand mode; its value returns as got[0] and goes
          // through scalar_expression on the next advance.
          return need(f.id, operand_mode);
        }
        return finish(scalar_expression(expr(got[0])));
      }
      case field::kArrayLength: {
        const auto& m = std::get<field::kArrayLength>(n.kind);
        if (got.empty()) {
          if (auto s = check(f, m.array_id, "the Expression message does not contain the id of the array")) return *s;
          // When the array is a placeholder, operand has already filled got[0], so control falls
          // through to array_of at once.
          if (auto s = operand(f, m.array_id, false)) return *s;
        }
        Result<Expression> array = array_of(expr(got[0]));
        if (!array.ok()) return fail(std::move(array).error());
        return finish(tw::ArrayLength::try_new(std::move(array).value(), m.axis));
      }
      case field::kUnaryOp: {
        const auto& m = std::get<field::kUnaryOp>(n.kind);
        if (got.empty()) {
          // The operand is read before the kind is checked, so an operand error is reported ahead
          // of an invalid unary kind.
          if (auto s = check(f, m.operand_id, "the Expression does not contain the id of the operand")) return *s;
          return need(m.operand_id, Mode::Expression);
        }
        static constexpr UnaryOpKind kKinds[] = {UnaryOpKind::Abs,  UnaryOpKind::Ceil,  UnaryOpKind::Floor,
                                                 UnaryOpKind::Log2, UnaryOpKind::Log10, UnaryOpKind::Ln};
        UnaryKind kind = kind_of(m);
        if (kind == UnaryKind::Unspecified)
          return fail("failed to decode the input buffer because it did not contain valid UnaryOp Protobuf message");
        // kKinds is indexed by kind minus one, so the unary kinds after Unspecified map in order
        // onto Abs through Ln.
        return finish(tw::UnaryOp::try_new(kKinds[static_cast<int>(kind) - 1], expr(got[0])));
      }
      case field::kBinaryOp: {
        const auto& m = std::get<field::kBinaryOp>(n.kind);
        BinaryKind kind = kind_of(m);
        // Only Pow and Mod are expressions; the kind is checked before either operand is read.
        // Comparison kinds are read only as conditions.
        if (kind != BinaryKind::Pow && kind != BinaryKind::Mod)
          return fail("failed to decode the input buffer because it did not contain valid BinaryOp Protobuf message");
        if (auto s = pair(f, m.left_id, m.right_id, Mode::Expression)) return *s;
        return done(Expression(Rc<tw::BinaryOp>::make(kind == BinaryKind::Pow ? BinaryOpKind::Pow : BinaryOpKind::Mod,
                                                      expr(got[0]), expr(got[1]))));
      }
      case field::kCommutativeOp: {
        const auto& m = std::get<field::kCommutativeOp>(n.kind);
        // Once this returns nullopt, got holds exactly one value per term id, in order.
        if (auto s = list(f, m.term_ids, Mode::Expression, kInvalidOperand)) return *s;
        std::vector<Expression> terms;
        terms.reserve(got.size());
        for (Value& v : got) terms.push_back(std::move(std::get<Expression>(v)));
        switch (kind_of(m)) {
          case CommutativeKind::Add: return done(Expression(tw::CommutativeOp::add(std::move(terms))));
          case CommutativeKind::Mul: return done(Expression(tw::CommutativeOp::mul(std::move(terms))));
          // Minima and maxima hold exactly the terms read, even none.
          case CommutativeKind::Min:
            return done(Expression(Rc<tw::CommutativeOp>::make(CommutativeOpKind::Min, std::move(terms))));
          case CommutativeKind::Max:
            return done(Expression(Rc<tw::CommutativeOp>::make(CommutativeOpKind::Max, std::move(terms))));
          default:
            return fail(
                "failed to decode the input buffer because it did not contain valid CommutativeOp Protobuf message");
        }
      }
      case field::kReductionOp: return as_reduction(f, std::get<field::kReductionOp>(n.kind));
      default: return fail(kNotProtobuf);
    }
  }

  // Two operands in order, each checked before it is read.
  std::optional<Step> pair(Frame& f, NodeId left, NodeId right, Mode mode) {
    if (f.got.empty()) {
      if (auto s = check(f, left, kMissingLeft)) return s;
      return need(left, mode);
    }
    if (f.got.size() == 1) {
      if (auto s = check(f, right, kMissingRight)) return s;
      return need(right, mode);
    }
    return std::nullopt;
  }

  // The nodes of a list of ids in order, after `skip` values read before.
  std::optional<Step> list(Frame& f, const NodeIds& ids, Mode mode, const char* missing, std::size_t skip = 0) {
    std::size_t next = f.got.size() - skip;
    if (next >= ids.size()) return std::nullopt;
    if (auto s = check(f, ids[next], missing)) return s;
    return need(ids[next], mode);
  }

  Step as_reduction(Frame& f, const ReductionOp& m) {
    auto& got = f.got;
    if (!m.index) return fail(kMissingIndex);
    const Index& index = *m.index;
    // got holds the element, then the condition when there is one, then the operand; read is the
    // operand's position.
    std::size_t read = index.condition_id ? 2 : 1;
    if (got.empty()) {
      if (auto s = check(f, index.element_id, kMissingIndex)) return *s;
      // The index must be an Element node before anything is read.
      if (nodes_[index.element_id].kind.index() != field::kElement) return fail(kNotIndex);
      return need(index.element_id, Mode::Element);
    }
    if (got.size() == 1 && index.condition_id) {
      if (auto s = check(f, *index.condition_id, kMissingCondition)) return *s;
      return need(*index.condition_id, Mode::Condition);
    }
    if (got.size() == read) {
      if (auto s = check(f, m.operand_id, "the Expression message does not contain the id of the operand")) return *s;
      return need(m.operand_id, Mode::Expression);
    }
    // The kind is checked only after all parts are read. Sum maps to Sum and any other accepted
    // kind to Prod.
    ReductionKind kind = kind_of(m);
    if (kind == ReductionKind::Unspecified)
      return fail("failed to decode the input buffer because it did not contain valid ReductionOp Protobuf message");
    std::optional<ConditionalExpr> condition;
    if (index.condition_id) condition = cond(got[1]);
    return finish(tw::ReductionOp::try_new(kind == ReductionKind::Sum ? ReductionOpKind::Sum : ReductionOpKind::Prod,
                                       expr(got[0]), std::move(condition), expr(got[read])));
  }

  Step as_condition(Frame& f) {
    const ExprNode& n = nodes_[f.id];
    switch (n.kind.index()) {
      case 0: return fail(kNotProtobuf);
      case field::kBinaryOp: {
        const auto& m = std::get<field::kBinaryOp>(n.kind);
        BinaryKind kind = kind_of(m);
        // BinaryKind values from Equal onward are comparisons and map onto ComparisonOpKind by
        // offset, so Equal becomes its first value. Comparison operands are read as expressions.
        if (kind < BinaryKind::Equal)
          return fail(
              "failed to decode the input buffer because it contained an invalid op in a conditional expr (BinaryOp "
              "that is not a logical operator");
        if (auto s = pair(f, m.left_id, m.right_id, Mode::Expression)) return *s;
        auto comparison = static_cast<ComparisonOpKind>(static_cast<int>(kind) - static_cast<int>(BinaryKind::Equal));
        return done(ComparisonOp::make(comparison, expr(f.got[0]), expr(f.got[1])));
      }
      case field::kCommutativeOp: {
        const auto& m = std::get<field::kCommutativeOp>(n.kind);
        CommutativeKind kind = kind_of(m);
        // CommutativeKind values from And onward map onto LogicalOpKind by offset. Their terms are
        // read as conditions, so logical operators nest.
        if (kind < CommutativeKind::And)
          return fail(
              "failed to decode the input buffer because it contained an invalid op in a conditional expr (Commutative "
              "Op that is not a logical operator");
        if (auto s = list(f, m.term_ids, Mode::Condition, kInvalidOperand)) return *s;
        std::vector<ConditionalExpr> terms;
        terms.reserve(f.got.size());
        for (Value& v : f.got) terms.push_back(std::move(std::get<ConditionalExpr>(v)));
        auto logical = static_cast<LogicalOpKind>(static_cast<int>(kind) - static_cast<int>(CommutativeKind::And));
        return done(LogicalOp::make(logical, std::move(terms)));
      }
      default:
        // Any other node kind cannot be a condition.
        return fail("failed to decode the input buffer because it did not contain valid BinaryOp Protobuf message");
    }
  }

  Step as_element(Frame& f) {
    const auto& m = std::get<field::kElement>(nodes_[f.id].kind);
    auto& got = f.got;
    std::optional<Set> set;
    // A range reads its start, then its end, as expressions. A bound reads one operand, which must
    // not be a decision variable, and converts it to a Set.
    if (const Range* r = std::get_if<field::kRange>(&m.belong_to)) {
      if (got.empty()) {
        if (auto s = check(f, r->start_id, kMissingStart)) return *s;
        return need(r->start_id, Mode::Expression);
      }
      if (got.size() == 1) {
        if (auto s = check(f, r->end_id, "the Expression message does not contain the id of the end of the range"))
          return *s;
        return need(r->end_id, Mode::Expression);
      }
      Result<tw::Range> range = tw::Range::try_new(expr(got[0]), expr(got[1]));
      if (!range.ok()) return fail(std::move(range).error());
      set.emplace(std::move(range).value());
    } else if (const Bound* b = std::get_if<field::kBound>(&m.belong_to)) {
      if (got.empty()) {
        if (auto s = check(f, b->bound_id, kMissingStart)) return *s;
        if (auto s = operand(f, b->bound_id, false)) return *s;
      }
      Result<Set> operand_set = Set::try_from(expr(got[0]));
      if (!operand_set.ok()) return fail(std::move(operand_set).error());
      set.emplace(std::move(operand_set).value());
    } else {
      return fail(kNotProtobuf);
    }
    // The element is built from its name and set alone; the two remaining arguments stay empty.
    return finish(tw::Element::try_new(m.name, std::move(*set), std::nullopt, std::nullopt));
  }

  Step as_subscript(Frame& f) {
    const auto& m = std::get<field::kSubscript>(nodes_[f.id].kind);
    auto& got = f.got;
    if (got.empty()) {
      if (auto s = check(f, m.variable_id, "Subscript message did not have a valid var id")) return *s;
      if (auto s = operand(f, m.variable_id, true)) return *s;
    }
    if (got.size() == 1) {
      // The variable is checked before any subscript is read.
      Result<Expression> variable = subscripted_variable(expr(got[0]));
      if (!variable.ok()) return fail(std::move(variable).error());
    }
    if (auto s = list(f, m.subscript_ids, Mode::Expression, "Subscript messsage had an invalid subscript id", 1))
      return *s;
    SubscriptList subscripts;
    subscripts.reserve(got.size() - 1);
    for (std::size_t i = 1; i < got.size(); ++i) subscripts.push_back(expr(got[i]));
    Result<SubscriptList> checked = check_subscripts(std::move(subscripts));
    if (!checked.ok()) return fail(std::move(checked).error());
    return finish(tw::Subscript::try_new(expr(got[0]), std::move(checked).value()));
  }

  // got holds the n shape expressions first, then the lower bound at n and the upper bound at n+1.
  Step as_decision_var(Frame& f) {
    const auto& m = std::get<field::kDecisionVar>(nodes_[f.id].kind);
    auto& got = f.got;
    if (auto s = list(f, m.shape_ids, Mode::Expression, "Decision var messsage had an invalid shape element id"))
      return *s;
    std::size_t n = m.shape_ids.size();
    auto shape = [&] {
      std::vector<Expression> out;
      out.reserve(n);
      for (std::size_t i = 0; i < n; ++i) out.push_back(expr(got[i]));
      return out;
    };
    DecisionVarType type = type_of(m);
    // A binary variable is finished right after its shape, so its bounds are never read.
    if (type == DecisionVarType::Binary) return done(Expression(tw::DecisionVar::binary(m.name, shape())));
    if (got.size() == n) {
      if (!m.lower_bound) return fail("the DecisionVar message does not contain the lower bound");
      // When the bound is a placeholder it is pushed at once, and control falls through to the
      // upper-bound step in the same advance.
      if (auto s = bound(f, *m.lower_bound)) return *s;
    }
    if (got.size() == n + 1) {
      if (!m.upper_bound) return fail("the DecisionVar message does not contain the upper bound");
      if (auto s = bound(f, *m.upper_bound)) return *s;
    }
    // Both bounds are read before an unspecified type is refused.
    if (type == DecisionVarType::Unspecified)
      return fail("failed to decode the input buffer because it did not contain valid DecisionVar Protobuf message");
    // DecisionVarKind is the type's value minus one.
    auto kind = static_cast<DecisionVarKind>(static_cast<int>(type) - 1);
    return done(Expression(tw::DecisionVar::make(kind, m.name, shape(), expr(got[n]), expr(got[n + 1]))));
  }

  // A decision-variable bound, by the code its Bound carries.
  std::optional<Step> bound(Frame& f, const Bound& b) {
    // The type is checked before the bound id. Type 1 reads any expression, type 2 takes a
    // placeholder that is not a scalar at once, and type 3 reads a subscript as a bound.
    if (b.type < 1 || b.type > 3)
      return fail(
          "failed to decode the input buffer because it did not contain a Protobuf message according to the type of a "
          "decision variable bound.");
    if (auto s = check(f, b.bound_id, kMissingBound)) return s;
    const ExprNode& n = nodes_[b.bound_id];
    switch (b.type) {
      case 1: return need(b.bound_id, Mode::Expression);
      case 2: {
        if (n.kind.index() != field::kPlaceholder) return fail("invalid message: the bound is not a placeholder");
        const auto& p = std::get<field::kPlaceholder>(n.kind);
        if (p.ndim == 0) return fail(Error::modeling("the placeholder is a scalar"));
        f.got.push_back(placeholder(p));
        return std::nullopt;
      }
      default:
        if (n.kind.index() != field::kSubscript) return fail("invalid message: the bound is not a subscripted placeholder");
        return need(b.bound_id, Mode::BoundSubscript);
    }
  }

  const std::vector<ExprNode>& nodes_;
  // How often each node is referred to, counted up to 2: only nodes
  // referred to more than once are remembered once read.
  std::vector<std::uint8_t> refs_;
  // Remembers the value of each multiply referenced node for each mode it was read in, across
  // runs.
  std::unordered_map<std::uint64_t, Value> memo_;
  // stack_ and values_ are cleared at the start of each run but keep their capacity.
  std::vector<Frame> stack_;
  std::vector<Value> values_;
};

// The root is checked against the list before the expansion check, and both run before anything is
// built. std::get relies on the mode giving T.
template <class T>
Result<T> read_expr(const Expr& e, Mode mode) {
  if (e.root_id >= e.expr_nodes.size()) return bad(kInvalidRoot);
  Rebuilder rebuilder(e.expr_nodes);
  if (Status s = rebuilder.check_expansion({e.root_id}); !s.ok()) return std::move(s).error();
  Value v = TW_TRY(rebuilder.run(e.root_id, mode));
  return std::get<T>(std::move(v));
}

}  // namespace

Result<Expression> deserialize_expr(const Expr& expr) { return read_expr<Expression>(expr, Mode::Expression); }

Result<ConditionalExpr> deserialize_conditional_expr(const Expr& expr) {
  return read_expr<ConditionalExpr>(expr, Mode::Condition);
}

Result<tw::ForallList> deserialize_forall_list(const ForallList& forall) {
  // A single Rebuilder serves every index, so nodes shared between the indices are built once.
  Rebuilder rebuilder(forall.expr_nodes);
  std::vector<NodeId> roots;
  for (const Index& index : forall.indices) {
    roots.push_back(index.element_id);
    if (index.condition_id) roots.push_back(*index.condition_id);
  }
  // The whole list's expansion is checked over all roots before any entry is read; out-of-range
  // ids are refused per entry below.
  if (Status s = rebuilder.check_expansion(roots); !s.ok()) return std::move(s).error();
  std::vector<Forall> entries;
  for (const Index& index : forall.indices) {
    if (index.element_id >= rebuilder.size()) return bad(kMissingIndex);
    // As in a reduction, the index must be an Element node before it is read.
    if (rebuilder.node(index.element_id).kind.index() != field::kElement) return bad(kNotIndex);
    Value element = TW_TRY(rebuilder.run(index.element_id, Mode::Element));
    std::optional<ConditionalExpr> condition;
    if (index.condition_id) {
      if (*index.condition_id >= rebuilder.size()) return bad(kMissingCondition);
      Value c = TW_TRY(rebuilder.run(*index.condition_id, Mode::Condition));
      condition = std::get<ConditionalExpr>(std::move(c));
    }
    entries.push_back(Forall{std::get<Expression>(std::move(element)), std::move(condition)});
  }
  return tw::ForallList::try_from(std::move(entries));
}

}  // namespace tw::pb
