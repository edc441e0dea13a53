// Evaluation of a whole problem into one instance, with the one-hot hints
// of its constraints and the zero constraints they imply.
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "constraint_hints/hints.hpp"
#include "interpreter/evaluator.hpp"
#include "interpreter/interpreter.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operand/data_type.hpp"
#include "model/problem.hpp"
#include "util/version.hpp"

namespace tw {

namespace {

// Used both as the derived constraints' name and as the prefix of their registered names, with the
// source instance's id appended.
constexpr const char* kDerivedZero = "tarnwick.interpreter.one_hot.derived_zero";

Error eval_error(std::string message) { return Error::of(ErrorClass::InterpreterError, std::move(message)); }

const std::string& element_name(const Expression& element) { return element.as<Element>().name(); }

// Element names bound for the life of the scope, also on failure.
class ScopedBindings {
 public:
  explicit ScopedBindings(Evaluator& evaluator) : evaluator_(evaluator) {}
  ScopedBindings(const ScopedBindings&) = delete;
  ScopedBindings& operator=(const ScopedBindings&) = delete;
  // Unbinds every bound name on any exit, including an early return from TW_TRY inside the scope.
  ~ScopedBindings() {
    for (const std::string* name : names_) evaluator_.unbind(*name);
  }
  void bind(const std::string& name, InstanceDataValue value) {
    evaluator_.bind(name, std::move(value));
    // Only a pointer is kept, so the name string must outlive this scope. Callers pass names owned
    // by Element nodes.
    names_.push_back(&name);
  }

 private:
  Evaluator& evaluator_;
  std::vector<const std::string*> names_;
};

// The one id of a function that is a single decision variable.
std::uint64_t single_id(const qeld::v1::Function& f) { return f.as_linear().terms.front().id; }

// The ids of one family, in the order its combinations come.
Result<std::vector<std::uint64_t>> ids_of(Evaluator& evaluator, const Vars& vars) {
  // A bare variable contributes exactly one id.
  if (const auto* bare = std::get_if<BareVar>(&vars))
    return std::vector<std::uint64_t>{single_id(TW_TRY(evaluator.function(bare->decision_var)))};
  const auto& family = std::get<SubscriptedVars>(vars);

  // The values of each index, narrowed by the condition with that index's
  // name alone bound.
  const std::size_t n = family.indices.size();
  // Each index is filtered on its own, so the combinations below are the full product of the
  // filtered sets.
  std::vector<std::vector<InstanceDataValue>> values(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& element = family.indices[k].as<Element>();
    std::vector<InstanceDataValue> all = TW_TRY(evaluator.set(element.belong_to()));
    if (!family.condition) {
      values[k] = std::move(all);
      continue;
    }
    for (InstanceDataValue& v : all) {
      // A fresh scope for each value unbinds the name before the next value is tried.
      ScopedBindings scope(evaluator);
      scope.bind(element.name(), v);
      if (TW_TRY(evaluator.condition(*family.condition))) values[k].push_back(std::move(v));
    }
  }

  // decision_var[subscripts] evaluates to the single term of the entry's id;
  // the node is made once and evaluated per combination.
  const Expression entry(Subscript::make(family.decision_var, family.subscripts));
  std::vector<std::uint64_t> ids;
  for (const auto& v : values)
    if (v.empty()) return ids;
  std::vector<std::size_t> position(n, 0);
  while (true) {
    {
      ScopedBindings scope(evaluator);
      for (std::size_t k = 0; k < n; ++k) scope.bind(element_name(family.indices[k]), values[k][position[k]]);
      ids.push_back(single_id(TW_TRY(evaluator.function(entry))));
    }
    // The next combination, the last index varying fastest.
    std::size_t k = n;
    while (k > 0 && ++position[k - 1] == values[k - 1].size()) position[--k] = 0;
    // With sizes {2, 3}, the positions run (0,0), (0,1), (0,2), (1,0) and so on. At (1,2), both
    // counters wrap to 0, k reaches 0, and the enumeration ends.
    if (k == 0) return ids;
  }
}

void append_json_key(std::string& out, const std::string& key) {
  out += '"';
  for (unsigned char c : key) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Non-owning: both pointers must stay valid for as long as the assignment is used.
struct Named {
  const std::string* name;
  const InstanceDataValue* value;
};

// {"i":0,"j":2}
std::string assignment_json(const std::vector<Named>& assignment) {
  std::string out = "{";
  for (std::size_t k = 0; k < assignment.size(); ++k) {
    if (k) out += ',';
    append_json_key(out, *assignment[k].name);
    out += ':';
    assignment[k].value->append_json(out);
  }
  return out + "}";
}

Error infeasible(const std::string& name, const std::vector<std::uint64_t>& repeated,
                 const std::vector<Named>& assignment) {
  std::string reason;
  // No ids at all gives the plain message. Otherwise, reaching this point means every id occurred
  // more than once.
  if (repeated.empty()) {
    reason = "Empty one-hot constraint detected";
  } else {
    reason = "Determined to be empty one-hot contraint; all variable(s) occur more than once: {";
    for (std::size_t k = 0; k < repeated.size(); ++k) reason += (k ? ", " : "") + std::to_string(repeated[k]);
    reason += "}";
  }
  if (!assignment.empty()) {
    std::string text;
    for (std::size_t k = 0; k < assignment.size(); ++k) {
      text += (k ? ", " : "") + *assignment[k].name + " = ";
      assignment[k].value->append_json(text);
    }
    std::string quoted = debug_quoted(text);
    reason += " (forall: " + quoted + ")";
  }
  return eval_error("Infeasible constraint '" + name + "': " + reason);
}

struct HintOutput {
  std::vector<qeld::v1::OneHotHint> hints;
  std::vector<qeld::v1::Constraint> derived;
};

// One detection: a hint per instance of the constraint that this evaluation
// produced, and a zero constraint per variable the family repeats.
Status apply_one_hot(Evaluator& evaluator, ConstraintNamespace& names, const OneHotParams& found,
                     const std::unordered_set<std::uint64_t>& produced, HintOutput& out) {
  // A name that is not registered skips this detection without any error.
  Result<std::vector<RegisteredConstraint>> registered = names.name_to_ids(found.name);
  if (!registered.ok()) return ok_status();
  // Copied out: registering the derived constraints below may move what
  // the namespace's records point into.
  std::vector<std::pair<ConstraintSubscript, std::uint64_t>> instances;
  for (const RegisteredConstraint& r : *registered)
    if (produced.contains(r.id)) instances.emplace_back(*r.subscript, r.id);

  const std::vector<Forall>& entries = found.forall.entries();
  for (const auto& [values, id] : instances) {
    ScopedBindings scope(evaluator);
    std::vector<Named> assignment;
    // Binds as many names as both the forall entries and the subscript values provide.
    for (std::size_t k = 0; k < entries.size() && k < values.size(); ++k) {
      const std::string& name = element_name(entries[k].element);
      scope.bind(name, values[k]);
      assignment.push_back(Named{&name, &values[k]});
    }

    std::vector<std::uint64_t> ids;
    for (const Vars& vars : found.vars) {
      std::vector<std::uint64_t> more = TW_TRY(ids_of(evaluator, vars));
      ids.insert(ids.end(), more.begin(), more.end());
    }
    std::unordered_map<std::uint64_t, std::size_t> count;
    // Example: ids {5, 7, 5, 9} give counts 5:2, 7:1, 9:1. This yields one_hot {7, 9} and repeated
    // {5}; when 5 is met again its count is 0, so neither branch takes it.
    for (std::uint64_t v : ids) ++count[v];
    std::vector<std::uint64_t> one_hot;
    std::vector<std::uint64_t> repeated;  // in order of first occurrence
    for (std::uint64_t v : ids) {
      std::size_t& c = count[v];
      if (c == 1) {
        one_hot.push_back(v);
      } else if (c > 1) {
        repeated.push_back(v);
        c = 0;  // listed once
      }
    }
    // The first infeasible instance aborts the whole evaluation, and no later hints are made.
    if (one_hot.empty()) return infeasible(found.name, repeated, assignment);
    out.hints.push_back(qeld::v1::OneHotHint{id, std::move(one_hot)});
    if (repeated.empty()) continue;

    const std::string id_text = std::to_string(id);
    std::vector<ConstraintDef> defs;
    defs.reserve(repeated.size());
    for (std::uint64_t r : repeated) {
      defs.push_back(ConstraintDef{
          {InstanceDataValue::scalar(static_cast<double>(id)), InstanceDataValue::scalar(static_cast<double>(r))},
          ConstraintProvenance::derived(DuplicatedOneHotVariables{r, id})});
    }
    std::vector<std::uint64_t> derived_ids =
        TW_TRY(names.register_defs(std::string(kDerivedZero) + "." + id_text, std::move(defs)));
    const std::string forall_json = assignment_json(assignment);
    for (std::size_t k = 0; k < repeated.size() && k < derived_ids.size(); ++k) {
      qeld::v1::Constraint c;
      c.id = derived_ids[k];
      c.name = kDerivedZero;
      c.equality = qeld::v1::Equality::EqualToZero;
      // The function is the single variable with coefficient 1, required to equal zero.
      c.function = qeld::v1::Function::linear(qeld::v1::Linear::single_term(repeated[k], 1.0));
      c.subscripts = {static_cast<std::int64_t>(id), static_cast<std::int64_t>(repeated[k])};
      c.parameters.emplace("one_hot_constraint_name", found.name);
      c.parameters.emplace("one_hot_constraint_id", id_text);
      // Records the source constraint's name, its id, and its forall assignment as JSON.
      c.parameters.emplace("one_hot_constraint_forall", forall_json);
      out.derived.push_back(std::move(c));
    }
  }
  return ok_status();
}

}  // namespace

Result<qeld::v1::Instance> Interpreter::eval_problem(const PyProblem& problem,
                                                     const std::optional<std::vector<HintName>>& hints) {
  qeld::v1::Instance instance;
  instance.objective = TW_TRY(eval_expr(problem.objective()));

  // Where each constraint's instances stand in the instance: a detection
  // speaks only of the ids this evaluation gave them, not of instances an
  // earlier evaluation under the same problem name registered with other
  // data.
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> spans;
  const std::optional<std::string> key = problem.name();
  // written.ids grows as each constraint is appended, and the slice [begin, end) records one
  // constraint's instances.
  WrittenConstraints written(WrittenConstraints::Form::InstanceFields);
  const std::vector<std::uint64_t>& ids = written.ids;
  for (const auto& [name, constraint] : problem.constraints()) {
    const std::size_t begin = ids.size();
    if (Status s = append_constraints(key, constraint, written); !s.ok()) return std::move(s).error();
    spans[name] = {begin, ids.size()};
  }
  instance.encoded_constraints = std::move(written.bytes);
  if (!problem.custom_penalty_terms().empty()) return eval_error("Custom penalty term is not supported yet");

  // With no hint list given, only one-hot detection runs.
  ConstraintHintDetector detector(hints.value_or(std::vector<HintName>{HintName::OneHot}));
  for (const auto& [name, constraint] : problem.constraints()) detector.offer(constraint);

  HintOutput out;
  // operator[] creates an empty namespace for a problem name that has none yet.
  ConstraintNamespace& names = constraint_namespaces[key];
  Evaluator evaluator(*this);
  for (const OneHotParams& found : detector.hints().one_hot) {
    // A detection name absent from spans reads {0, 0}, which gives an empty produced set and
    // therefore no hints.
    auto [begin, end] = spans[found.name];
    std::unordered_set<std::uint64_t> produced;
    produced.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) produced.insert(ids[k]);
    if (Status s = apply_one_hot(evaluator, names, found, produced, out); !s.ok()) return std::move(s).error();
  }

  // Only the derived zero constraints go here; the problem's own constraints were written into
  // encoded_constraints.
  for (qeld::v1::Constraint& c : out.derived) instance.constraints.push_back(std::move(c));
  instance.description = qeld::v1::Description{problem.name(), std::nullopt, {}, std::string("tarnwick-") + kVersion};
  // Listed last, so the record count covers every id registered up to this point.
  instance.decision_variables = dvar_namespace.list();
  instance.sense = problem.sense() == ProblemSense::Maximize ? qeld::v1::Sense::Maximize : qeld::v1::Sense::Minimize;
  instance.constraint_hints = qeld::v1::ConstraintHints{std::move(out.hints)};
  return instance;
}

}  // namespace tw
