/*
 * Validates and builds subscript nodes, whose index expressions are stored in the same pooled
 * block right after the node. try_index checks things in order: first the index list (not empty,
 * no decision variable), then the variable (dimension one or more), then, in try_new_moved, the
 * count against the dimension. A subscript of a subscript is flattened into a single list at that
 * last step. build places the node and its items in one pool block sized by block_size. The
 * destroying operator delete recomputes that size from the stored count before it returns the
 * block.
 */
#include "model/expression/operand/subscript.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/operand.hpp"
#include "print/printer.hpp"

namespace tw {

// Stops at the first offending entry, so only one error is reported even when several indices hold
// decision variables.
Status check_subscript_items(std::span<const Expression> list) {
  if (list.empty()) return Error::modeling("the number of subscripts is zero");
  for (const Expression& e : list)
    if (e.has_decision_var()) return Error::modeling("a subscript contains a decision variable");
  return ok_status();
}

Result<SubscriptList> check_subscripts(SubscriptList list) {
  if (Status s = check_subscript_items(list); !s.ok()) return std::move(s).error();
  return list;
}

// Keeps the entries of first before those of second, so a[i][j] yields the list [i, j]. The merged
// list is checked again before it is returned.
Result<SubscriptList> concat_subscripts(std::span<const Expression> first, std::span<const Expression> second) {
  SubscriptList list;
  list.reserve(first.size() + second.size());
  list.insert(list.end(), first.begin(), first.end());
  list.insert(list.end(), second.begin(), second.end());
  return check_subscripts(std::move(list));
}

Result<Expression> subscripted_variable(Expression operand) {
  // Any operand with at least one dimension passes unchanged. The switch only builds the error
  // text, and names a decision variable by its kind word.
  if (operand_ndim(operand) != 0) return operand;
  switch (operand.code()) {
    case NodeCode::Placeholder:
      return Error::modeling("the scalar `Placeholder { name: " + operand_name(operand) + " }` is not subscriptable");
    case NodeCode::Element:
      return Error::modeling("the scalar `Element { name: " + operand_name(operand) + " }` is not subscriptable");
    case NodeCode::DecisionVar:
      return Error::modeling(std::string("the scalar `") + kind_word(operand.as<DecisionVar>().kind()) +
                             "Var { name: " + operand_name(operand) + " }` is not subscriptable");
    default: return Error::modeling("the scalar `" + plain_text(operand) + "` is not subscriptable");
  }
}

Error too_many_subscripts(const Expression& variable, std::uint64_t n) {
  return Error::modeling("the number of subscripts (= " + std::to_string(n) +
                         ") is greater than the dimensionality of the variable `" + plain_text(variable) + "` (= " +
                         std::to_string(operand_ndim(variable)) + ")");
}

// The list is checked before the variable, so an empty list on a scalar reports the
// zero-subscripts error.
Result<Rc<Subscript>> try_index(Expression variable, SubscriptList subscripts) {
  SubscriptList list = TW_TRY(check_subscripts(std::move(subscripts)));
  Expression checked = TW_TRY(subscripted_variable(std::move(variable)));
  return Subscript::try_new(std::move(checked), std::move(list));
}

Result<Rc<Subscript>> Subscript::try_new(Expression variable, SubscriptList subscripts) {
  return try_new_moved(std::move(variable), std::span<Expression>(subscripts));
}

Result<Rc<Subscript>> Subscript::try_new_moved(Expression variable, std::span<Expression> subscripts) {
  std::uint64_t d = operand_ndim(variable);
  std::uint64_t n = subscripts.size();
  // For example, a two-dimensional x indexed with three subscripts fails here with n = 3 and a
  // dimensionality of 2.
  if (d < n) return too_many_subscripts(variable, n);
  // Only a subscript variable needs flattening. Any other variable takes the moved items straight
  // into the new node.
  if (variable.code() != NodeCode::Subscript) return make_moved(std::move(variable), subscripts);
  // Flatten: a[i][j] is a[i, j]. The user LaTeX of the inner subscript is
  // dropped with it.
  const Subscript& inner = variable.as<Subscript>();
  // The inner items are copied, because inner is still owned by variable. The combined count
  // cannot exceed the inner variable's dimension: d is that dimension minus the inner count, and n
  // is at most d.
  SubscriptList list = TW_TRY(concat_subscripts(inner.subscripts(), subscripts));
  return make(inner.variable(), std::move(list));
}

// The items are placed at this + 1, so the node's size must be a multiple of Expression's
// alignment.
static_assert(sizeof(Subscript) % alignof(Expression) == 0 && alignof(Subscript) >= alignof(Expression));

Subscript::Subscript(Expression variable, std::size_t count) noexcept
    : Node(NodeCode::Subscript, 0, variable.code() == NodeCode::DecisionVar), variable_(std::move(variable)) {
  // Counts 0 to 254 fit in the header byte. The value 255 marks that the real count is in the word
  // written just after the node: for example, 300 indices store 255 in aux and 300 in that word.
  if (count < kCountApart) {
    set_aux(static_cast<std::uint8_t>(count));
  } else {
    set_aux(kCountApart);
    *reinterpret_cast<std::uint64_t*>(this + 1) = count;
  }
}

Subscript::~Subscript() {
  Expression* first = items();
  // Items are destroyed in reverse order of construction. variable_ is destroyed afterwards, as an
  // ordinary member.
  for (std::size_t i = count(); i-- > 0;) first[i].~Expression();
}

std::size_t Subscript::block_size(std::size_t count) noexcept {
  // For example, 3 indices take sizeof(Subscript) + 3 * sizeof(Expression). A count of 255 or more
  // adds one 8-byte count word ahead of the items.
  return sizeof(Subscript) + (count < kCountApart ? 0 : sizeof(std::uint64_t)) + count * sizeof(Expression);
}

template <class Fill>
Subscript* Subscript::build(Expression variable, std::size_t count, Fill fill) {
  void* block = pool_allocate(block_size(count));
  auto* node = ::new (block) Subscript(std::move(variable), count);
  Expression* first = node->items();
  // fill decides between copy and move: make returns const references, and make_moved returns
  // rvalue references.
  for (std::size_t i = 0; i < count; ++i) ::new (first + i) Expression(fill(i));
  return node;
}

Rc<Subscript> Subscript::make(Expression variable, std::span<const Expression> subscripts) {
  return Rc<Subscript>(
      build(std::move(variable), subscripts.size(), [&](std::size_t i) -> const Expression& { return subscripts[i]; }));
}

Rc<Subscript> Subscript::make(Expression variable, SubscriptList&& subscripts) {
  return make_moved(std::move(variable), subscripts);
}

Rc<Subscript> Subscript::make_moved(Expression variable, std::span<Expression> subscripts) {
  return Rc<Subscript>(
      build(std::move(variable), subscripts.size(), [&](std::size_t i) -> Expression&& { return std::move(subscripts[i]); }));
}

Node* Subscript::clone() const {
  std::span<const Expression> items = subscripts();
  Subscript* node = build(variable_, items.size(), [&](std::size_t i) -> const Expression& { return items[i]; });
  // build does not carry the LaTeX slot over, so the clone copies own_latex separately. The slot
  // takes part in equality and hashing.
  if (const std::optional<std::string>& latex = own_latex()) *node->mutable_custom_latex() = latex;
  return node;
}

// For example, a three-dimensional placeholder with two subscripts has ndim 1.
std::uint64_t Subscript::ndim() const noexcept { return operand_ndim(variable_) - count(); }

// The count is read before the destructor runs, since the block size depends on it and the node is
// gone afterwards.
void Subscript::operator delete(Subscript* node, std::destroying_delete_t) noexcept {
  std::size_t bytes = block_size(node->count());
  node->~Subscript();
  pool_deallocate(node, bytes);
}

}  // namespace tw

namespace tw::ast {

// (subscript variable ndim (list subscripts...)); the list's nodes come first.
void add_into_expr(const Subscript& value, TermSteps& steps) {
  steps.list_of(value.subscripts());
  steps.visit(value.variable());
  // The remaining dimensionality goes into the term as a plain number leaf.
  steps.leaf(DetectorTerm::number(static_cast<double>(value.ndim())));
  steps.node_last_first(TermKind::Subscript);
}

}  // namespace tw::ast
