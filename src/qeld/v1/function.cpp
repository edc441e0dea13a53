#include "qeld/v1/function.hpp"

#include <algorithm>
#include <tuple>

#include "util/interrupt.hpp"
#include "util/sort_polled.hpp"

namespace qeld::v1 {

namespace {

using tw::Error;
using tw::Result;

using Pair = std::pair<std::uint64_t, std::uint64_t>;

// When a merge drops near-zero sums.
enum class Pruning : std::uint8_t {
  // After every addition; a later value of a dropped key starts from 0.0.
  EachStep,
  // Never.
  Never,
  // Once, on the finished sum (products are accumulated, then pruned).
  Once,
};

// Sums the values of equal keys in arrival order, starting from 0.0, and
// lists the surviving keys in `less` order. Stable sorting keeps the arrival
// order within a key, which an ordered map filled item by item also keeps.
template <class K, class Less>
std::vector<std::pair<K, double>> merge(std::vector<std::pair<K, double>> items, Less less, Pruning pruning) {
  // The products of two large polynomials are tens of millions of items:
  // Ctrl-C may stop their sort and their sums.
  tw::InterruptPoll poll;
  tw::sort_polled<true>(items, [&](const auto& x, const auto& y) { return less(x.first, y.first); }, poll);
  std::vector<std::pair<K, double>> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size();) {
    poll.tick();
    std::size_t end = i + 1;
    while (end < items.size() && !less(items[i].first, items[end].first)) ++end;
    bool present = false;
    double sum = 0.0;
    for (std::size_t k = i; k < end; ++k) {
      sum = (present ? sum : 0.0) + items[k].second;
      present = !(pruning == Pruning::EachStep && is_pruned(sum));
    }
    if (present && !(pruning == Pruning::Once && is_pruned(sum))) out.emplace_back(std::move(items[i].first), sum);
    i = end;
  }
  return out;
}

// Plain id-list order: element by element ascending, a prefix first.
bool plain_before(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

Polynomial polynomial_of(std::vector<std::pair<SortedIds, double>> merged) {
  Polynomial p;
  p.terms.reserve(merged.size());
  for (auto& [ids, c] : merged) p.terms.push_back(Monomial{std::move(ids), c});
  return p;
}

Polynomial polynomial_from_items(std::vector<std::pair<SortedIds, double>> items, Pruning pruning) {
  return polynomial_of(merge(std::move(items), sorted_ids_before, pruning));
}

// The monomials of a product, their ids in one buffer: two large operands
// make tens of millions of them, and a list of ids each would cost seconds
// to free (also when Ctrl-C drops them half way). Merged as
// polynomial_from_items(..., Pruning::Once) merges: in sorted_ids_before
// order, the values of one monomial summed in arrival order from 0.0, the
// sums pruned once.
class Products {
 public:
  explicit Products(std::size_t expected) {
    starts_.reserve(expected + 1);
    values_.reserve(expected);
    starts_.push_back(0);
  }
  // One monomial: the ids of two sorted lists, merged.
  void add(const SortedIds& first, const SortedIds& second, double value) {
    const std::size_t begin = ids_.size();
    ids_.insert(ids_.end(), first.begin(), first.end());
    ids_.insert(ids_.end(), second.begin(), second.end());
    const auto at = ids_.begin() + static_cast<std::ptrdiff_t>(begin);
    std::inplace_merge(at, at + static_cast<std::ptrdiff_t>(first.size()), ids_.end());
    starts_.push_back(ids_.size());
    values_.push_back(value);
  }

  Polynomial merge(tw::InterruptPoll& poll) && {
    const std::size_t n = values_.size();
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    auto before = [&](std::size_t a, std::size_t b) {
      const std::size_t la = starts_[a + 1] - starts_[a], lb = starts_[b + 1] - starts_[b];
      if (la != lb) return la > lb;
      const auto pa = ids_.begin() + static_cast<std::ptrdiff_t>(starts_[a]);
      const auto pb = ids_.begin() + static_cast<std::ptrdiff_t>(starts_[b]);
      return std::lexicographical_compare(pa, pa + static_cast<std::ptrdiff_t>(la), pb,
                                          pb + static_cast<std::ptrdiff_t>(lb));
    };
    tw::sort_polled<true>(order, before, poll);
    Polynomial out;
    for (std::size_t i = 0; i < n;) {
      poll.tick(starts_[order[i] + 1] - starts_[order[i]] + 1);
      std::size_t end = i + 1;
      while (end < n && !before(order[i], order[end])) ++end;
      double sum = 0.0;
      for (std::size_t k = i; k < end; ++k) sum = sum + values_[order[k]];
      if (!is_pruned(sum)) {
        const auto from = ids_.begin() + static_cast<std::ptrdiff_t>(starts_[order[i]]);
        const auto to = ids_.begin() + static_cast<std::ptrdiff_t>(starts_[order[i] + 1]);
        out.terms.push_back(Monomial{SortedIds(from, to), sum});
      }
      i = end;
    }
    return out;
  }

 private:
  std::vector<std::uint64_t> ids_;
  std::vector<std::size_t> starts_;
  std::vector<double> values_;
};

Error empty_function() { return Error::plain("Empty Function"); }

Error unequal_lengths() {
  return Error::of(tw::ErrorClass::RuntimeError,
                   "internal error: a quadratic function's rows, columns and values differ in length");
}

Result<Polynomial> to_polynomial(Function f) {
  switch (f.form()) {
    case Form::Constant: {
      Polynomial p;
      if (f.as_constant() != 0.0) p.terms.push_back(Monomial{{}, f.as_constant()});
      return p;
    }
    case Form::Linear:
      return polynomial_from_linear(f.as_linear());
    case Form::Quadratic:
      return polynomial_from_quadratic(f.as_quadratic());
    case Form::Polynomial:
      return std::move(f.as_polynomial());
    case Form::Unset:
      break;
  }
  return empty_function();
}

// The constant c added into a function of a higher form.
Function add_constant(Function f, double c) {
  switch (f.form()) {
    case Form::Linear:
      f.as_linear().constant += c;
      break;
    case Form::Quadratic: {
      Quadratic& q = f.as_quadratic();
      if (q.linear) {
        q.linear->constant += c;
      } else {
        q.linear = Linear{{}, c};
      }
      break;
    }
    case Form::Polynomial: {
      Polynomial single;
      if (c != 0.0) single.terms.push_back(Monomial{{}, c});
      f = Function::polynomial(add_polynomial(std::move(f.as_polynomial()), std::move(single)));
      break;
    }
    default:
      break;
  }
  return f;
}

// The linear operand added into a quadratic's linear part, the part first.
Quadratic add_linear_into(Quadratic q, Linear l) {
  q.linear = q.linear ? add_linear(std::move(*q.linear), std::move(l)) : std::move(l);
  return q;
}

}  // namespace

bool sorted_ids_before(const SortedIds& a, const SortedIds& b) noexcept {
  if (a.size() != b.size()) return a.size() > b.size();
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

Linear add_linear(Linear a, Linear b) {
  std::vector<std::pair<std::uint64_t, double>> items;
  items.reserve(a.terms.size() + b.terms.size());
  for (const Term& t : a.terms) items.emplace_back(t.id, t.coefficient);
  for (const Term& t : b.terms) items.emplace_back(t.id, t.coefficient);
  Linear out;
  out.constant = a.constant + b.constant;
  // Reuse the left operand's storage for the result.
  out.terms = std::move(a.terms);
  out.terms.clear();
  for (auto& [id, c] : merge(std::move(items), std::less<>(), Pruning::EachStep)) out.terms.push_back(Term{id, c});
  return out;
}

Quadratic quadratic_from_pairs(std::vector<std::pair<Pair, double>> pairs) {
  for (auto& [key, v] : pairs) {
    if (key.first > key.second) std::swap(key.first, key.second);
  }
  auto merged = merge(std::move(pairs), std::less<>(), Pruning::Never);
  Quadratic q;
  q.rows.reserve(merged.size());
  q.columns.reserve(merged.size());
  q.values.reserve(merged.size());
  for (const auto& [key, v] : merged) {
    q.rows.push_back(key.first);
    q.columns.push_back(key.second);
    q.values.push_back(v);
  }
  return q;
}

Quadratic mul_linear(const Linear& a, const Linear& b) {
  std::vector<std::pair<Pair, double>> pairs;
  pairs.reserve(a.terms.size() * b.terms.size());
  for (const Term& x : a.terms) {
    for (const Term& y : b.terms) {
      pairs.emplace_back(Pair{std::min(x.id, y.id), std::max(x.id, y.id)}, x.coefficient * y.coefficient);
    }
  }
  Quadratic q = quadratic_from_pairs(std::move(pairs));
  // The linear part: each side's terms scaled by the other's constant; a
  // factor of zero contributes no terms at all.
  Linear left, right;
  if (b.constant != 0.0) {
    left.terms = a.terms;
    for (Term& t : left.terms) t.coefficient *= b.constant;
  }
  if (a.constant != 0.0) {
    right.terms = b.terms;
    for (Term& t : right.terms) t.coefficient *= a.constant;
  }
  Linear part = add_linear(std::move(left), std::move(right));
  part.constant = a.constant * b.constant;
  q.linear = std::move(part);
  return q;
}

Result<std::vector<std::pair<SortedIds, double>>> expand_quadratic(const Quadratic& f) {
  if (!f.lengths_agree()) return unequal_lengths();
  std::vector<std::pair<SortedIds, double>> items;
  items.reserve(f.size() + (f.linear ? f.linear->terms.size() + 1 : 0));
  for (std::size_t k = 0; k < f.size(); ++k) {
    items.emplace_back(SortedIds{std::min(f.rows[k], f.columns[k]), std::max(f.rows[k], f.columns[k])}, f.values[k]);
  }
  if (f.linear) {
    for (const Term& t : f.linear->terms) items.emplace_back(SortedIds{t.id}, t.coefficient);
    items.emplace_back(SortedIds{}, f.linear->constant);
  }
  return items;
}

Result<Quadratic> add_quadratic(Quadratic a, Quadratic b) {
  if (!a.lengths_agree() || !b.lengths_agree()) return unequal_lengths();
  // The left operand's entries are taken as they are (stored pair, no
  // pruning); only entries the right operand touches are summed and pruned.
  struct Item {
    Pair key;
    double value;
    bool from_left;
  };
  std::vector<Item> items;
  items.reserve(a.size() + b.size());
  for (std::size_t k = 0; k < a.size(); ++k) items.push_back(Item{{a.rows[k], a.columns[k]}, a.values[k], true});
  for (std::size_t k = 0; k < b.size(); ++k) items.push_back(Item{{b.rows[k], b.columns[k]}, b.values[k], false});
  tw::InterruptPoll poll;
  tw::sort_polled<true>(items, [](const Item& x, const Item& y) { return x.key < y.key; }, poll);
  std::vector<std::pair<Pair, double>> entries;
  entries.reserve(items.size());
  for (std::size_t i = 0; i < items.size();) {
    poll.tick();
    std::size_t end = i + 1;
    while (end < items.size() && items[end].key == items[i].key) ++end;
    bool present = false;
    double value = 0.0;
    for (std::size_t k = i; k < end; ++k) {
      if (items[k].from_left) {
        value = items[k].value;
        present = true;
      } else {
        value = (present ? value : 0.0) + items[k].value;
        present = !is_pruned(value);
      }
    }
    if (present) entries.emplace_back(items[i].key, value);
    i = end;
  }
  Quadratic out = quadratic_from_pairs(std::move(entries));
  if (a.linear && b.linear) {
    Linear part = add_linear(std::move(*a.linear), std::move(*b.linear));
    if (!part.terms.empty() || part.constant != 0.0) out.linear = std::move(part);
  } else if (a.linear) {
    out.linear = std::move(a.linear);
  } else if (b.linear) {
    out.linear = std::move(b.linear);
  }
  return out;
}

Result<Polynomial> mul_quadratic(const Quadratic& a, const Quadratic& b) {
  auto left = TW_TRY(expand_quadratic(a));
  auto right = TW_TRY(expand_quadratic(b));
  Products products(left.size() * right.size());
  tw::InterruptPoll poll;
  for (const auto& [p, x] : left) {
    for (const auto& [q, y] : right) {
      poll.tick();
      products.add(q, p, y * x);
    }
  }
  return std::move(products).merge(poll);
}

Polynomial add_polynomial(Polynomial a, Polynomial b) {
  std::vector<std::pair<std::vector<std::uint64_t>, double>> items;
  items.reserve(a.terms.size() + b.terms.size());
  for (Monomial& m : a.terms) items.emplace_back(std::move(m.ids), m.coefficient);
  for (Monomial& m : b.terms) items.emplace_back(std::move(m.ids), m.coefficient);
  return polynomial_of(merge(std::move(items), plain_before, Pruning::EachStep));
}

Polynomial mul_polynomial(const Polynomial& a, const Polynomial& b) {
  std::vector<SortedIds> right;
  right.reserve(b.terms.size());
  for (const Monomial& m : b.terms) {
    right.push_back(m.ids);
    std::sort(right.back().begin(), right.back().end());
  }
  Products products(a.terms.size() * b.terms.size());
  // Products of large polynomials take long: Ctrl-C may stop them.
  tw::InterruptPoll poll;
  for (const Monomial& x : a.terms) {
    // Counted by ids: a product of high degree (x ** n folded one factor
    // at a time) copies and sorts monomials of thousands of ids.
    poll.tick(x.ids.size());
    SortedIds p = x.ids;
    std::sort(p.begin(), p.end());
    for (std::size_t k = 0; k < b.terms.size(); ++k) {
      poll.tick(p.size() + right[k].size());
      products.add(right[k], p, b.terms[k].coefficient * x.coefficient);
    }
  }
  return std::move(products).merge(poll);
}

void scale(Linear& f, double c) {
  if (c == 0.0) {
    f.terms.clear();
    f.constant = 0.0;
    return;
  }
  for (Term& t : f.terms) t.coefficient *= c;
  f.constant *= c;
}

void scale(Quadratic& f, double c) {
  if (c == 0.0) {
    f.rows.clear();
    f.columns.clear();
    f.values.clear();
    f.linear = Linear{};
    return;
  }
  for (double& v : f.values) v *= c;
  if (f.linear) scale(*f.linear, c);
}

void scale(Polynomial& f, double c) {
  if (c == 0.0) {
    f.terms.clear();
    return;
  }
  for (Monomial& m : f.terms) m.coefficient *= c;
}

Polynomial polynomial_from_linear(const Linear& f) {
  std::vector<std::pair<SortedIds, double>> items;
  items.reserve(f.terms.size() + 1);
  for (const Term& t : f.terms) items.emplace_back(SortedIds{t.id}, t.coefficient);
  items.emplace_back(SortedIds{}, f.constant);
  return polynomial_from_items(std::move(items), Pruning::EachStep);
}

Result<Polynomial> polynomial_from_quadratic(const Quadratic& f) {
  return polynomial_from_items(TW_TRY(expand_quadratic(f)), Pruning::EachStep);
}

Polynomial polynomial_from_pairs(std::vector<std::pair<SortedIds, double>> pairs) {
  return polynomial_from_items(std::move(pairs), Pruning::EachStep);
}

// Every asymmetric case of the two tables is fixed by form, not by side
// (a quadratic's part comes before a linear operand, a polynomial is the left
// side of its addition or product, operands of one form keep their order), so
// the higher form can be moved to the left.
static void order_by_form(Function& a, Function& b) {
  if (a.form() < b.form()) std::swap(a, b);
}

Result<Function> add(Function a, Function b) {
  if (!a.is_set() || !b.is_set()) return empty_function();
  order_by_form(a, b);
  switch (a.form()) {
    case Form::Constant:
      return Function::constant(a.as_constant() + b.as_constant());
    case Form::Linear:
      if (b.form() == Form::Constant) return add_constant(std::move(a), b.as_constant());
      return Function::linear(add_linear(std::move(a.as_linear()), std::move(b.as_linear())));
    case Form::Quadratic:
      switch (b.form()) {
        case Form::Constant:
          return add_constant(std::move(a), b.as_constant());
        case Form::Linear:
          return Function::quadratic(add_linear_into(std::move(a.as_quadratic()), std::move(b.as_linear())));
        default:
          return Function::quadratic(TW_TRY(add_quadratic(std::move(a.as_quadratic()), std::move(b.as_quadratic()))));
      }
    case Form::Polynomial:
      if (b.form() == Form::Constant) return add_constant(std::move(a), b.as_constant());
      return Function::polynomial(add_polynomial(std::move(a.as_polynomial()), TW_TRY(to_polynomial(std::move(b)))));
    case Form::Unset:
      break;
  }
  return empty_function();
}

Result<Function> mul(Function a, Function b) {
  if (!a.is_set() || !b.is_set()) return empty_function();
  order_by_form(a, b);
  if (b.form() == Form::Constant) {
    double c = b.as_constant();
    switch (a.form()) {
      case Form::Constant:
        return Function::constant(a.as_constant() * c);
      case Form::Linear:
        scale(a.as_linear(), c);
        break;
      case Form::Quadratic:
        scale(a.as_quadratic(), c);
        break;
      case Form::Polynomial:
        scale(a.as_polynomial(), c);
        break;
      case Form::Unset:
        break;
    }
    return a;
  }
  switch (a.form()) {
    case Form::Linear:
      return Function::quadratic(mul_linear(a.as_linear(), b.as_linear()));
    case Form::Quadratic: {
      if (b.form() == Form::Quadratic) return Function::polynomial(TW_TRY(mul_quadratic(a.as_quadratic(), b.as_quadratic())));
      // A linear operand becomes a quadratic with no entries.
      Quadratic right;
      right.linear = std::move(b.as_linear());
      return Function::polynomial(TW_TRY(mul_quadratic(a.as_quadratic(), right)));
    }
    case Form::Polynomial:
      return Function::polynomial(mul_polynomial(a.as_polynomial(), TW_TRY(to_polynomial(std::move(b)))));
    default:
      break;
  }
  return empty_function();
}

}  // namespace qeld::v1
