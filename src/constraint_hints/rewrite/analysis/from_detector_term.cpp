/*
 * Reads an e-class back into a model value with a stack machine. A reading starts as one Task that
 * names a class and the Want asked of it. enter either turns the class's folded constant straight
 * into a Piece (from_value) or plans the class's stored node. Planning pushes a build task below
 * one task per child, so the children's pieces pile up on out_ in child order. When a build task
 * is popped, finish replaces the last `count` pieces with the one value built from them. Any
 * failure ends run with nothing, and each public TermReader reader runs a fresh Machine and takes
 * the final piece as its type.
 */
#include "constraint_hints/rewrite/analysis/from_detector_term.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>
#include <variant>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "util/float_cast.hpp"

namespace tw::ast {

// The form of piece a reading must leave on out_. plan and from_value both switch on it, so the
// same class can be read differently depending on the slot its parent reads it into.
enum class TermReader::Want : std::uint8_t {
  Bool,
  Count,
  Text,
  DataType,  // optional: Nothing is none
  DVarKind,
  CmpKind,
  Expr,
  OptExpr,
  Cond,
  OptCond,
  ExprList,
  SubList,
  ElementList,
  Shape,  // optional list of optional expressions
  ElementNode,
  Set,
  SubscriptedVar,
  Array,
};

NumericValue literal_of_float(double x) noexcept {
  // The integer form is used only when exact_integer gives one. Otherwise the double is kept as a
  // floating literal, e.g. 2.5 stays 2.5.
  if (std::optional<std::int64_t> n = exact_integer<std::int64_t>(x)) return NumericValue::integer(*n);
  return NumericValue::floating(x);
}

std::optional<std::uint64_t> count_of_float(double x) noexcept { return exact_integer<std::uint64_t>(x); }

NumericValue negated_literal(NumericValue v) noexcept {
  // A float negates by its sign alone, so 0.0 becomes -0.0.
  if (v.is_float()) return NumericValue::floating(-v.as_float());
  // Through unsigned arithmetic, which wraps where signed negation of the
  // least integer would be undefined.
  return NumericValue::integer(static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(v.as_integer())));
}

namespace {

using Want = TermReader::Want;

// A reading of no value where one is optional (no condition, no shape, a
// missing shape entry).
struct Absent {};

using Piece = std::variant<Absent, bool, std::uint64_t, std::string, std::optional<PyDataType>, DecisionVarKind,
                           tw::ComparisonOpKind, Expression, ConditionalExpr, tw::Set, std::vector<Expression>,
                           std::vector<std::optional<Expression>>>;

// The alternative is named by T rather than chosen by conversion. bool, std::uint64_t and
// std::string therefore each land in their own slot of Piece.
template <class T>
Piece piece(T value) {
  return Piece(std::in_place_type<T>, std::move(value));
}

// What a finished build task makes of the pieces on top of out_. There is one value per shape of
// record or set.
enum class Build : std::uint8_t {
  Placeholder,
  Element,
  DecisionVar,
  Subscript,
  ArrayLength,
  Unary,
  Binary,
  Commutative,
  Reduction,
  Neg,
  Recip,
  Comparison,
  Not,
  Logical,
  List,
  RangeSet,
  OperandSet,
};

// A class to read, or, once its children are read, a value to build from
// the last `count` pieces.
struct Task {
  // The class to read. A build task carries 0 here, and the value is not used.
  Id id = 0;
  // For a reading task, the form asked of the class. For a build task, only Build::List reads it,
  // to pick the list's form in list_piece.
  Want want{};
  // Tells finish (true) from enter (false) in run.
  bool build = false;
  Build op{};
  std::uint8_t kind = 0;  // the record's kind value, or the set's kind
  // How many pieces on top of out_ a build task consumes. It must equal the number of reading
  // tasks pushed above it.
  std::uint32_t count = 0;
};

// The kind value of a record whose kinds follow the term kinds from `first`.
std::uint8_t offset(TermKind kind, TermKind first) {
  // Relies on the term kinds from `first` lying in the same order as the values of the enum that
  // build casts `kind` to. For example, Ceil one after Abs gives 1, which becomes UnaryOpKind 1.
  return static_cast<std::uint8_t>(static_cast<int>(kind) - static_cast<int>(first));
}

ConditionalExpr truth(bool value) {
  // An empty And stands for true and an empty Or for false, by the identities of conjunction and
  // disjunction.
  return LogicalOp::make(value ? LogicalOpKind::And : LogicalOpKind::Or, {});
}

// Element lists take only Element nodes. Shape entries may be Nothing. Every other list holds
// plain expressions.
Want item_want(Want list) {
  switch (list) {
    case Want::ElementList: return Want::ElementNode;
    case Want::Shape: return Want::OptExpr;
    default: return Want::Expr;
  }
}

class Machine {
 public:
  // Only a reference is kept, so the graph must outlive the Machine.
  explicit Machine(const DetectorEGraph& graph) : graph_(graph) {}

  // Tasks are popped last-in first-out. For Add(a, b) read as Expr, the Commutative build is
  // pushed, then b, then a. a is read first, then b, then the build consumes both pieces and
  // leaves one.
  std::optional<Piece> run(Id root, Want want) {
    work_.push_back(Task{root, want});
    while (!work_.empty()) {
      Task t = work_.back();
      work_.pop_back();
      bool ok = t.build ? finish(t) : enter(t);
      // A failure anywhere ends the whole reading; no other node of the class is tried.
      if (!ok) return std::nullopt;
    }
    // Once every task has run, the root's piece is the one left on out_.
    return std::move(out_.back());
  }

 private:
  bool enter(const Task& t) {
    const AnalysisData& data = graph_[t.id].data;
    // A folded class is read only from its constant, never from any of its nodes.
    if (const Value* c = data.constant()) {
      std::optional<Piece> p = from_value(*c, t.want);
      if (!p) return false;
      out_.push_back(std::move(*p));
      return true;
    }
    // A record without a constant holds its chosen node, and only that node is planned.
    return plan(*data.node(), t.want);
  }

  // The children of `node`, read as `wants` in order, then `op` built.
  void schedule(const DetectorTerm& node, Build op, std::uint8_t kind, std::initializer_list<Want> wants) {
    // The build task goes in first so it is popped only after all the children it consumes.
    work_.push_back(Task{0, {}, true, op, kind, static_cast<std::uint32_t>(wants.size())});
    auto children = node.children();
    // Children are pushed last to first, so child 0 is read first and its piece sits deepest.
    // Reading {Text, Count, Set} leaves a[0] text, a[1] count and a[2] set. The node must have at
    // least as many children as `wants`.
    for (std::size_t i = wants.size(); i-- > 0;) work_.push_back(Task{children[i], wants.begin()[i]});
  }

  bool plan(const DetectorTerm& node, Want want) {
    const TermKind k = node.kind();
    switch (want) {
      case Want::Bool:
        if (k != TermKind::Bool) return false;
        out_.push_back(piece(node.bool_value()));
        return true;
      case Want::Count: {
        if (k != TermKind::Float) return false;
        // 3.0 gives 3, while 2.5, -1 or NaN fail the reading.
        std::optional<std::uint64_t> n = count_of_float(node.float_value());
        if (!n) return false;
        out_.push_back(piece(*n));
        return true;
      }
      case Want::Text:
        if (k != TermKind::StringLit) return false;
        out_.push_back(piece(std::string(symbol_text(node.symbol()))));
        return true;
      case Want::DataType:
        if (k == TermKind::Nothing) {
          // A Nothing is a present reading of "no data type" as an empty optional, not a failure.
          out_.push_back(piece(std::optional<PyDataType>()));
          return true;
        }
        if (k != TermKind::DataType) return false;
        out_.push_back(piece(std::optional(node.data_type_value())));
        return true;
      case Want::DVarKind:
        if (k != TermKind::DVarKind) return false;
        out_.push_back(piece(node.dvar_kind_value()));
        return true;
      case Want::CmpKind:
        if (k != TermKind::ComparisonOpKind) return false;
        out_.push_back(piece(node.comparison_kind_value()));
        return true;
      case Want::OptExpr:
        if (k == TermKind::Nothing) {
          // Absent marks "no expression"; list_piece turns it into an empty shape entry.
          out_.push_back(Absent{});
          return true;
        }
        return plan_expr(node);
      case Want::Expr: return plan_expr(node);
      case Want::OptCond:
        if (k == TermKind::Nothing) {
          out_.push_back(Absent{});
          return true;
        }
        return plan_cond(node);
      case Want::Cond: return plan_cond(node);
      case Want::Shape:
        if (k == TermKind::Nothing) {
          out_.push_back(Absent{});
          return true;
        }
        // A present shape is read like any other list, with OptExpr items.
        [[fallthrough]];
      case Want::ExprList:
      case Want::SubList:
      case Want::ElementList: {
        const Want item = item_want(want);
        if (k == TermKind::List) {
          auto children = node.children();
          // The build carries `want` so that list_piece builds the form this list was asked as.
          work_.push_back(Task{0, want, true, Build::List, 0, static_cast<std::uint32_t>(children.size())});
          for (std::size_t i = children.size(); i-- > 0;) work_.push_back(Task{children[i], item});
          return true;
        }
        // Any other node is a list of itself alone.
        work_.push_back(Task{0, want, true, Build::List, 0, 1});
        // The build task just pushed, with count 1, closes over the one piece this call leaves. An
        // ExprList read of a Float node gives a one-entry vector.
        return plan(node, item);
      }
      case Want::ElementNode:
        // Only an Element node is accepted here, and it is then built as an ordinary expression.
        if (k != TermKind::Element) return false;
        return plan_expr(node);
      case Want::SubscriptedVar:
        if (k != TermKind::Placeholder && k != TermKind::DecisionVar && k != TermKind::Element) return false;
        return plan_expr(node);
      case Want::Array:
        if (k != TermKind::Placeholder && k != TermKind::Element && k != TermKind::Subscript) return false;
        return plan_expr(node);
      case Want::Set: {
        if (k == TermKind::Range) {
          // A Range node becomes a set from its two ends, each read as an expression.
          schedule(node, Build::RangeSet, 0, {Want::Expr, Want::Expr});
          return true;
        }
        SetKind set;
        if (k == TermKind::Placeholder) {
          set = SetKind::Placeholder;
        } else if (k == TermKind::Element) {
          set = SetKind::Element;
        } else if (k == TermKind::Subscript) {
          set = SetKind::Subscript;
        } else {
          return false;
        }
        // The set kind travels in `kind`, and the build wraps the one expression that plan_expr
        // leaves.
        work_.push_back(Task{0, want, true, Build::OperandSet, static_cast<std::uint8_t>(set), 1});
        return plan_expr(node);
      }
    }
    // Reached only for a `want` outside the cases above.
    return false;
  }

  bool plan_expr(const DetectorTerm& node) {
    const TermKind k = node.kind();
    switch (k) {
      case TermKind::Float:
        // A Float leaf becomes a literal at once, with 3.0 as the integer 3.
        out_.push_back(piece(Expression(literal_of_float(node.float_value()))));
        return true;
      case TermKind::Placeholder:
        // The wants follow the node's child order. build reads a[0] text, a[1] data type, a[2]
        // bool, a[3] count and a[4] shape.
        schedule(node, Build::Placeholder, 0, {Want::Text, Want::DataType, Want::Bool, Want::Count, Want::Shape});
        return true;
      case TermKind::Element:
        schedule(node, Build::Element, 0, {Want::Text, Want::Count, Want::Set});
        return true;
      case TermKind::DecisionVar:
        schedule(node, Build::DecisionVar, 0, {Want::Text, Want::ExprList, Want::DVarKind, Want::Expr, Want::Expr});
        return true;
      case TermKind::Subscript:
        schedule(node, Build::Subscript, 0, {Want::SubscriptedVar, Want::Count, Want::SubList});
        return true;
      case TermKind::ArrayLength:
        schedule(node, Build::ArrayLength, 0, {Want::Array, Want::Count});
        return true;
      case TermKind::Abs:
      case TermKind::Ceil:
      case TermKind::Floor:
      case TermKind::Ln:
      case TermKind::Log10:
      case TermKind::Log2:
        // The offset from Abs is cast to UnaryOpKind in build; Pow, Add, Sum and And below act the
        // same way for their own enums.
        schedule(node, Build::Unary, offset(k, TermKind::Abs), {Want::Expr});
        return true;
      case TermKind::Pow:
      case TermKind::Mod:
        schedule(node, Build::Binary, offset(k, TermKind::Pow), {Want::Expr, Want::Expr});
        return true;
      case TermKind::Add:
      case TermKind::Mul:
      case TermKind::Min:
      case TermKind::Max:
        schedule(node, Build::Commutative, offset(k, TermKind::Add), {Want::Expr, Want::Expr});
        return true;
      case TermKind::Sum:
      case TermKind::Prod:
        // A reduction reads its index list, its optional condition and its body.
        schedule(node, Build::Reduction, offset(k, TermKind::Sum),
                 {Want::ElementList, Want::OptCond, Want::Expr});
        return true;
      case TermKind::Neg:
        schedule(node, Build::Neg, 0, {Want::Expr});
        return true;
      case TermKind::Recip:
        schedule(node, Build::Recip, 0, {Want::Expr});
        return true;
      default: return false;
    }
  }

  bool plan_cond(const DetectorTerm& node) {
    const TermKind k = node.kind();
    switch (k) {
      case TermKind::ComparisonExpr:
        schedule(node, Build::Comparison, 0, {Want::CmpKind, Want::Expr, Want::Expr});
        return true;
      case TermKind::Not:
        schedule(node, Build::Not, 0, {Want::Cond});
        return true;
      case TermKind::And:
      case TermKind::Or:
      case TermKind::Xor:
        schedule(node, Build::Logical, offset(k, TermKind::And), {Want::Cond, Want::Cond});
        return true;
      case TermKind::Bool:
        // A Bool leaf becomes an empty And (true) or an empty Or (false).
        out_.push_back(piece(truth(node.bool_value())));
        return true;
      default: return false;
    }
  }

  // Mirrors plan for a stored constant. It recurses only into the entries of a constant list,
  // never into graph classes.
  static std::optional<Piece> from_value(const Value& c, Want want) {
    const double* x = std::get_if<double>(&c.v);
    // The empty alternative of a constant stands for Nothing.
    const bool nothing = std::holds_alternative<std::monostate>(c.v);
    switch (want) {
      case Want::Bool:
        if (const bool* b = std::get_if<bool>(&c.v)) return piece(*b);
        return std::nullopt;
      case Want::Count:
        if (!x) return std::nullopt;
        if (std::optional<std::uint64_t> n = count_of_float(*x)) return piece(*n);
        return std::nullopt;
      case Want::Text:
        if (const Symbol* s = std::get_if<Symbol>(&c.v)) return piece(std::string(symbol_text(*s)));
        return std::nullopt;
      case Want::DataType:
        if (nothing) return piece(std::optional<PyDataType>());
        if (const PyDataType* t = std::get_if<PyDataType>(&c.v)) return piece(std::optional(*t));
        return std::nullopt;
      case Want::DVarKind:
        if (const DecisionVarKind* k = std::get_if<DecisionVarKind>(&c.v)) return piece(*k);
        return std::nullopt;
      case Want::CmpKind:
        if (const tw::ComparisonOpKind* k = std::get_if<tw::ComparisonOpKind>(&c.v)) return piece(*k);
        return std::nullopt;
      case Want::OptExpr:
        if (nothing) return Piece(Absent{});
        [[fallthrough]];
      case Want::Expr:
        // Only a double constant reads as an expression; a bool constant fails here.
        if (x) return piece(Expression(literal_of_float(*x)));
        return std::nullopt;
      case Want::OptCond:
        if (nothing) return Piece(Absent{});
        [[fallthrough]];
      case Want::Cond:
        if (const bool* b = std::get_if<bool>(&c.v)) return piece(truth(*b));
        return std::nullopt;
      case Want::Shape:
        if (nothing) return Piece(Absent{});
        [[fallthrough]];
      case Want::ExprList:
      case Want::SubList:
      case Want::ElementList: {
        const Want item = item_want(want);
        std::vector<Piece> items;
        // A list constant is read entry by entry, and any other constant is a one-entry list, as
        // plan does for nodes.
        if (const ValueList* list = std::get_if<ValueList>(&c.v)) {
          for (const Value& v : *list) {
            std::optional<Piece> p = from_value(v, item);
            if (!p) return std::nullopt;
            items.push_back(std::move(*p));
          }
        } else {
          std::optional<Piece> p = from_value(c, item);
          if (!p) return std::nullopt;
          items.push_back(std::move(*p));
        }
        return list_piece(want, items.data(), items.size());
      }
      case Want::Set:
        if (const RangeValue* r = std::get_if<RangeValue>(&c.v))
          return piece(tw::Set(Range{Expression::floating(r->start), Expression::floating(r->end)}));
        return std::nullopt;
      case Want::ElementNode:
      case Want::SubscriptedVar:
      // These forms need a node to inspect, so a constant never satisfies them.
      case Want::Array: return std::nullopt;
    }
    return std::nullopt;
  }

  // The list of `n` item pieces in the form `want` asks for.
  static std::optional<Piece> list_piece(Want want, Piece* items, std::size_t n) {
    if (want == Want::Shape) {
      std::vector<std::optional<Expression>> shape;
      shape.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Any piece other than an Expression here is an Absent entry and becomes an empty
        // optional.
        if (Expression* e = std::get_if<Expression>(&items[i])) {
          shape.emplace_back(std::move(*e));
        } else {
          shape.emplace_back();
        }
      }
      return piece(std::move(shape));
    }
    std::vector<Expression> list;
    list.reserve(n);
    // Non-shape lists are read with Expr or ElementNode items, and both leave Expression pieces.
    for (std::size_t i = 0; i < n; ++i) list.push_back(std::get<Expression>(std::move(items[i])));
    if (want == Want::SubList) {
      Result<SubscriptList> checked = check_subscripts(std::move(list));
      // A subscript list that fails check_subscripts fails the whole reading.
      if (!checked.ok()) return std::nullopt;
      return piece(std::move(checked).value());
    }
    return piece(std::move(list));
  }

  bool finish(const Task& t) {
    // Points at the first of the `count` pieces this build consumes.
    Piece* a = out_.data() + (out_.size() - t.count);
    std::optional<Piece> built = build(t, a);
    // The consumed pieces are dropped whether or not the build succeeded.
    out_.erase(out_.end() - static_cast<std::ptrdiff_t>(t.count), out_.end());
    if (!built) return false;
    out_.push_back(std::move(*built));
    return true;
  }

  static std::optional<Piece> build(const Task& t, Piece* a) {
    // The accessors move out of their slots, so each slot must be read at most once.
    auto expr = [&](std::size_t i) { return std::get<Expression>(std::move(a[i])); };
    auto cond = [&](std::size_t i) { return std::get<ConditionalExpr>(std::move(a[i])); };
    auto count = [&](std::size_t i) { return std::get<std::uint64_t>(a[i]); };
    auto text = [&](std::size_t i) { return std::get<std::string>(std::move(a[i])); };
    switch (t.op) {
      case Build::Placeholder: {
        std::optional<Placeholder::Shape> shape;
        // A Nothing shape left Absent in a[4], so the shape stays empty.
        if (auto* s = std::get_if<std::vector<std::optional<Expression>>>(&a[4])) shape = std::move(*s);
        // Slot and argument order differ: the count comes from a[3] and the text from a[0].
        return piece(Expression(Rc<Placeholder>::make(text(0), count(3), std::move(shape),
                                                      std::get<std::optional<PyDataType>>(a[1]),
                                                      std::get<bool>(a[2]), std::nullopt, std::nullopt)));
      }
      case Build::Element:
        return piece(Expression(Rc<Element>::make(text(0), count(1), std::get<tw::Set>(std::move(a[2])),
                                                  std::nullopt, std::nullopt)));
      case Build::DecisionVar:
        return piece(Expression(DecisionVar::make(std::get<DecisionVarKind>(a[2]), text(0),
                                                  std::get<std::vector<Expression>>(std::move(a[1])), expr(3),
                                                  expr(4))));
      case Build::Subscript:
        return piece(Expression(
            Subscript::make(expr(0), std::get<std::vector<Expression>>(std::move(a[2])))));
      case Build::ArrayLength:
        return piece(Expression(Rc<ArrayLength>::make(expr(0), count(1), std::nullopt, std::nullopt)));
      case Build::Unary:
        return piece(Expression(Rc<UnaryOp>::make(static_cast<UnaryOpKind>(t.kind), expr(0))));
      case Build::Binary:
        return piece(Expression(Rc<BinaryOp>::make(static_cast<BinaryOpKind>(t.kind), expr(0), expr(1))));
      case Build::Commutative: {
        // Two terms as they stand: no literal is folded or moved.
        std::vector<Expression> terms;
        terms.push_back(expr(0));
        terms.push_back(expr(1));
        return piece(Expression(
            Rc<CommutativeOp>::make(static_cast<CommutativeOpKind>(t.kind), std::move(terms))));
      }
      case Build::Reduction: {
        auto& index = std::get<std::vector<Expression>>(a[0]);
        // Only a single index element is accepted; any other count fails the reading.
        if (index.size() != 1) return std::nullopt;
        std::optional<ConditionalExpr> condition;
        // An Absent condition slot leaves the reduction without a condition.
        if (std::holds_alternative<ConditionalExpr>(a[1])) condition = cond(1);
        return piece(Expression(Rc<ReductionOp>::make(static_cast<ReductionOpKind>(t.kind), std::move(index[0]),
                                                      std::move(condition), expr(2))));
      }
      case Build::Neg: {
        Expression e = expr(0);
        // A literal is negated in place, and the least integer stays itself. Any other expression
        // becomes -1 times it.
        if (e.is_number()) return piece(Expression(negated_literal(e.number())));
        return piece(tw::mul(Expression::integer(-1), std::move(e)));
      }
      case Build::Recip: {
        // Recip is read as 1.0 divided by the expression, and a division that try_div refuses
        // fails the reading.
        Result<Expression> r = tw::try_div(Expression::floating(1.0), expr(0));
        if (!r.ok()) return std::nullopt;
        return piece(std::move(r).value());
      }
      case Build::Comparison:
        return piece(ComparisonOp::make(std::get<tw::ComparisonOpKind>(a[0]), expr(1), expr(2)));
      case Build::Not: return piece(negate(cond(0)));
      case Build::Logical: {
        std::vector<ConditionalExpr> terms;
        terms.push_back(cond(0));
        terms.push_back(cond(1));
        return piece(LogicalOp::make(static_cast<LogicalOpKind>(t.kind), std::move(terms)));
      }
      case Build::List: return list_piece(t.want, a, t.count);
      case Build::RangeSet: return piece(tw::Set(Range{expr(0), expr(1)}));
      // The set kind stored by plan in `kind` is cast back here.
      case Build::OperandSet: return piece(tw::Set::of_operand(static_cast<SetKind>(t.kind), expr(0)));
    }
    return std::nullopt;
  }

  // Reference to the graph being read, which must outlive the Machine.
  const DetectorEGraph& graph_;
  // Pending reading and build tasks, used last-in first-out.
  std::vector<Task> work_;
  // Finished pieces in the order their tasks completed.
  std::vector<Piece> out_;
};

}  // namespace

template <class T>
std::optional<T> TermReader::read_as(Id id, Want want) const {
  // Each reading builds its own Machine, so no stack state is shared between readings.
  std::optional<Piece> p = Machine(graph_).run(id, want);
  if (!p) return std::nullopt;
  // The piece's type follows from `want`, so T must match the form that `want` produces.
  return std::get<T>(std::move(*p));
}

std::optional<std::string> TermReader::text(Id id) const { return read_as<std::string>(id, Want::Text); }

std::optional<Expression> TermReader::expression(Id id) const { return read_as<Expression>(id, Want::Expr); }

std::optional<ConditionalExpr> TermReader::condition(Id id) const {
  return read_as<ConditionalExpr>(id, Want::Cond);
}

std::optional<std::optional<ConditionalExpr>> TermReader::optional_condition(Id id) const {
  std::optional<Piece> p = Machine(graph_).run(id, Want::OptCond);
  if (!p) return std::nullopt;
  // A read condition is wrapped as present.
  if (ConditionalExpr* c = std::get_if<ConditionalExpr>(&*p)) return std::optional(std::move(*c));
  // An Absent reading is a present "no condition"; the outer nothing means only that the reading
  // failed.
  return std::optional<std::optional<ConditionalExpr>>(std::in_place);
}

std::optional<std::vector<Expression>> TermReader::expressions(Id id) const {
  return read_as<std::vector<Expression>>(id, Want::ExprList);
}

std::optional<std::vector<Expression>> TermReader::subscripts(Id id) const {
  return read_as<std::vector<Expression>>(id, Want::SubList);
}

std::optional<std::vector<Expression>> TermReader::elements(Id id) const {
  return read_as<std::vector<Expression>>(id, Want::ElementList);
}

}  // namespace tw::ast
