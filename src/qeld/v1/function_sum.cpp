#include "qeld/v1/function_sum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "qeld/v1/function.hpp"

namespace qeld::v1 {

namespace {

using Pair = std::pair<std::uint64_t, std::uint64_t>;
using Ids = std::vector<std::uint64_t>;

std::uint64_t mix(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct KeyHash {
  std::uint64_t operator()(std::uint64_t k) const noexcept { return mix(k); }
  std::uint64_t operator()(const Pair& k) const noexcept { return mix(mix(k.first) + k.second); }
  std::uint64_t operator()(const Ids& k) const noexcept {
    std::uint64_t h = k.size();
    for (std::uint64_t id : k) h = mix(h + id);
    return h;
  }
};

// Entries keyed by id, id pair or id list, in arrival order, found through an
// open-addressing index. A removed entry stays in place, marked absent, so
// that the index never deletes and a later addition to its key finds it.
template <class Key>
class EntryMap {
 public:
  struct Entry {
    Key key;
    double value;
    bool present;
  };

  std::size_t index_of(const Key& key) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = KeyHash{}(key) & mask;; i = (i + 1) & mask) {
      std::uint32_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = static_cast<std::uint32_t>(entries_.size() + 1);
        entries_.push_back(Entry{key, 0.0, false});
        return entries_.size() - 1;
      }
      if (entries_[slot - 1].key == key) return slot - 1;
    }
  }

  // An addition into the key, starting from 0.0 when absent, then pruning.
  void add(const Key& key, double v) { add_at(index_of(key), v); }
  void add_at(std::size_t index, double v) {
    Entry& e = entries_[index];
    e.value = (e.present ? e.value : 0.0) + v;
    set_present(e, !is_pruned(e.value));
  }
  // The value taken over as it is, without an addition.
  std::size_t set(const Key& key, double v) {
    std::size_t index = index_of(key);
    entries_[index].value = v;
    set_present(entries_[index], true);
    return index;
  }
  // An addition in which `v` arrives first (and may be pruned alone) and the
  // stored value second.
  void add_first_at(std::size_t index, double v) {
    Entry& e = entries_[index];
    const double first = 0.0 + v;
    const bool first_present = !is_pruned(first);
    if (e.present) {
      e.value = (first_present ? first : 0.0) + e.value;
      set_present(e, !is_pruned(e.value));
    } else {
      e.value = first;
      set_present(e, first_present);
    }
  }
  // A present entry summed from 0.0 without pruning (-0.0 becomes 0.0).
  void add_zero_at(std::size_t index) {
    Entry& e = entries_[index];
    if (e.present) e.value = 0.0 + e.value;
  }
  // Removes the entry if an addition would prune it.
  void prune_at(std::size_t index) {
    Entry& e = entries_[index];
    if (e.present && is_pruned(e.value)) set_present(e, false);
  }
  std::size_t present_count() const noexcept { return present_; }

  // The present entries, sorted by key with `less`.
  template <class Less>
  std::vector<std::pair<Key, double>> sorted(Less less) && {
    std::vector<std::pair<Key, double>> out;
    out.reserve(present_);
    for (Entry& e : entries_) {
      if (e.present) out.emplace_back(std::move(e.key), e.value);
    }
    std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    return out;
  }

 private:
  void set_present(Entry& e, bool present) {
    present_ += static_cast<std::size_t>(present) - static_cast<std::size_t>(e.present);
    e.present = present;
  }
  void grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(16, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      std::size_t i = KeyHash{}(entries_[k].key) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = static_cast<std::uint32_t>(k + 1);
    }
    slots_ = std::move(slots);
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
  std::size_t present_ = 0;
};

bool is_canonical(const Linear& f) {
  for (std::size_t k = 1; k < f.terms.size(); ++k) {
    if (!(f.terms[k - 1].id < f.terms[k].id)) return false;
  }
  return true;
}

bool is_canonical(const Quadratic& f) {
  if (!f.lengths_agree()) return false;
  for (std::size_t k = 0; k < f.size(); ++k) {
    if (f.rows[k] > f.columns[k]) return false;
    if (k > 0 && !(Pair{f.rows[k - 1], f.columns[k - 1]} < Pair{f.rows[k], f.columns[k]})) return false;
  }
  return !f.linear || is_canonical(*f.linear);
}

// Whether a term can join a running sum in place. Linear and quadratic
// operands may be taken over whole, which keeps their stored order, so they
// must already be in canonical order; anything else takes the plain path.
bool is_canonical(const Function& f) {
  switch (f.form()) {
    case Form::Linear:
      return is_canonical(f.as_linear());
    case Form::Quadratic:
      return is_canonical(f.as_quadratic());
    default:
      return f.is_set();
  }
}

// A running linear function. Terms taken over without an addition may still
// be small enough to prune; they are listed in `unpruned` and checked by the
// next linear addition. Every other present term has been through an
// addition and is past pruning, so checking it again would change nothing.
struct LinearSum {
  EntryMap<std::uint64_t> terms;
  std::vector<std::size_t> unpruned;
  double constant = 0.0;

  static LinearSum taken_over(const Linear& f) {
    LinearSum s;
    s.constant = f.constant;
    s.unpruned.reserve(f.terms.size());
    for (const Term& t : f.terms) s.unpruned.push_back(s.terms.set(t.id, t.coefficient));
    return s;
  }

  void prune_unpruned() {
    for (std::size_t index : unpruned) terms.prune_at(index);
    unpruned.clear();
  }

  // This + f: every term of this, then every term of f, pruned after each
  // addition.
  void add_after(const Linear& f) {
    prune_unpruned();
    for (const Term& t : f.terms) terms.add(t.id, t.coefficient);
    constant += f.constant;
  }

  // f + this, for a canonical f: per id, f's coefficient arrives (and may be
  // pruned) before this one's.
  void add_before(const Linear& f) {
    for (const Term& t : f.terms) terms.add_first_at(terms.index_of(t.id), t.coefficient);
    prune_unpruned();
    constant = f.constant + constant;
  }

  bool empty() const noexcept { return terms.present_count() == 0 && constant == 0.0; }

  Linear finish() && {
    Linear out;
    out.constant = constant;
    auto sorted = std::move(terms).sorted(std::less<>());
    out.terms.reserve(sorted.size());
    for (const auto& [id, c] : sorted) out.terms.push_back(Term{id, c});
    return out;
  }
};

// A running quadratic function. A quadratic addition prunes only the entries
// its right operand touches, so entries never need a second look, but it
// does pass every entry through a sum from 0.0, which turns a -0.0 value
// into 0.0: an entry taken over as -0.0 is listed until the next quadratic
// addition makes it 0.0. (An entry made by an addition is never zero.)
struct QuadraticSum {
  EntryMap<Pair> entries;
  std::optional<LinearSum> linear;
  std::vector<std::size_t> negative_zeros;

  static QuadraticSum taken_over(const Quadratic& f) {
    QuadraticSum s;
    for (std::size_t k = 0; k < f.size(); ++k) {
      std::size_t index = s.entries.set(Pair{f.rows[k], f.columns[k]}, f.values[k]);
      if (f.values[k] == 0.0 && std::signbit(f.values[k])) s.negative_zeros.push_back(index);
    }
    if (f.linear) s.linear = LinearSum::taken_over(*f.linear);
    return s;
  }

  void add_after(const Quadratic& f) {
    for (std::size_t k = 0; k < f.size(); ++k) entries.add(Pair{f.rows[k], f.columns[k]}, f.values[k]);
    for (std::size_t index : negative_zeros) entries.add_zero_at(index);
    negative_zeros.clear();
    if (linear && f.linear) {
      linear->add_after(*f.linear);
      if (linear->empty()) linear.reset();
    } else if (f.linear) {
      linear = LinearSum::taken_over(*f.linear);
    }
  }

  Quadratic finish() && {
    Quadratic out;
    auto sorted = std::move(entries).sorted(std::less<>());
    out.rows.reserve(sorted.size());
    out.columns.reserve(sorted.size());
    out.values.reserve(sorted.size());
    for (const auto& [pair, v] : sorted) {
      out.rows.push_back(pair.first);
      out.columns.push_back(pair.second);
      out.values.push_back(v);
    }
    if (linear) out.linear = std::move(*linear).finish();
    return out;
  }
};

// A running polynomial. Every way into this form is a polynomial addition,
// which visits and prunes all monomials, so no entry is left unpruned.
struct PolynomialSum {
  EntryMap<Ids> monomials;

  void add_after(const Polynomial& f) {
    for (const Monomial& m : f.terms) monomials.add(m.ids, m.coefficient);
  }

  Polynomial finish() && {
    Polynomial out;
    auto sorted = std::move(monomials).sorted(
        [](const Ids& a, const Ids& b) { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); });
    out.terms.reserve(sorted.size());
    for (auto& [ids, c] : sorted) out.terms.push_back(Monomial{std::move(ids), c});
    return out;
  }
};

}  // namespace

struct FunctionSum::Open {
  Form form = Form::Constant;
  double constant = 0.0;
  std::optional<LinearSum> linear;
  std::optional<QuadraticSum> quadratic;
  std::optional<PolynomialSum> polynomial;

  // Opens a set value in canonical order; a polynomial only as the left
  // operand of an addition about to run, which visits all its monomials.
  static std::unique_ptr<Open> of(Function f) {
    auto open = std::make_unique<Open>();
    open->form = f.form();
    switch (f.form()) {
      case Form::Constant:
        open->constant = f.as_constant();
        break;
      case Form::Linear:
        open->linear = LinearSum::taken_over(f.as_linear());
        break;
      case Form::Quadratic:
        open->quadratic = QuadraticSum::taken_over(f.as_quadratic());
        break;
      case Form::Polynomial:
        open->polynomial.emplace();
        open->polynomial->add_after(f.as_polynomial());
        break;
      case Form::Unset:
        break;
    }
    return open;
  }

  Function finish() && {
    switch (form) {
      case Form::Linear:
        return Function::linear(std::move(*linear).finish());
      case Form::Quadratic:
        return Function::quadratic(std::move(*quadratic).finish());
      case Form::Polynomial:
        return Function::polynomial(std::move(*polynomial).finish());
      default:
        return Function::constant(constant);
    }
  }

  // This becomes `p` + this, as a polynomial addition with `p` on the left.
  tw::Status become_polynomial_after(const Polynomial& p) {
    Polynomial self;
    switch (form) {
      case Form::Constant:
        if (constant != 0.0) self.terms.push_back(Monomial{{}, constant});
        break;
      case Form::Linear:
        self = polynomial_from_linear(std::move(*linear).finish());
        linear.reset();
        break;
      case Form::Quadratic:
        self = TW_TRY(polynomial_from_quadratic(std::move(*quadratic).finish()));
        quadratic.reset();
        break;
      default:
        break;
    }
    form = Form::Polynomial;
    polynomial.emplace();
    polynomial->add_after(p);
    polynomial->add_after(self);
    return tw::ok_status();
  }

  // This + term, for a canonical term, with the result add() gives.
  tw::Status add(Function term) {
    const Form form_of_term = term.form();
    if (form_of_term == Form::Polynomial) {
      if (form == Form::Polynomial) {
        polynomial->add_after(term.as_polynomial());
        return tw::ok_status();
      }
      return become_polynomial_after(term.as_polynomial());
    }
    switch (form) {
      case Form::Constant:
        return add_into_constant(std::move(term));
      case Form::Linear:
        return add_into_linear(std::move(term));
      case Form::Quadratic:
        return add_into_quadratic(std::move(term));
      default:
        return add_into_polynomial(std::move(term));
    }
  }

  tw::Status add_into_constant(Function term) {
    const double c = constant;
    switch (term.form()) {
      case Form::Constant:
        constant = c + term.as_constant();
        break;
      case Form::Linear:
        form = Form::Linear;
        linear = LinearSum::taken_over(term.as_linear());
        linear->constant += c;
        break;
      default:
        form = Form::Quadratic;
        quadratic = QuadraticSum::taken_over(term.as_quadratic());
        add_constant_to_quadratic(c);
        break;
    }
    return tw::ok_status();
  }

  tw::Status add_into_linear(Function term) {
    switch (term.form()) {
      case Form::Constant:
        linear->constant += term.as_constant();
        break;
      case Form::Linear:
        linear->add_after(term.as_linear());
        break;
      default: {
        // The quadratic's part comes first; without one, this sum becomes
        // the part unchanged.
        Quadratic& q = term.as_quadratic();
        std::optional<Linear> part = std::move(q.linear);
        q.linear.reset();
        QuadraticSum s = QuadraticSum::taken_over(q);
        if (part) linear->add_before(*part);
        s.linear = std::move(linear);
        linear.reset();
        quadratic = std::move(s);
        form = Form::Quadratic;
        break;
      }
    }
    return tw::ok_status();
  }

  tw::Status add_into_quadratic(Function term) {
    switch (term.form()) {
      case Form::Constant:
        add_constant_to_quadratic(term.as_constant());
        break;
      case Form::Linear:
        if (quadratic->linear) {
          quadratic->linear->add_after(term.as_linear());
        } else {
          quadratic->linear = LinearSum::taken_over(term.as_linear());
        }
        break;
      default:
        quadratic->add_after(term.as_quadratic());
        break;
    }
    return tw::ok_status();
  }

  tw::Status add_into_polynomial(Function term) {
    switch (term.form()) {
      case Form::Constant:
        if (term.as_constant() != 0.0) polynomial->monomials.add(Ids{}, term.as_constant());
        break;
      case Form::Linear:
        polynomial->add_after(polynomial_from_linear(term.as_linear()));
        break;
      default:
        polynomial->add_after(TW_TRY(polynomial_from_quadratic(term.as_quadratic())));
        break;
    }
    return tw::ok_status();
  }

  void add_constant_to_quadratic(double c) {
    if (quadratic->linear) {
      quadratic->linear->constant += c;
    } else {
      LinearSum part;
      part.constant = c;
      quadratic->linear = std::move(part);
    }
  }
};

FunctionSum::FunctionSum(Function start) : closed_(std::move(start)) {}
FunctionSum::FunctionSum(FunctionSum&&) noexcept = default;
FunctionSum& FunctionSum::operator=(FunctionSum&&) noexcept = default;
FunctionSum::~FunctionSum() = default;

tw::Status FunctionSum::add(Function term) {
  if (!open_ && is_canonical(closed_) && is_canonical(term)) open_ = Open::of(std::move(closed_));
  if (open_ && is_canonical(term)) return open_->add(std::move(term));
  // The plain path, for operands outside canonical order or unset.
  if (open_) {
    closed_ = std::move(*open_).finish();
    open_.reset();
  }
  closed_ = TW_TRY(qeld::v1::add(std::move(closed_), std::move(term)));
  return tw::ok_status();
}

Function FunctionSum::finish() && {
  if (open_) return std::move(*open_).finish();
  return std::move(closed_);
}

}  // namespace qeld::v1
