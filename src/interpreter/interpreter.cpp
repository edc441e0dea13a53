#include "interpreter/interpreter.hpp"

#include <algorithm>
#include <memory>

#include "interpreter/evaluator.hpp"
#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/element.hpp"
#include "qeld/v1/encode.hpp"
#include "util/float_cast.hpp"
#include "util/interrupt.hpp"

namespace tw {

namespace {

Error eval_error(std::string message) { return Error::of(ErrorClass::InterpreterError, std::move(message)); }

const std::string& element_name(const Forall& entry) { return entry.element.as<Element>().name(); }

// Removes the names it was told about when it goes, also on failure.
class Bindings {
 public:
  explicit Bindings(Evaluator& evaluator) : evaluator_(evaluator) {}
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;
  ~Bindings() { clear(); }
  void bind(const std::string& name, InstanceDataValue value) {
    evaluator_.bind(name, std::move(value));
    names_.push_back(&name);
  }
  // Unbinds the names bound last, down to `count` of them.
  void unbind_to(std::size_t count) {
    while (names_.size() > count) {
      evaluator_.unbind(*names_.back());
      names_.pop_back();
    }
  }
  void clear() { unbind_to(0); }
  std::size_t count() const noexcept { return names_.size(); }

 private:
  Evaluator& evaluator_;
  std::vector<const std::string*> names_;
};

bool reads_no_element(const Set& set) {
  auto plain = [](const Expression& e) { return e.code() == NodeCode::NumberLit || e.code() == NodeCode::Placeholder; };
  switch (set.kind()) {
    case SetKind::Placeholder: return true;
    case SetKind::Range: return plain(set.start()) && plain(set.end());
    default: return false;
  }
}

Result<std::vector<Assignment>> enumerate(Evaluator& evaluator, const std::vector<Forall>& entries) {
  std::vector<Assignment> out;
  const std::size_t n = entries.size();
  if (n == 0) {
    out.emplace_back();
    return out;
  }
  // Depth first without recursion: the set of entry k is evaluated with
  // the elements of entries 0 to k - 1 bound to their current values.
  // A set that reads no element at all (a range of literals and
  // placeholders, a placeholder) is the same whatever is bound, so it is
  // evaluated once, when first needed, where a failure would first show;
  // and an element is bound only while a later set may read it.
  auto belong_to = [&](std::size_t k) -> const Set& { return entries[k].element.as<Element>().belong_to(); };
  std::vector<bool> fixed(n);
  for (std::size_t k = 0; k < n; ++k) fixed[k] = reads_no_element(belong_to(k));
  std::vector<bool> read_later(n, false);
  for (std::size_t k = n - 1; k-- > 0;) read_later[k] = read_later[k + 1] || !fixed[k + 1];
  std::vector<std::vector<InstanceDataValue>> sets(n);
  std::vector<bool> evaluated(n, false);
  std::vector<std::size_t> position(n, 0);
  // The count of names bound before each depth bound its own.
  std::vector<std::size_t> bound_before(n, 0);
  Bindings bindings(evaluator);
  sets[0] = TW_TRY(evaluator.set(belong_to(0)));
  // Sets evaluated once leave no evaluation here to poll for Ctrl-C.
  InterruptPoll poll;
  std::size_t depth = 0;
  while (true) {
    poll.tick();
    if (position[depth] < sets[depth].size()) {
      if (depth + 1 == n) {
        // The last entry's element is read by no set, so it is not bound:
        // one binding fewer per combination. The names are unbound when
        // this ends anyway, and nothing is bound when a call begins.
        Assignment a;
        a.reserve(n);
        for (std::size_t k = 0; k < n; ++k) a.push_back(sets[k][position[k]]);
        out.push_back(std::move(a));
        ++position[depth];
        continue;
      }
      bound_before[depth] = bindings.count();
      if (read_later[depth]) bindings.bind(element_name(entries[depth]), sets[depth][position[depth]]);
      ++depth;
      if (!fixed[depth] || !evaluated[depth]) {
        sets[depth] = TW_TRY(evaluator.set(belong_to(depth)));
        evaluated[depth] = true;
      }
      position[depth] = 0;
      continue;
    }
    if (depth == 0) break;
    --depth;
    bindings.unbind_to(bound_before[depth]);
    ++position[depth];
  }
  return out;
}

// The entries in evaluation order: an entry whose set is an element waits
// until that element is bound or is the element of an entry placed before.
Result<std::vector<std::size_t>> evaluation_order(const std::vector<Forall>& entries,
                                                  const InstanceDataMap& element_stack) {
  std::vector<std::size_t> order;
  std::vector<std::size_t> waiting(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) waiting[k] = k;
  auto placed_name = [&](const std::string& name) {
    for (std::size_t k : order) {
      if (element_name(entries[k]) == name) return true;
    }
    return false;
  };
  while (!waiting.empty()) {
    std::vector<std::size_t> still;
    for (std::size_t k : waiting) {
      const Set& set = entries[k].element.as<Element>().belong_to();
      if (set.kind() != SetKind::Element) {
        order.push_back(k);
        continue;
      }
      const std::string& name = set.operand().as<Element>().name();
      if (element_stack.contains(name) || placed_name(name)) {
        order.push_back(k);
      } else {
        still.push_back(k);
      }
    }
    if (still.size() == waiting.size())
      return eval_error("Unbound element '" + element_name(entries[still.front()]) + "' is used in forall");
    waiting = std::move(still);
  }
  return order;
}

// The values as integers when every one is a number; none otherwise.
void integer_subscripts(const std::vector<InstanceDataValue>& values, std::vector<std::int64_t>& out) {
  out.clear();
  for (const InstanceDataValue& v : values) {
    if (v.kind() != InstanceDataValue::Kind::Scalar) {
      out.clear();
      return;
    }
    out.push_back(saturating_trunc<std::int64_t>(v.as_scalar()));
  }
}

// Room for `extra` more, grown geometrically: a problem of many small
// constraints writes to the same buffers once per constraint.
template <class Buffer>
void make_room(Buffer& buffer, std::size_t extra) {
  if (buffer.capacity() - buffer.size() < extra) buffer.reserve(std::max(buffer.size() + extra, 2 * buffer.capacity()));
}

}  // namespace

void WrittenConstraints::expect(std::size_t count) {
  make_room(ids, count);
  if (!sink) make_room(ends, count);
  expected_ = count;
}

void WrittenConstraints::write(const qeld::v1::Constraint& c) {
  // A sink's buffer keeps its room from one instance to the next.
  if (sink) bytes.clear();
  const std::size_t before = bytes.size();
  if (form == Form::Messages) {
    qeld::v1::append_encoding(bytes, c);
  } else {
    qeld::v1::append_constraint_field(bytes, c);
  }
  ids.push_back(c.id);
  if (sink) {
    sink(bytes);
    return;
  }
  ends.push_back(bytes.size());
  // The first instance of a constraint tells the size of the rest: room
  // for them at once (and an eighth more), not by doubling and copying.
  // The first may be far larger than the rest (a sum over the first row of
  // ragged data), so no more than kMostReserved is asked for on its word:
  // the buffer grows by doubling past that.
  if (expected_ > 1) {
    constexpr std::size_t kMostReserved = std::size_t{1} << 26;
    const std::size_t each = bytes.size() - before;
    std::size_t room = each > kMostReserved / (expected_ - 1) ? kMostReserved : each * (expected_ - 1);
    make_room(bytes, std::min(room + room / 8, kMostReserved));
  }
  expected_ = 0;
}

Result<double> Interpreter::eval_scalar(const Expression& expression) { return Evaluator(*this).scalar(expression); }

Result<qeld::v1::Function> Interpreter::eval_expr(const Expression& expression) {
  return Evaluator(*this).function(expression);
}

Result<bool> Interpreter::eval_condition(const ConditionalExpr& condition) {
  return Evaluator(*this).condition(condition);
}

Result<std::vector<InstanceDataValue>> Interpreter::eval_set(const Set& set) { return Evaluator(*this).set(set); }

Result<std::vector<Assignment>> Interpreter::eval_forall_list_unconditioned(const std::vector<Forall>& entries) {
  Evaluator evaluator(*this);
  return enumerate(evaluator, entries);
}

Result<WrittenConstraints> Interpreter::eval_constraints(const std::optional<std::string>& problem,
                                                        const PyConstraint& constraint) {
  WrittenConstraints out(WrittenConstraints::Form::Messages);
  if (Status s = append_constraints(problem, constraint, out); !s.ok()) return std::move(s).error();
  return out;
}

Status Interpreter::append_constraints(const std::optional<std::string>& problem, const PyConstraint& constraint,
                                       WrittenConstraints& out) {
  using qeld::v1::Equality;
  const std::string& name = constraint.name();
  const bool flipped = constraint.sense() == ConstraintSense::GreaterThanEq;
  const Expression body = flipped ? sub(constraint.right(), constraint.left())
                                  : sub(constraint.left(), constraint.right());
  const Equality equality =
      constraint.sense() == ConstraintSense::Equal ? Equality::EqualToZero : Equality::LessThanOrEqualToZero;
  // One definition serves every instance.
  const auto provenance = ConstraintProvenance::user_input(
      std::make_shared<const UserInput>(UserInput{constraint.left(), constraint.right(), constraint.sense()}));
  Evaluator evaluator(*this);
  auto instance = [&](std::uint64_t id) {
    qeld::v1::Constraint c;
    c.id = id;
    c.equality = equality;
    c.name = name;
    return c;
  };

  const std::vector<Forall>& entries = constraint.forall().entries();
  if (entries.empty()) {
    std::vector<ConstraintDef> defs;
    defs.push_back(ConstraintDef{{}, provenance});
    std::vector<std::uint64_t> ids = TW_TRY(constraint_namespaces[problem].register_defs(name, std::move(defs)));
    if (ids.empty()) return eval_error("Empty constraint: " + name);
    qeld::v1::Constraint c = instance(ids.front());
    c.function = TW_TRY(evaluator.function(body));
    out.expect(1);
    out.write(c);
    return ok_status();
  }

  std::vector<std::size_t> order = TW_TRY(evaluation_order(entries, element_stack));
  std::vector<Forall> ordered;
  ordered.reserve(order.size());
  bool in_given_order = true;
  for (std::size_t k = 0; k < order.size(); ++k) {
    ordered.push_back(entries[order[k]]);
    in_given_order = in_given_order && order[k] == k;
  }
  std::vector<Assignment> assignments = TW_TRY(enumerate(evaluator, ordered));

  // The kept assignments, their values in the given forall order, become
  // the subscripts without another copy.
  std::vector<ConstraintDef> defs;
  defs.reserve(assignments.size());
  bool any_condition = false;
  for (const Forall& e : entries) any_condition = any_condition || e.condition.has_value();
  for (Assignment& a : assignments) {
    if (any_condition) {
      Bindings bindings(evaluator);
      for (std::size_t k = 0; k < ordered.size(); ++k) bindings.bind(element_name(ordered[k]), a[k]);
      bool holds = true;
      for (const Forall& e : entries) {
        if (e.condition) holds = TW_TRY(evaluator.condition(*e.condition)) && holds;
      }
      if (!holds) continue;
    }
    if (in_given_order) {
      defs.push_back(ConstraintDef{std::move(a), provenance});
      continue;
    }
    std::vector<InstanceDataValue> values(entries.size(), InstanceDataValue::scalar(0.0));
    for (std::size_t k = 0; k < order.size(); ++k) values[order[k]] = std::move(a[k]);
    defs.push_back(ConstraintDef{std::move(values), provenance});
  }
  assignments = {};

  std::vector<const ConstraintSubscript*> subscripts;
  std::vector<std::uint64_t> ids = TW_TRY(constraint_namespaces[problem].register_defs(name, defs, &subscripts));

  // The elements stay bound from one instance to the next, their values
  // assigned in place (an array keeps its buffers), and go when the loop
  // does, also on failure. A body that binds one of these names itself
  // (a sum over the same element) removes it; the next instance binds it
  // again.
  struct Unbind {
    InstanceDataMap& stack;
    const std::vector<Forall>& entries;
    ~Unbind() {
      for (const Forall& e : entries) stack.erase(element_name(e));
    }
  } unbind{element_stack, entries};
  // An element named twice in the forall gives its parameter the first
  // value.
  std::vector<std::string> keys;
  std::vector<bool> first_of_key;
  keys.reserve(entries.size());
  for (const Forall& e : entries) {
    std::string key = "forall." + element_name(e);
    first_of_key.push_back(std::find(keys.begin(), keys.end(), key) == keys.end());
    keys.push_back(std::move(key));
  }

  // One record serves every instance, written as soon as it is made: its
  // buffers and parameter entries serve the next, the parameters' texts
  // written in place.
  const std::size_t count = std::min(ids.size(), subscripts.size());
  out.expect(count);
  qeld::v1::Constraint c = instance(0);
  std::vector<std::string*> parameter(entries.size(), nullptr);
  // The bindings' entries are found once and assigned in place after; an
  // entry the body removed (it binds the same name, and unbinds it) shows
  // as a smaller map, since whatever else the body binds it unbinds.
  std::vector<InstanceDataValue*> bound(entries.size(), nullptr);
  std::size_t bound_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ConstraintSubscript& values = *subscripts[i];
    c.id = ids[i];
    const bool in_place = i > 0 && element_stack.size() == bound_count;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (first_of_key[k]) {
        if (parameter[k] == nullptr) parameter[k] = &c.parameters[keys[k]];
        parameter[k]->clear();
        values[k].append_json(*parameter[k]);
      }
      if (in_place) {
        *bound[k] = values[k];
      } else {
        bound[k] = &element_stack.insert_or_assign(element_name(entries[k]), values[k]).first->second;
      }
    }
    bound_count = element_stack.size();
    c.function = TW_TRY(evaluator.function(body));
    integer_subscripts(values, c.subscripts);
    out.write(c);
  }
  return ok_status();
}

std::string Interpreter::debug_text() const {
  auto data_text = [](const InstanceDataMap& map) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : map) {
      out += first ? "\"" : ", \"";
      first = false;
      out += name + "\": ";
      value.append_debug(out);
    }
    return out + "}";
  };
  std::string out = "Interpreter { dvar_namespace: " + dvar_namespace.debug_text() + ", constraint_namespaces: {";
  bool first = true;
  for (const auto& [problem, ns] : constraint_namespaces) {
    out += first ? "" : ", ";
    first = false;
    out += problem ? "Some(\"" + *problem + "\")" : std::string("None");
    out += ": " + ns.debug_text();
  }
  out += "}, instance_data: " + data_text(instance_data) + ", element_stack: " + data_text(element_stack) + " }";
  return out;
}

}  // namespace tw
