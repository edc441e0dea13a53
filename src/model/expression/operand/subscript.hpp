#pragma once
// A subscript: a placeholder, element or decision variable indexed by one or
// more expressions. Indexing a subscript appends to its list, so the
// variable of a built subscript is never itself a subscript.
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "model/expression/expression.hpp"

namespace tw {

using SubscriptList = std::vector<Expression>;

// A list of index expressions: not empty, and no entry holds a decision
// variable.
Status check_subscript_items(std::span<const Expression> list);
Result<SubscriptList> check_subscripts(SubscriptList list);
Result<SubscriptList> concat_subscripts(std::span<const Expression> first, std::span<const Expression> second);

// The operand itself when it can be indexed (dimensionality one or more),
// else the not-subscriptable error. `operand` is a placeholder, element,
// decision variable or subscript.
Result<Expression> subscripted_variable(Expression operand);

// The error of indexing `variable` with `n` subscripts, more than its
// dimensionality.
Error too_many_subscripts(const Expression& variable, std::uint64_t n);

// Indexes a placeholder, element, decision variable or subscript: the list
// is checked first, then the variable, then the count.
Result<Rc<class Subscript>> try_index(Expression variable, SubscriptList subscripts);

// The index expressions follow the node in its own block, so a subscript is
// one block however many indices it has. Their count sits in the node's
// spare header byte, or, from 255 on, in a word before them. The remaining
// dimensionality is not stored: it is the variable's less the count.
class Subscript final : public Node {
 public:
  // `variable` is a placeholder, element or decision variable with at least
  // as many dimensions as there are subscripts.
  static Rc<Subscript> make(Expression variable, std::span<const Expression> subscripts);
  static Rc<Subscript> make(Expression variable, SubscriptList&& subscripts);
  static Rc<Subscript> make_moved(Expression variable, std::span<Expression> subscripts);

  // `variable` comes from subscripted_variable. Fails when there are more
  // subscripts than dimensions; a subscript variable is flattened.
  static Result<Rc<Subscript>> try_new(Expression variable, SubscriptList subscripts);
  // The same, the subscripts moved out of `subscripts`: an index read alone
  // needs no list of its own.
  static Result<Rc<Subscript>> try_new_moved(Expression variable, std::span<Expression> subscripts);

  const Expression& variable() const noexcept { return variable_; }
  std::span<const Expression> subscripts() const noexcept { return {items(), count()}; }
  std::uint64_t ndim() const noexcept;
  // The subscript's own LaTeX. Unlike every other node it takes part in
  // equality, and the arithmetic never treats it as "carrying LaTeX", so it
  // is not reported through custom_latex().
  const std::optional<std::string>& own_latex() const noexcept { return *latex_slot(); }

  Node* clone() const override;
  bool local_eq(const Node& other) const override {
    const auto& o = static_cast<const Subscript&>(other);
    return ndim() == o.ndim() && count() == o.count() && own_latex() == o.own_latex();
  }
  void local_hash(Hasher& hasher) const override {
    const std::optional<std::string>& latex = own_latex();
    hasher.write_u64(count());
    hasher.write_u64(ndim());
    hasher.write_u8(latex ? 1 : 0);
    if (latex) hasher.write_str(*latex);
  }
  void structural_children(std::vector<const TreeRef*>& out) const override {
    out.push_back(&variable_);
    for (const Expression& e : subscripts()) out.push_back(&e);
  }

  // The block holds the indices too, so it goes back to the pool with its
  // full size, which only the node knows.
  static void operator delete(Subscript* node, std::destroying_delete_t) noexcept;

 private:
  static constexpr std::uint8_t kCountApart = 255;

  Subscript(Expression variable, std::size_t count) noexcept;
  ~Subscript() override;
  template <class Fill>
  static Subscript* build(Expression variable, std::size_t count, Fill fill);
  static std::size_t block_size(std::size_t count) noexcept;
  std::size_t count() const noexcept {
    return aux() != kCountApart ? aux() : *reinterpret_cast<const std::uint64_t*>(this + 1);
  }
  const Expression* items() const noexcept {
    return std::launder(reinterpret_cast<const Expression*>(reinterpret_cast<const char*>(this + 1) +
                                                            (aux() == kCountApart ? sizeof(std::uint64_t) : 0)));
  }
  Expression* items() noexcept { return const_cast<Expression*>(std::as_const(*this).items()); }

  Expression variable_;
};

}  // namespace tw
