/*
 * Turns a model expression, condition or element into a flat list of ExprNode messages, children
 * before parents, with each distinct message stored once. visit walks the tree with an explicit
 * stack of Frames rather than recursion. plan queues a node's children on pending_, each child is
 * written in turn and its id lands on ids_, then message builds the parent from those ids and
 * insert deduplicates it through an open-addressing index. Model nodes that several holders share
 * are remembered by address in done_, so a shared subtree is walked once. Sums and products whose
 * terms carry custom LaTeX are first rewritten by simplify_add_terms or simplify_mul_terms.
 */
#include "protobuf/serialize/flatten.hpp"

#include <bit>
#include <iterator>
#include <list>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "protobuf/message/wire.hpp"
#include "util/uuid.hpp"

namespace tw::pb {

namespace {

Error unstorable(std::string what) { return Error::of(ErrorClass::ProtobufSerializationError, std::move(what)); }

// A float keeps its exact bit pattern through bit_cast. An integer is converted to uint64_t, so a
// negative value is stored modulo 2^64.
ExprNode number_node(NumericValue v) {
  ExprNode n;
  if (v.is_float()) {
    n.kind = NumberLit{static_cast<std::int32_t>(NumberType::Float), std::bit_cast<std::uint64_t>(v.as_float())};
  } else {
    n.kind = NumberLit{static_cast<std::int32_t>(NumberType::Integer), static_cast<std::uint64_t>(v.as_integer())};
  }
  return n;
}

// The wire numbers of the model's unary kinds Abs, Ceil, Floor, Ln, Log10,
// Log2: the format orders the logarithms the other way round.
constexpr UnaryKind kUnaryWire[] = {UnaryKind::Abs, UnaryKind::Ceil,  UnaryKind::Floor,
                                    UnaryKind::Ln,  UnaryKind::Log10, UnaryKind::Log2};

// Indexes the table by the model kind's ordinal, so the model's unary kinds must number 0 to 5 in
// the order the table lists.
std::int32_t wire(UnaryOpKind k) { return static_cast<std::int32_t>(kUnaryWire[static_cast<std::size_t>(k)]); }
// The other kinds keep the model's order from a fixed offset.
template <class K>
std::int32_t wire(K k, std::int32_t offset) {
  // For example, a comparison kind of ordinal 0 is written with offset 3 as 3, which keeps it
  // apart from the binary kinds that share the BinaryOp message at offset 1.
  return static_cast<std::int32_t>(k) + offset;
}

// A node with more than one holder can be reached along several paths, so visit keeps its id in
// done_.
bool shared(const TreeRef& ref) { return ref.node().ref_count() > 1; }

bool carries_latex(const Expression& term) {
  // custom_latex may return null. Both null and an empty optional mean the term has no LaTeX.
  const std::optional<std::string>* latex = term.custom_latex();
  return latex != nullptr && latex->has_value();
}

bool is_kind(const Expression& e, CommutativeOpKind kind) {
  return e.code() == NodeCode::CommutativeOp && e.as<tw::CommutativeOp>().kind() == kind;
}

bool is_pow(const Expression& e) {
  return e.code() == NodeCode::BinaryOp && e.as<tw::BinaryOp>().kind() == BinaryOpKind::Pow;
}

// The reference codes of the format for an element's set operand, an
// array-length operand and a subscripted variable.
std::int32_t element_set_code(const tw::Element& element) {
  switch (element.belong_to().kind()) {
    case SetKind::Placeholder: return 1;
    case SetKind::Element: return 2;
    // Any other set kind is read as a subscript set: 3 when the subscripted variable is a
    // placeholder, 4 otherwise. plan has already refused decision variables and subscripts as that
    // variable.
    default: return element.belong_to().operand().as<tw::Subscript>().variable().code() == NodeCode::Placeholder ? 3 : 4;
  }
}

std::int32_t array_code(const Expression& array) {
  switch (array.code()) {
    case NodeCode::Placeholder: return 1;
    case NodeCode::Element: return 2;
    case NodeCode::Subscript:
      switch (array.as<tw::Subscript>().variable().code()) {
        case NodeCode::Placeholder: return 3;
        case NodeCode::Element: return 4;
        default: return 0;
      }
    // An array of any other shape is written with code 0.
    default: return 0;
  }
}

std::int32_t subscripted_code(const Expression& variable) {
  switch (variable.code()) {
    case NodeCode::Placeholder: return 1;
    case NodeCode::Element: return 2;
    case NodeCode::DecisionVar: return 3;
    default: return 0;
  }
}

// 1 for an expression bound, 2 for a placeholder, 3 for a subscript.
std::int32_t bound_code(const DecisionVarBound& bound) {
  // A bound with no dimensions counts as an expression. Otherwise a placeholder gives 2, and
  // anything else is taken to be a subscript.
  if (bound_ndim(bound) == 0) return 1;
  return bound.code() == NodeCode::Placeholder ? 2 : 3;
}

}  // namespace

namespace {

// A slot holds position + 1 in its low 40 bits (0: empty) and the top 24
// bits of the node's hash above them, so that most probes that meet another
// node are told apart without reading that node or its hash.
constexpr int kPositionBits = 40;
// The position plus one must fit in 40 bits, which allows up to 2^40 - 1 nodes in one list.
constexpr std::uint64_t kPositionMask = (std::uint64_t{1} << kPositionBits) - 1;
// Clears the low 40 bits, so the tag is the hash's top 24 bits left in place and can be ORed with
// a position.
std::uint64_t tag_of(std::uint64_t hash) noexcept { return hash >> kPositionBits << kPositionBits; }

}  // namespace

// Returns the id of an equal stored node, or appends the node and returns its new position. The
// index grows before probing so that it is never more than half full. With 64 slots, the 33rd node
// gives (32 + 1) * 2 = 66 > 64 and doubles the index to 128 first. The probe loop therefore always
// reaches an empty slot.
NodeId ExprSerializer::insert(ExprNode node) {
  std::uint64_t hash = ExprNodeHash{}(node);
  std::uint64_t tag = tag_of(hash);
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow_slots();
  std::size_t mask = slots_.size() - 1;
  // Linear probing. The mask works because the slot count stays a power of two: it starts at 64
  // and only doubles.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint64_t slot = slots_[i];
    if (slot == 0) {
      // Stores position + 1 so that a zero slot still means empty. For example, the first node, at
      // position 0, is stored as tag | 1.
      slots_[i] = tag | (nodes_.size() + 1);
      nodes_.push_back(std::move(node));
      hashes_.push_back(hash);
      return nodes_.size() - 1;
    }
    std::size_t position = (slot & kPositionMask) - 1;
    // The tag test rejects most other nodes without touching nodes_. The full hash and then full
    // equality confirm a match.
    if ((slot & ~kPositionMask) == tag && hashes_[position] == hash && nodes_[position] == node) return position;
  }
}

void ExprSerializer::grow_slots() {
  // Reinserts every node from its saved hash. Stored nodes are already distinct, so reinsertion
  // needs no equality checks and each one takes the first free slot.
  std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
  slots_.assign(size, 0);
  std::size_t mask = size - 1;
  for (std::size_t position = 0; position < nodes_.size(); ++position) {
    std::size_t i = hashes_[position] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = tag_of(hashes_[position]) | (position + 1);
  }
}

Result<NodeId> ExprSerializer::visit(const TreeRef& root) {
  // Only the walk state is cleared. nodes_, done_ and made_ persist, so several visits on one
  // serializer share one deduplicated list and its remembered ids.
  frames_.clear();
  pending_.clear();
  ids_.clear();
  pending_.push_back(&root);
  // A root frame of one child whose id is the answer.
  frames_.push_back(Frame{nullptr, 0, 1, 0, true});
  while (true) {
    // This reference is not used after frames_ grows: each push is followed by continue, which
    // fetches the back frame again.
    Frame& top = frames_.back();
    if (top.next < top.count) {
      const TreeRef* child = pending_[top.base + top.next++];
      codec_poll().tick();
      // Numbers become literal nodes at once. They get no frame and are never remembered.
      if (child->is_number()) {
        ids_.push_back(insert(number_node(child->number())));
        continue;
      }
      // A child is remembered when its parent's term buffer is shared or when it has several
      // holders. Only remembered children are looked up in done_.
      const bool remembered = top.children_shared || shared(*child);
      if (auto it = remembered ? done_.find(&child->node()) : done_.end(); it != done_.end()) {
        ids_.push_back(it->second);
      } else {
        // The new frame's children will start at the current end of pending_.
        Frame frame{child, pending_.size()};
        frame.remembered = remembered;
        if (Status s = plan(*child, frame); !s.ok()) return std::move(s).error();
        frames_.push_back(frame);
      }
      continue;
    }
    // Once all children are written, their ids are the last `count` entries of ids_, in the order
    // plan queued them.
    const NodeId* child_ids = ids_.data() + (ids_.size() - top.count);
    // A simplified sum or product with a single term takes that term's id and writes no message of
    // its own.
    NodeId id = top.alias ? child_ids[0] : insert(message(top, child_ids));
    ids_.resize(ids_.size() - top.count);
    // Drops this frame's children from pending_ and its child ids from ids_, which returns both
    // stacks to the parent's state.
    pending_.resize(top.base);
    if (top.ref == nullptr) return id;
    // The id is recorded under the node's address before the frame is popped, while top is still
    // valid.
    if (top.remembered) done_.emplace(&top.ref->node(), id);
    frames_.pop_back();
    ids_.push_back(id);
  }
}

// Queues child pointers in exactly the order that message reads their ids back, and sets
// frame.count. It fails only for the element and product shapes listed in the header.
Status ExprSerializer::plan(const TreeRef& ref, Frame& frame) {
  auto add = [this](const TreeRef& child) { pending_.push_back(&child); };
  switch (ref.code()) {
    case NodeCode::Element: {
      const auto& element = ref.as<tw::Element>();
      const Set& set = element.belong_to();
      if (set.kind() == SetKind::Range) {
        // A range element's start and end become ids[0] and ids[1] in message.
        add(set.start());
        add(set.end());
        break;
      }
      if (set.kind() == SetKind::Subscript) {
        NodeCode variable = set.operand().as<tw::Subscript>().variable().code();
        if (variable == NodeCode::DecisionVar)
          return unstorable("the element `" + element.name() +
                            "` belongs to a subscripted decision variable, which the model format cannot store");
        if (variable == NodeCode::Subscript)
          return unstorable("the element `" + element.name() +
                            "` belongs to a subscript of a subscript, which the model format cannot store");
      }
      add(set.operand());
      break;
    }
    case NodeCode::DecisionVar: {
      const auto& var = ref.as<tw::DecisionVar>();
      // The shape ids come first and the two bound ids follow, which matches the ids[n] and ids[n
      // + 1] reads in message.
      for (const Expression& e : var.shape()) add(e);
      // A binary variable's bounds are fixed by its kind and not written.
      if (var.kind() != DecisionVarKind::Binary) {
        add(var.lower_bound());
        add(var.upper_bound());
      }
      break;
    }
    case NodeCode::CommutativeOp: {
      const auto& op = ref.as<tw::CommutativeOp>();
      bool simplify = false;
      // Only sums and products are checked for LaTeX, and the scan stops at the first term that
      // carries it.
      if (op.is_sum() || op.is_product()) {
        for (std::size_t i = 0; i < op.size() && !simplify; ++i) simplify = carries_latex(op.term(i));
      }
      if (!simplify) {
        for (std::size_t i = 0; i < op.size(); ++i) add(op.term(i));
        // The terms sit in the op's own buffer, so a buffer shared with other sums marks every
        // term as possibly met again.
        frame.children_shared = op.shares_terms();
        break;
      }
      std::vector<Expression> terms;
      if (op.is_sum()) {
        terms = simplify_add_terms(op);
      } else {
        terms = TW_TRY(simplify_mul_terms(op));
      }
      // A single remaining term stands for the whole op. No terms or several terms still give a
      // CommutativeOp message.
      frame.alias = terms.size() == 1;
      for (Expression& t : terms) {
        // pending_ keeps pointers to these terms. A deque's push_back keeps existing elements in
        // place, so those pointers stay valid.
        made_.push_back(std::move(t));
        add(made_.back());
      }
      break;
    }
    default:
      // Every other node writes its children in the walk order of the model.
      ref.node().structural_children(pending_);
      break;
  }
  frame.count = pending_.size() - frame.base;
  return ok_status();
}

ExprNode ExprSerializer::message(const Frame& frame, const NodeId* ids) const {
  const TreeRef& ref = *frame.ref;
  ExprNode out;
  switch (ref.code()) {
    // The same literal encoding that visit uses for number children.
    case NodeCode::NumberLit: return number_node(ref.number());
    case NodeCode::Placeholder: {
      const auto& p = ref.as<tw::Placeholder>();
      out.kind = Placeholder{p.name(), p.ndim()};
      break;
    }
    case NodeCode::Element: {
      const auto& e = ref.as<tw::Element>();
      Element m{e.name(), e.ndim(), {}};
      if (e.belong_to().kind() == SetKind::Range) {
        m.belong_to.emplace<field::kRange>(Range{ids[0], ids[1]});
      } else {
        m.belong_to.emplace<field::kBound>(Bound{element_set_code(e), ids[0]});
      }
      out.kind = std::move(m);
      break;
    }
    case NodeCode::DecisionVar: {
      const auto& v = ref.as<tw::DecisionVar>();
      DecisionVar m;
      m.type = wire(v.kind(), 1);
      m.name = v.name();
      std::size_t n = v.shape().size();
      // The first n ids are the shape, followed by the lower and upper bound ids when the variable
      // is not binary.
      m.shape_ids.assign(ids, ids + n);
      if (v.kind() != DecisionVarKind::Binary) {
        m.lower_bound = Bound{bound_code(v.lower_bound()), ids[n]};
        m.upper_bound = Bound{bound_code(v.upper_bound()), ids[n + 1]};
      }
      out.kind = std::move(m);
      break;
    }
    case NodeCode::Subscript: {
      const auto& s = ref.as<tw::Subscript>();
      // The first child's id is written alone and the remaining ids as a list, in
      // structural_children order.
      out.kind = Subscript{s.ndim(), subscripted_code(s.variable()), ids[0], NodeIds(ids + 1, ids + frame.count)};
      break;
    }
    case NodeCode::ArrayLength: {
      const auto& a = ref.as<tw::ArrayLength>();
      out.kind = ArrayLength{array_code(a.array()), ids[0], a.axis()};
      break;
    }
    case NodeCode::UnaryOp: out.kind = UnaryOp{wire(ref.as<tw::UnaryOp>().kind()), ids[0]}; break;
    case NodeCode::BinaryOp: out.kind = BinaryOp{wire(ref.as<tw::BinaryOp>().kind(), 1), ids[0], ids[1]}; break;
    case NodeCode::ComparisonOp:
      out.kind = BinaryOp{wire(ref.as<tw::ComparisonOp>().kind(), 3), ids[0], ids[1]};
      break;
    case NodeCode::CommutativeOp:
      out.kind = CommutativeOp{wire(ref.as<tw::CommutativeOp>().kind(), 1), NodeIds(ids, ids + frame.count)};
      break;
    case NodeCode::LogicalOp:
      // Logical ops share the CommutativeOp message with the commutative kinds, from offset 5.
      out.kind = CommutativeOp{wire(ref.as<tw::LogicalOp>().kind(), 5), NodeIds(ids, ids + frame.count)};
      break;
    case NodeCode::ReductionOp: {
      const auto& r = ref.as<tw::ReductionOp>();
      Index index{ids[0], std::nullopt};
      if (r.condition()) index.condition_id = ids[1];
      // ids[0] is the index element, ids[1] is its condition when present, and the body is always
      // the last id. With a condition, count is 3 and the body is ids[2].
      out.kind = ReductionOp{wire(r.kind(), 1), index, ids[frame.count - 1]};
      break;
    }
  }
  return out;
}

namespace {

// A term list under construction: the non-literal terms, and the one
// literal that the rules keep (last in a sum, first in a product) apart.
// Nested results are spliced in, so merging a deep nest costs its size.
struct TermParts {
  std::optional<NumericValue> literal;
  std::list<Expression> terms;
};

void add_literal(TermParts& parts, NumericValue v) {
  // Literals are combined through literal_sum, so, for example, 2 and 3 become 5.
  parts.literal = parts.literal ? literal_sum(*parts.literal, v) : v;
}

std::vector<Expression> to_vector(std::optional<NumericValue> front, std::list<Expression>& terms,
                                  std::optional<NumericValue> back) {
  // The front literal, then the terms in order, then the back literal. Either literal may be
  // absent.
  std::vector<Expression> out;
  out.reserve(terms.size() + 2);
  if (front) out.emplace_back(*front);
  for (Expression& t : terms) out.push_back(std::move(t));
  if (back) out.emplace_back(*back);
  return out;
}

}  // namespace

// Uses an explicit stack, so deep nesting costs no recursion. Trace of (x + 2) + (3 + y): the
// first nested sum leaves terms [x] and literal 2, and the parent takes both. The second nested
// sum adds y and literal 3, giving the parent [x, y] with literal 5. The result is [x, y, 5].
std::vector<Expression> simplify_add_terms(const tw::CommutativeOp& sum) {
  struct Level {
    const tw::CommutativeOp* op;
    std::size_t next;
    TermParts parts;
  };
  std::vector<Level> stack;
  stack.push_back(Level{&sum, 0, {}});
  while (true) {
    Level& level = stack.back();
    if (level.next < level.op->size()) {
      const Expression& t = level.op->term(level.next++);
      if (t.is_number()) {
        add_literal(level.parts, t.number());
      } else if (is_kind(t, CommutativeOpKind::Add)) {
        stack.push_back(Level{&t.as<tw::CommutativeOp>(), 0, {}});
      } else {
        level.parts.terms.push_back(t);
      }
      continue;
    }
    // A finished level drops its zero literal before its terms join the
    // parent's: other terms before the parent's literal, the literal into it.
    TermParts done = std::move(level.parts);
    stack.pop_back();
    // The zero check runs at every level and again on the final sum. For example, (x + 2) + -2
    // sums to 0 at the top and is written as x alone.
    if (done.literal && done.literal->is_zero()) done.literal.reset();
    if (stack.empty()) return to_vector(std::nullopt, done.terms, done.literal);
    TermParts& parent = stack.back().parts;
    parent.terms.splice(parent.terms.end(), done.terms);
    if (done.literal) add_literal(parent, *done.literal);
  }
}

// Walks nested products the same way as simplify_add_terms, but a level's literal is only a number
// that comes first at that level.
Result<std::vector<Expression>> simplify_mul_terms(const tw::CommutativeOp& product) {
  struct Level {
    const tw::CommutativeOp* op;
    std::size_t next;
    TermParts parts;  // the literal is the list's first term when set
  };
  // A number becomes the literal only when nothing precedes it. For example, [2, x, 3] gives
  // literal 2 and terms [x, 3].
  auto append = [](TermParts& parts, const Expression& t) {
    if (t.is_number() && !parts.literal && parts.terms.empty()) {
      parts.literal = t.number();
    } else {
      parts.terms.push_back(t);
    }
  };
  std::vector<Level> stack;
  stack.push_back(Level{&product, 0, {}});
  while (true) {
    Level& level = stack.back();
    const tw::CommutativeOp& op = *level.op;
    if (level.next < op.size()) {
      const Expression& t = op.term(level.next++);
      // Two neighbouring powers with equal bases become one power whose exponent is the sum. x^a *
      // x^b * x^c gives x^(a+b), x^c.
      if (is_pow(t)) {
        // Only neighbouring powers of one base join, pairwise: a joined
        // power is not compared again.
        if (level.next < op.size() && is_pow(op.term(level.next)) &&
            t.as<tw::BinaryOp>().left() == op.term(level.next).as<tw::BinaryOp>().left()) {
          const auto& first = t.as<tw::BinaryOp>();
          const auto& second = op.term(level.next++).as<tw::BinaryOp>();
          level.parts.terms.push_back(
              Expression(Rc<tw::BinaryOp>::make(BinaryOpKind::Pow, first.left(), tw::add(first.right(), second.right()))));
        } else {
          append(level.parts, t);
        }
      } else if (is_kind(t, CommutativeOpKind::Mul)) {
        stack.push_back(Level{&t.as<tw::CommutativeOp>(), 0, {}});
      } else {
        append(level.parts, t);
      }
      continue;
    }
    TermParts done = std::move(level.parts);
    stack.pop_back();
    // At the top level the literal leads the factor list.
    if (stack.empty()) return to_vector(done.literal, done.terms, std::nullopt);
    // A nested product with no terms and no literal leaves nothing to splice, so it is refused.
    if (!done.literal && done.terms.empty())
      return unstorable("a product nested in a product has no factor, which the model format cannot store");
    TermParts& parent = stack.back().parts;
    if (done.literal) {
      // The nested literal leaves its place to the nested list's last
      // factor, then joins the parent's leading literal or leads it.
      if (!done.terms.empty()) done.terms.splice(done.terms.begin(), done.terms, std::prev(done.terms.end()));
      parent.literal = parent.literal ? literal_product(*parent.literal, *done.literal) : *done.literal;
    }
    parent.terms.splice(parent.terms.end(), done.terms);
  }
}

namespace {

Result<Expr> serialize_tree(const TreeRef& root) {
  // Each Expr gets a fresh serializer, so its node list and ids are its own.
  ExprSerializer serializer;
  NodeId root_id = TW_TRY(serializer.visit(root));
  Expr out;
  out.root_id = root_id;
  out.expr_nodes = serializer.take_nodes();
  // Drawn after the walk, once per Expr.
  out.id = uuid_v4();
  return out;
}

}  // namespace

Result<Expr> serialize_expr(const Expression& expression) { return serialize_tree(expression); }

Result<Expr> serialize_conditional_expr(const ConditionalExpr& condition) { return serialize_tree(condition); }

}  // namespace tw::pb
