// The printer. One pass over the tree writes into one string; parentheses
// are decided from a stack of the (code, kind) entries of the enclosing
// nodes, whose top is the node whose children are being printed.
//
// Trees can be a million levels deep and sums hold 10^5 terms, so nothing
// here recurses over the tree: the work is a stack of small tasks (write a
// text, print a node, push or pop an entry, print the next item of a list).
// A list is one task that re-pushes itself for its next item, so the task
// stack grows with the depth of the tree, not with the length of term lists.
//
// Most tasks never touch the stack: a task made while nothing else is
// waiting in the current step's list runs at once, since it would run next
// anyway. That runs nested, a bounded number of levels deep, so a term of a
// sum prints in place and a deep tree still goes through the stack.
#include "print/printer.hpp"

#include <deque>
#include <string_view>
#include <vector>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/operand.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/set.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "util/interrupt.hpp"

namespace tw {

namespace {

struct Entry {
  NodeCode code;
  std::uint8_t kind;
};

// Stands under the exponent of a LaTeX power and the end − 1 of a LaTeX
// range: nothing printed under it gets parentheses.
constexpr Entry kNeutral{NodeCode::NumberLit, 0};

Entry entry_of(const TreeRef& t) noexcept { return {t.code(), t.is_number() ? std::uint8_t{0} : t.node().kind_value()}; }

bool is_kind(Entry e, NodeCode code, std::uint8_t kind) noexcept { return e.code == code && e.kind == kind; }

template <class Kind>
std::uint8_t k(Kind kind) noexcept {
  return static_cast<std::uint8_t>(kind);
}

// Whether `child` is enclosed in parentheses under `parent`.
bool needs_parens(const TreeRef& child, Entry parent, PrintMode mode) noexcept {
  const bool power = is_kind(parent, NodeCode::BinaryOp, k(BinaryOpKind::Pow));
  const bool binary = parent.code == NodeCode::BinaryOp;
  const bool reduction = parent.code == NodeCode::ReductionOp;
  const bool product = is_kind(parent, NodeCode::CommutativeOp, k(CommutativeOpKind::Mul));
  // In the other modes a function's own delimiters enclose its operand.
  const bool logarithm = mode == PrintMode::Latex && parent.code == NodeCode::UnaryOp &&
                         (parent.kind == k(UnaryOpKind::Ln) || parent.kind == k(UnaryOpKind::Log10) ||
                          parent.kind == k(UnaryOpKind::Log2));
  switch (child.code()) {
    case NodeCode::BinaryOp:
      if (child.node().kind_value() == k(BinaryOpKind::Pow)) return power || reduction || logarithm;
      return binary || reduction || product || logarithm;
    case NodeCode::CommutativeOp:
      switch (static_cast<CommutativeOpKind>(child.node().kind_value())) {
        case CommutativeOpKind::Add: return binary || reduction || product || logarithm;
        case CommutativeOpKind::Mul: return binary || logarithm;
        default: return false;
      }
    case NodeCode::ReductionOp: return power || logarithm;
    default: return false;
  }
}

bool is_minus_one(const TreeRef& t) noexcept { return t.is_number() && t.number() == NumericValue::integer(-1); }

// The user LaTeX of a node, or null.
const std::string* user_latex(const TreeRef& t) noexcept {
  const std::optional<std::string>* latex = t.custom_latex();
  return latex != nullptr && latex->has_value() ? &**latex : nullptr;
}

const char* const kUnaryAffixes[6][3][2] = {
    {{"|", "|"}, {"abs(", ")"}, {"\\left| ", " \\right|"}},
    {{"ceil(", ")"}, {"ceil(", ")"}, {"\\left\\lceil ", " \\right\\rceil"}},
    {{"floor(", ")"}, {"floor(", ")"}, {"\\left\\lfloor ", " \\right\\rfloor"}},
    {{"ln(", ")"}, {"ln(", ")"}, {"\\ln ", ""}},
    {{"log10(", ")"}, {"log10(", ")"}, {"\\log_{10} ", ""}},
    {{"log2(", ")"}, {"log2(", ")"}, {"\\log_{2} ", ""}},
};

// Comparison operators by kind: Str and Repr, then LaTeX.
const char* const kComparisonOps[6][2] = {
    {" == ", " = "}, {" != ", " \\neq "}, {" < ", " < "}, {" <= ", " \\leq "}, {" > ", " > "}, {" >= ", " \\geq "},
};

// Logical separators by kind, in Str, Repr and LaTeX.
const char* const kLogicalSeparators[3][3] = {
    {" and ", " & ", " \\land "},
    {" or ", " | ", " \\lor "},
    {" xor ", " ^ ", " \\oplus "},
};

class Printer {
 public:
  // Room for a small tree up front: growing the stacks one step at a time
  // would cost more than printing a small expression.
  explicit Printer(PrintMode mode) : mode_(mode) {
    out_.reserve(64);
    entries_.reserve(16);
    tasks_.reserve(16);
    seq_.reserve(16);
  }

  // The node's own entry: its entry is pushed and its body printed.
  std::string node_entry(const TreeRef& root) {
    entries_.push_back(entry_of(root));
    tasks_.push_back(task(Op::Body, &root));
    return run();
  }

  // The Expression entry: the root is its own parent.
  std::string expression_entry(const TreeRef& root) {
    if (root.code() >= NodeCode::ComparisonOp) return node_entry(root);
    entries_.push_back(entry_of(root));
    tasks_.push_back(task(Op::Visit, &root));
    return run();
  }

  // The texts of the Python class Range: [start..end) in Str, (start, end)
  // in the other modes, each bound through the Expression entry.
  std::string range(const Expression& start, const Expression& end) {
    if (mode_ == PrintMode::Str) {
      emit_plain_range(start, end);
    } else {
      text("(");
      emit(Op::Fresh, &start);
      text(", ");
      emit(Op::Fresh, &end);
      text(")");
    }
    flush();
    return run();
  }

 private:
  enum class Op : std::uint8_t {
    Text,     // write `text`
    Decimal,  // write `index` in decimal
    Push,     // push `entry`
    Pop,      // pop the top entry
    Visit,    // print `node` as a child: user LaTeX, parentheses, entry
    Body,     // print `node` itself, with no entry of its own
    Fresh,    // print `node` through the Expression entry
    SumTerm,  // print `node` as a term of a sum
    List,     // print item `index` of `node`'s list `list`, then the rest
  };
  // The lists that a List task walks.
  enum class ListOf : std::uint8_t { Terms, Conditions, Subscripts, Shape };

  struct Task {
    Op op;
    Op item_op = Op::Visit;  // List: what each item gets
    ListOf list = ListOf::Terms;
    bool first = true;  // List: no separator before this item
    Entry entry = kNeutral;
    const TreeRef* node = nullptr;
    std::size_t index = 0;
    std::string_view text;  // Text; List: the separator
  };

  static Task task(Op op, const TreeRef* node) {
    Task t{op};
    t.node = node;
    return t;
  }

  bool latex() const noexcept { return mode_ == PrintMode::Latex; }
  std::string_view pick(std::string_view plain, std::string_view latex_text) const noexcept {
    return latex() ? latex_text : plain;
  }
  std::string_view mul_separator() const noexcept { return pick(" * ", " \\cdot "); }

  // The tasks of one node are gathered in reading order in `seq_`, then
  // moved onto the stack reversed. While `seq_` is empty, everything before
  // a new task in reading order has been written, so it runs at once
  // (nested no deeper than kMaxNesting: the native stack stays bounded).
  void queue(const Task& t) {
    if (seq_.empty() && nesting_ < kMaxNesting) {
      poll_.tick();
      ++nesting_;
      step(t);
      --nesting_;
      return;
    }
    seq_.push_back(t);
  }
  void text(std::string_view s) {
    if (seq_.empty()) {
      out_ += s;
      return;
    }
    Task t{Op::Text};
    t.text = s;
    seq_.push_back(t);
  }
  void emit(Op op, const TreeRef* node) {
    if (seq_.empty() && write_leaf(op, *node)) return poll_.tick();
    queue(task(op, node));
  }

  // Prints a leaf visited, printed itself or through the Expression entry,
  // all of which come to the same text: a literal, or outside Repr a named
  // leaf (in LaTeX its user LaTeX, if any). False for anything else.
  bool write_leaf(Op op, const TreeRef& t) {
    if (op != Op::Visit && op != Op::Body && op != Op::Fresh) return false;
    if (t.is_number()) {
      write_number_lit(out_, t.number(), mode_);
      return true;
    }
    if (mode_ == PrintMode::Repr) return false;
    switch (t.code()) {
      case NodeCode::Placeholder:
      case NodeCode::DecisionVar:
      case NodeCode::Element: write_name(t); return true;
      default: return false;
    }
  }
  void emit_decimal(std::uint64_t n) {
    Task t{Op::Decimal};
    t.index = n;
    queue(t);
  }
  void emit_push(Entry e) {
    Task t{Op::Push};
    t.entry = e;
    queue(t);
  }
  void emit_pop() { queue(Task{Op::Pop}); }
  void emit_list(const TreeRef* node, ListOf list, Op item_op, std::string_view separator, std::size_t from = 0) {
    Task t{Op::List, item_op, list};
    t.node = node;
    t.index = from;
    t.text = separator;
    queue(t);
  }
  void flush() {
    for (std::size_t i = seq_.size(); i-- > 0;) tasks_.push_back(seq_[i]);
    seq_.clear();
  }

  std::string run() {
    while (!tasks_.empty()) {
      poll_.tick();
      Task t = tasks_.back();
      tasks_.pop_back();
      step(t);
      flush();
    }
    return std::move(out_);
  }

  void step(const Task& t) {
    switch (t.op) {
      case Op::Text: out_ += t.text; break;
      case Op::Decimal: out_ += std::to_string(t.index); break;
      case Op::Push: entries_.push_back(t.entry); break;
      case Op::Pop: entries_.pop_back(); break;
      case Op::Visit: visit(*t.node); break;
      case Op::Body: body(*t.node); break;
      case Op::Fresh:
        emit_push(entry_of(*t.node));
        emit(Op::Visit, t.node);
        emit_pop();
        break;
      case Op::SumTerm: sum_term(*t.node); break;
      case Op::List: list_item(t); break;
    }
  }

  // Visits a child: a user LaTeX text stands for the whole subtree; else the
  // node is printed under its own entry, in parentheses when its parent
  // calls for them.
  void visit(const TreeRef& e) {
    if (latex()) {
      if (const std::string* own = user_latex(e)) {
        out_ += *own;
        return;
      }
    }
    const bool parens = !entries_.empty() && needs_parens(e, entries_.back(), mode_);
    if (parens) out_ += pick("(", "\\left(");
    entries_.push_back(entry_of(e));
    emit(Op::Body, &e);
    if (parens) text(pick(")", "\\right)"));
    emit_pop();
  }

  // Prints the items from `t.index` on while each one leaves nothing
  // waiting, then queues the rest behind the first that does.
  void list_item(Task t) {
    while (list_step(t)) {
      if (!seq_.empty()) return seq_.push_back(t);
    }
  }

  // Prints item `t.index` and moves `t` to the next; false past the end.
  bool list_step(Task& t) {
    const TreeRef* item = nullptr;
    switch (t.list) {
      case ListOf::Terms: {
        const auto& op = t.node->as<CommutativeOp>();
        if (t.index < op.size()) item = &op.term(t.index);
        break;
      }
      case ListOf::Conditions: {
        const auto& terms = t.node->as<LogicalOp>().terms();
        if (t.index < terms.size()) item = &terms[t.index];
        break;
      }
      case ListOf::Subscripts: {
        const auto& subs = t.node->as<Subscript>().subscripts();
        if (t.index < subs.size()) item = &subs[t.index];
        break;
      }
      case ListOf::Shape: {
        const auto& shape = t.node->as<DecisionVar>().shape();
        if (t.index < shape.size()) item = &shape[t.index];
        break;
      }
    }
    if (item == nullptr) return false;
    if (!t.first) out_ += t.text;
    t.index += 1;
    t.first = false;
    emit(t.item_op, item);
    return true;
  }

  // Removes the "+ " of a sum's separator before a term that prints its
  // own minus sign.
  void pop_plus_sign() {
    if (out_.size() >= 2 && out_.compare(out_.size() - 2, 2, "+ ") == 0) out_.resize(out_.size() - 2);
  }

  // A literal's value text without its leading minus sign.
  void write_magnitude(NumericValue v) {
    std::size_t at = out_.size();
    append_number_text(out_, v);
    if (out_.size() > at && out_[at] == '-') out_.erase(at, 1);
  }

  // The factors of `product` from `from` on, joined by the product sign; a
  // leading literal -1 prints as a bare minus sign.
  void emit_factors(const TreeRef& product, std::size_t from) {
    const auto& op = product.as<CommutativeOp>();
    if (from < op.size() && is_minus_one(op.term(from))) {
      text("- ");
      ++from;
    }
    emit_list(&product, ListOf::Terms, Op::Visit, mul_separator(), from);
  }

  // A product with a negative leading literal, as a term of a sum: the
  // minus sign replaces the sum's plus sign, the literal's magnitude (none
  // for -1) leads the remaining factors.
  void sum_term(const TreeRef& t) {
    const bool product = t.code() == NodeCode::CommutativeOp && t.as<CommutativeOp>().is_product() &&
                         t.as<CommutativeOp>().size() > 0 && t.as<CommutativeOp>().term(0).is_number();
    if (mode_ == PrintMode::Repr) {
      if (!product || !is_minus_one(t.as<CommutativeOp>().term(0))) return emit(Op::Visit, &t);
    } else if (latex() && user_latex(t) != nullptr) {
      return emit(Op::Visit, &t);
    } else if (t.is_number() && t.number().sign_bit()) {
      pop_plus_sign();
      out_ += "- ";
      return write_magnitude(t.number());
    } else if (!product || !t.as<CommutativeOp>().term(0).number().sign_bit()) {
      return emit(Op::Visit, &t);
    }
    NumericValue lead = t.as<CommutativeOp>().term(0).number();
    pop_plus_sign();
    out_ += "- ";
    if (!(lead == NumericValue::integer(-1))) {
      write_magnitude(lead);
      out_ += mul_separator();
    }
    emit_push(entry_of(t));
    emit_list(&t, ListOf::Terms, Op::Visit, mul_separator(), 1);
    emit_pop();
  }

  void latex_desc(const std::optional<std::string>* own_latex, const std::optional<std::string>& description) {
    if (own_latex != nullptr && own_latex->has_value()) {
      text(", latex='");
      text(**own_latex);
      text("'");
    }
    if (description) {
      text(", description='");
      text(*description);
      text("'");
    }
  }

  // Str and LaTeX of a named leaf: its name, or in LaTeX its user LaTeX.
  void write_name(const TreeRef& t) {
    const std::string* own = latex() ? user_latex(t) : nullptr;
    out_ += own != nullptr ? *own : operand_name(t);
  }

  void emit_plain_range(const Expression& start, const Expression& end) {
    text("[");
    emit(Op::Fresh, &start);
    text("..");
    emit(Op::Fresh, &end);
    text(")");
  }

  // The plain text of a subscript as messages show it: the variable's name
  // and each subscript through the Expression entry.
  void emit_plain_subscript(const TreeRef& s) {
    const auto& sub = s.as<Subscript>();
    // Built subscripts are flat, so this descends at most once.
    if (sub.variable().code() == NodeCode::Subscript) {
      emit_plain_subscript(sub.variable());
    } else {
      text(operand_name(sub.variable()));
    }
    text("[");
    emit_list(&s, ListOf::Subscripts, Op::Fresh, ", ");
    text("]");
  }

  // A decision-variable bound: an expression is visited as one; a placeholder
  // or subscript of dimension one or more is printed as itself.
  void emit_bound(const Expression& bound) { emit(operand_ndim(bound) == 0 ? Op::Visit : Op::Body, &bound); }

  void body(const TreeRef& t) {
    switch (t.code()) {
      case NodeCode::NumberLit: return write_number_lit(out_, t.number(), mode_);
      case NodeCode::Placeholder: return placeholder(t);
      case NodeCode::Element: return element(t);
      case NodeCode::DecisionVar: return decision_var(t);
      case NodeCode::Subscript: return subscript(t);
      case NodeCode::ArrayLength: return array_length(t);
      case NodeCode::UnaryOp: {
        const auto& op = t.as<UnaryOp>();
        const char* const* affixes = kUnaryAffixes[k(op.kind())][k(mode_)];
        out_ += affixes[0];
        emit(Op::Visit, &op.operand());
        return text(affixes[1]);
      }
      case NodeCode::BinaryOp: return binary_op(t);
      case NodeCode::CommutativeOp: return commutative_op(t);
      case NodeCode::ReductionOp: return reduction_op(t);
      case NodeCode::ComparisonOp: {
        const auto& op = t.as<ComparisonOp>();
        emit(Op::Visit, &op.left());
        text(kComparisonOps[k(op.kind())][latex() ? 1 : 0]);
        return emit(Op::Visit, &op.right());
      }
      case NodeCode::LogicalOp:
        // Nested conditions print flat: no parentheses, no entry.
        return emit_list(&t, ListOf::Conditions, Op::Body, kLogicalSeparators[t.node().kind_value()][k(mode_)]);
    }
  }

  void placeholder(const TreeRef& t) {
    if (mode_ != PrintMode::Repr) return write_name(t);
    const auto& p = t.as<Placeholder>();
    out_ += "Placeholder(name='";
    out_ += p.name();
    out_ += "', ndim=";
    out_ += std::to_string(p.ndim());
    latex_desc(p.custom_latex(), p.description());
    text(")");
  }

  void element(const TreeRef& t) {
    if (mode_ != PrintMode::Repr) return write_name(t);
    const auto& e = t.as<Element>();
    out_ += "Element(name='";
    out_ += e.name();
    out_ += "', belong_to=";
    const Set& set = e.belong_to();
    if (set.kind() == SetKind::Range) {
      text("(");
      emit(Op::Visit, &set.start());
      text(", ");
      emit(Op::Visit, &set.end());
      text(")");
    } else {
      emit(Op::Body, &set.operand());
    }
    latex_desc(e.custom_latex(), e.description());
    text(")");
  }

  void decision_var(const TreeRef& t) {
    if (mode_ != PrintMode::Repr) return write_name(t);
    const auto& v = t.as<DecisionVar>();
    out_ += kind_word(v.kind());
    out_ += "Var(name='";
    out_ += v.name();
    out_ += "', shape=[";
    emit_list(&t, ListOf::Shape, Op::Visit, ", ");
    text("]");
    if (v.kind() != DecisionVarKind::Binary) {
      text(", lower_bound=");
      emit_bound(v.lower_bound());
      text(", upper_bound=");
      emit_bound(v.upper_bound());
    }
    latex_desc(v.custom_latex(), v.description());
    text(")");
  }

  void subscript(const TreeRef& t) {
    const auto& s = t.as<Subscript>();
    if (latex() && s.own_latex()) {
      out_ += *s.own_latex();
      return;
    }
    emit(Op::Body, &s.variable());
    text(pick("[", "_{"));
    emit_list(&t, ListOf::Subscripts, Op::Visit, ", ");
    text(pick("]", "}"));
  }

  void array_length(const TreeRef& t) {
    const auto& a = t.as<ArrayLength>();
    out_ += mode_ == PrintMode::Str ? "len(" : mode_ == PrintMode::Repr ? "ArrayLength(array=" : "\\mathrm{len}\\left(";
    emit(Op::Body, &a.array());
    text(mode_ == PrintMode::Repr ? ", axis=" : ", ");
    emit_decimal(a.axis());
    if (mode_ == PrintMode::Repr) latex_desc(a.custom_latex(), a.description());
    text(pick(")", "\\right)"));
  }

  void binary_op(const TreeRef& t) {
    const auto& op = t.as<BinaryOp>();
    emit(Op::Visit, &op.left());
    if (op.kind() == BinaryOpKind::Mod) {
      text(pick(" % ", " \\bmod "));
      return emit(Op::Visit, &op.right());
    }
    if (!latex()) {
      text(" ** ");
      return emit(Op::Visit, &op.right());
    }
    // The braces enclose the exponent; nothing inside them is parenthesised.
    text("^{");
    emit_push(kNeutral);
    emit(Op::Visit, &op.right());
    emit_pop();
    text("}");
  }

  void commutative_op(const TreeRef& t) {
    switch (t.as<CommutativeOp>().kind()) {
      case CommutativeOpKind::Add: return emit_list(&t, ListOf::Terms, Op::SumTerm, " + ");
      case CommutativeOpKind::Mul: return emit_factors(t, 0);
      case CommutativeOpKind::Min:
      case CommutativeOpKind::Max: {
        const bool min = t.as<CommutativeOp>().kind() == CommutativeOpKind::Min;
        out_ += latex() ? (min ? "\\min\\left(" : "\\max\\left(") : (min ? "min(" : "max(");
        emit_list(&t, ListOf::Terms, Op::Visit, ", ");
        return text(pick(")", "\\right)"));
      }
    }
  }

  void reduction_op(const TreeRef& t) {
    const auto& r = t.as<ReductionOp>();
    const bool sum = r.kind() == ReductionOpKind::Sum;
    const TreeRef* condition = r.condition() ? &*r.condition() : nullptr;
    const Set& set = r.index().as<Element>().belong_to();
    switch (mode_) {
      case PrintMode::Str:
        out_ += sum ? "sum(" : "prod(";
        out_ += operand_name(r.index());
        out_ += " in ";
        if (set.kind() == SetKind::Range) {
          emit_plain_range(set.start(), set.end());
        } else if (set.kind() == SetKind::Subscript) {
          emit_plain_subscript(set.operand());
        } else {
          text(operand_name(set.operand()));
        }
        if (condition != nullptr) {
          text(" s.t. ");
          emit(Op::Body, condition);
        }
        text(", ");
        break;
      case PrintMode::Repr:
        out_ += sum ? "sum(" : "prod(";
        emit(Op::Body, &r.index());
        text(", ");
        if (condition != nullptr) {
          emit(Op::Body, condition);
          text(", ");
        }
        break;
      case PrintMode::Latex: {
        out_ += sum ? "\\sum_{" : "\\prod_{";
        if (condition != nullptr) out_ += "\\substack{";
        emit(Op::Body, &r.index());
        const bool range = set.kind() == SetKind::Range;
        if (range) {
          text(" = ");
          emit(Op::Visit, &set.start());
        } else if (set.kind() == SetKind::Subscript) {
          text(" \\in ");
          emit(Op::Body, &set.operand());
        } else {
          // The set's name, not its user LaTeX.
          text(" \\in ");
          text(operand_name(set.operand()));
        }
        if (condition != nullptr) {
          text("\\\\");
          emit(Op::Body, condition);
          text("}");
        }
        text("}");
        if (range) {
          text("^{");
          temps_.push_back(sub(set.end(), Expression::integer(1)));
          emit_push(kNeutral);
          emit(Op::Visit, &temps_.back());
          emit_pop();
          text("}");
        }
        text(" ");
        break;
      }
    }
    emit(Op::Visit, &r.operand());
    if (!latex()) text(")");
  }

  // Deep enough for a term of a sum (a product of subscripts) to print in
  // place; each level is one frame of step().
  static constexpr int kMaxNesting = 24;

  PrintMode mode_;
  int nesting_ = 0;
  InterruptPoll poll_;
  std::string out_;
  std::vector<Entry> entries_;
  std::vector<Task> tasks_;
  std::vector<Task> seq_;
  // Expressions made while printing (the end − 1 of a LaTeX range); a deque
  // keeps their addresses while tasks point at them.
  std::deque<Expression> temps_;
};

}  // namespace

std::string render(const TreeRef& value, PrintMode mode) { return Printer(mode).node_entry(value); }

std::string render_expression(const TreeRef& value, PrintMode mode) { return Printer(mode).expression_entry(value); }

std::string range_text(const Expression& start, const Expression& end, PrintMode mode) {
  return Printer(mode).range(start, end);
}

}  // namespace tw
