// The fast path of short sums of simple terms (see fast_addition.hpp).
#include "interpreter/fast_addition.hpp"

#include "interpreter/evaluator.hpp"
#include "interpreter/term_fold.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "util/float_cast.hpp"

namespace tw {

namespace {

// Compilation: false for anything the reads do not cover.
class Compiler {
 public:
  explicit Compiler(FastAddition& out) : out_(out) {}

  // Fills one leaf read: a literal is stored as a double, a placeholder keeps its node, and an
  // element keeps a slot in FastAddition::elements. An integer literal whose int_to_float fails,
  // and any other node kind, make the whole sum fall back.
  bool leaf(const TreeRef& n, NumberRead::Leaf& leaf) {
    switch (n.code()) {
      case NodeCode::NumberLit: {
        NumericValue v = n.number();
        leaf.source = NumberRead::Source::Literal;
        if (v.is_float()) {
          leaf.literal = v.as_float();
          return true;
        }
        Result<double> f = int_to_float(v.as_integer());
        if (!f.ok()) return false;
        leaf.literal = *f;
        return true;
      }
      case NodeCode::Placeholder:
        leaf.source = NumberRead::Source::Placeholder;
        leaf.placeholder = &n.as<Placeholder>();
        return true;
      case NodeCode::Element:
        leaf.source = NumberRead::Source::Element;
        // slot() removes duplicates by name, so an element read in several places is looked up
        // only once per run.
        leaf.element = slot(n.as<Element>().name());
        return true;
      default: return false;
    }
  }

  bool number(const TreeRef& n, NumberRead& read) {
    // Indices must be leaves, since leaf() has no Subscript case, so a nested read such as a[b[i]]
    // is rejected.
    if (n.code() != NodeCode::Subscript) return leaf(n, read.base);
    const auto& s = n.as<Subscript>();
    const NodeCode variable = s.variable().code();
    // Only a placeholder or an element may be subscripted; a literal or any other base fails here,
    // before leaf() is asked.
    if (variable != NodeCode::Placeholder && variable != NodeCode::Element) return false;
    read.subscripted = true;
    if (!leaf(s.variable(), read.base)) return false;
    const auto& list = s.subscripts();
    read.index.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (!leaf(list[k], read.index[k])) return false;
    }
    return true;
  }

  bool bound(const TreeRef& n, BoundRead& read) {
    // Data with dimensions is read at run time at the variable's own subscripts (variable_index).
    // A scalar placeholder falls through to an ordinary number read.
    if (n.code() == NodeCode::Placeholder && n.as<Placeholder>().ndim() >= 1) {
      read.data = &n.as<Placeholder>();
      return true;
    }
    return number(n, read.number);
  }

  bool factor(const TreeRef& n, FastFactor& f) {
    // A factor without a decision variable leaves f.variable null, and the run uses that to tell
    // numbers from variables.
    if (!n.has_decision_var()) return number(n, f.number);
    const TreeRef* variable = &n;
    if (n.code() == NodeCode::Subscript) {
      const auto& s = n.as<Subscript>();
      variable = &s.variable();
      const auto& list = s.subscripts();
      f.index.resize(list.size());
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (!number(list[k], f.index[k])) return false;
      }
    }
    // Once a subscript is stripped, the variable must be a DecisionVar node; any other
    // variable-bearing expression fails here.
    if (variable->code() != NodeCode::DecisionVar) return false;
    f.variable = &variable->as<DecisionVar>();
    // Binary variables compile no bounds, and their run reads none.
    if (f.variable->kind() == DecisionVarKind::Binary) return true;
    return bound(f.variable->lower_bound(), f.lower) && bound(f.variable->upper_bound(), f.upper);
  }

  bool term(const TreeRef& n, FastTerm& t) {
    // A term that is not a product is one factor. So a bare x[i] or a number is taken as it is.
    if (n.code() != NodeCode::CommutativeOp || !n.as<CommutativeOp>().is_product()) {
      t.factors.resize(1);
      return factor(n, t.factors[0]);
    }
    // Products of one variable at most: more make a quadratic, which the
    // linear fold does not take.
    const auto& product = n.as<CommutativeOp>();
    t.product = true;
    t.factors.resize(product.size());
    int variables = 0;
    for (std::size_t k = 0; k < product.size(); ++k) {
      if (!factor(product.term(k), t.factors[k])) return false;
      // For example, in 2 * x[i] * y[j] the second variable brings the count to 2 and the term is
      // refused.
      if (t.factors[k].variable != nullptr && ++variables > 1) return false;
    }
    return true;
  }

 private:
  // A linear search over the few names, comparing string contents; the first node's name pointer
  // is the one kept.
  std::uint32_t slot(const std::string& name) {
    for (std::size_t k = 0; k < out_.elements.size(); ++k) {
      if (*out_.elements[k] == name) return static_cast<std::uint32_t>(k);
    }
    out_.elements.push_back(&name);
    return static_cast<std::uint32_t>(out_.elements.size() - 1);
  }

  FastAddition& out_;
};

// Returns null as soon as any term falls outside the reads. element_values is sized only after
// every slot is known.
std::unique_ptr<FastAddition> compile(const CommutativeOp& sum) {
  auto out = std::make_unique<FastAddition>();
  out->node = Rc<const CommutativeOp>(&sum);
  Compiler compiler(*out);
  out->terms.resize(sum.size());
  for (std::size_t k = 0; k < sum.size(); ++k) {
    if (!compiler.term(sum.term(k), out->terms[k])) return nullptr;
  }
  out->element_values.resize(out->elements.size());
  return out;
}

// The index rule of the general path, without its error.
bool as_index(double v, std::uint64_t& out) {
  // v != v catches NaN. A value such as 2.7 truncates to 2, and a negative value fails.
  if (v < 0.0 || v != v) return false;
  out = saturating_trunc<std::uint64_t>(v);
  return true;
}

}  // namespace

bool Evaluator::fast_addition(const CommutativeOp& sum) {
  // A constraint's instances meet the same sum over and over.
  if (&sum != last_sum_) {
    // A null result from compile() stays in the map, so a sum that cannot be compiled is not tried
    // again.
    auto [at, fresh] = additions_.try_emplace(&sum);
    if (fresh) at->second = compile(sum);
    // A one-entry cache that skips the map lookup when consecutive calls meet the same sum.
    last_sum_ = &sum;
    last_addition_ = at->second.get();
  }
  // Returning false leaves the sum to the general path.
  if (last_addition_ == nullptr) return false;
  FastAddition& a = *last_addition_;
  // One step of the walk: a run per constraint instance keeps a long
  // evaluation open to Ctrl-C as the frames of the general path do.
  poll_.tick();
  // A placeholder's data when it is there with the placeholder's dimension,
  // as every read of the general path checks.
  auto placeholder_data = [&](const Placeholder& p) -> const InstanceDataValue* {
    const InstanceDataValue* v = data_by_node(p);
    // A dimension mismatch yields null, which makes the read fail.
    return v != nullptr && v->dimension() == p.ndim() ? v : nullptr;
  };

  // Nothing in the sum binds: the elements' values stay put for the run.
  for (std::size_t k = 0; k < a.elements.size(); ++k) {
    auto found = in_.element_stack.find(*a.elements[k]);
    // A missing element fails the run before any term is read.
    if (found == in_.element_stack.end()) return false;
    a.element_values[k] = &found->second;
  }
  auto scalar = [](const InstanceDataValue* v, double& out) {
    // Data that is not a scalar, used as a plain number, fails the read.
    if (v == nullptr || v->kind() != InstanceDataValue::Kind::Scalar) return false;
    out = v->as_scalar();
    return true;
  };
  auto leaf = [&](const NumberRead::Leaf& l, double& out) {
    switch (l.source) {
      case NumberRead::Source::Literal: out = l.literal; return true;
      case NumberRead::Source::Placeholder: return scalar(placeholder_data(*l.placeholder), out);
      case NumberRead::Source::Element: return scalar(a.element_values[l.element], out);
    }
    return false;
  };
  auto number = [&](const NumberRead& n, double& out) {
    if (!n.subscripted) return leaf(n.base, out);
    // data_index is a shared buffer. It is safe to reuse because each read finishes before the
    // next begins.
    a.data_index.resize(n.index.size());
    for (std::size_t k = 0; k < n.index.size(); ++k) {
      double v;
      if (!leaf(n.index[k], v) || !as_index(v, a.data_index[k])) return false;
    }
    // The base is a placeholder or an element, as number() checked at compile time.
    const InstanceDataValue* data = n.base.source == NumberRead::Source::Placeholder
                                        ? placeholder_data(*n.base.placeholder)
                                        : a.element_values[n.base.element];
    if (data == nullptr) return false;
    std::optional<double> found = data->find(a.data_index);
    if (!found) return false;
    out = *found;
    return true;
  };
  auto bound = [&](const BoundRead& b, double& out) {
    if (b.data == nullptr) return number(b.number, out);
    const InstanceDataValue* data = placeholder_data(*b.data);
    if (data == nullptr) return false;
    // variable_index was filled by variable_id() just before it calls bound(), so the bound is
    // read at this variable's subscripts. The order of these steps matters.
    std::optional<double> found = data->find(a.variable_index);
    if (!found) return false;
    out = *found;
    return true;
  };
  auto variable_id = [&](FastFactor& f, std::uint64_t& id) {
    // The id range is cached in the factor across runs. A lookup that fails, such as for a
    // variable not yet registered, returns false so the general path can register it.
    if (f.range == nullptr) {
      Result<const IdRange*> range = in_.dvar_namespace.get(f.variable->name());
      if (!range.ok()) return false;
      f.range = *range;
    }
    a.variable_index.resize(f.index.size());
    for (std::size_t k = 0; k < f.index.size(); ++k) {
      double v;
      if (!number(f.index[k], v) || !as_index(v, a.variable_index[k])) return false;
    }
    // id_at gives nothing for an index outside the variable's block.
    std::optional<std::uint64_t> found = f.range->id_at(a.variable_index);
    if (!found) return false;
    id = *found;
    if (f.variable->kind() == DecisionVarKind::Binary) return true;
    // The bounds of the element, read at every use as the general path
    // does; setting them again to the same values changes nothing.
    double lower, upper;
    if (!bound(f.lower, lower) || !bound(f.upper, upper)) return false;
    in_.dvar_namespace.set_bounds(id, lower, upper);
    return true;
  };

  LinearFold& fold = a.fold;
  // The fold is reused from run to run, so the previous run's terms are cleared first.
  fold.clear();
  for (FastTerm& t : a.terms) {
    if (!t.product) {
      FastFactor& f = t.factors.front();
      if (f.variable == nullptr) {
        double v;
        if (!number(f.number, v)) return false;
        fold.add_constant(v);
      } else {
        std::uint64_t id;
        if (!variable_id(f, id)) return false;
        // A lone variable is one term with coefficient 1.0 and constant 0.0.
        fold.add_single(true, id, 1.0, 0.0);
      }
      continue;
    }
    // Factors are applied in source order. times_variable may refuse, and the whole run then
    // returns false.
    SimpleProduct product;
    for (FastFactor& f : t.factors) {
      if (f.variable == nullptr) {
        double v;
        if (!number(f.number, v)) return false;
        product.times_number(v);
      } else {
        std::uint64_t id;
        if (!variable_id(f, id) || !product.times_variable(id)) return false;
      }
    }
    // A product of numbers only, such as 2 * a[i], adds just its constant. Otherwise its one
    // variable term is added together with the constant.
    if (product.form == qeld::v1::Form::Constant) {
      fold.add_constant(product.constant);
    } else {
      fold.add_single(product.has_term, product.term_id, product.term_coefficient, product.constant);
    }
  }
  // The result is left in function_; returning true tells the caller to use it instead of the
  // general path.
  function_ = fold.finish();
  return true;
}

}  // namespace tw
