#pragma once
// The evaluator record: the instance data it evaluates against, the two id
// namespaces that number decision variables and constraint instances for
// the life of the interpreter, and the element bindings of the evaluation
// under way.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interpreter/constraint_namespace.hpp"
#include "interpreter/instance_data.hpp"
#include "interpreter/namespace.hpp"
#include "model/constraint.hpp"
#include "model/expression/conditional_expr.hpp"
#include "model/expression/operand/set.hpp"
#include "qeld/v1/messages.hpp"

namespace tw {

class PyProblem;
enum class HintName : std::uint8_t;

using InstanceDataMap = std::unordered_map<std::string, InstanceDataValue>;
// The values of forall elements, one per entry of the forall list it was
// made for, in that list's order.
using Assignment = std::vector<InstanceDataValue>;

// Constraint instances written in their wire form as they are evaluated,
// one after another, with their ids: as whole messages, or as the
// `constraints` fields of an Instance (Instance::encoded_constraints). No
// record of an instance outlives its writing.
struct WrittenConstraints {
  enum class Form : std::uint8_t { Messages, InstanceFields };
  explicit WrittenConstraints(Form form) : form(form) {}
  // `count` instances come next, fewer on failure.
  void expect(std::size_t count);
  void write(const qeld::v1::Constraint& c);

  Form form;
  // Where each instance's bytes go as soon as they are written, when set:
  // `bytes` then holds only the last instance's, and `ends` stays empty, so
  // that no buffer of every instance is made and read again.
  std::function<void(std::string_view)> sink;
  std::string bytes;
  // Where each instance's bytes end, and its id.
  std::vector<std::size_t> ends;
  std::vector<std::uint64_t> ids;

 private:
  std::size_t expected_ = 0;
};

struct Interpreter {
  Namespace dvar_namespace;
  // Keyed by the problem's name; no name for single constraints.
  std::unordered_map<std::optional<std::string>, ConstraintNamespace> constraint_namespaces;
  InstanceDataMap instance_data;
  // The value bound to each element name; empty between calls.
  InstanceDataMap element_stack;

  // Every failure is an evaluation error (ErrorClass::InterpreterError);
  // the element bindings are gone after a call, whatever its outcome, and
  // the ids registered before a failure stay.
  Result<double> eval_scalar(const Expression& expression);
  Result<qeld::v1::Function> eval_expr(const Expression& expression);
  Result<bool> eval_condition(const ConditionalExpr& condition);
  Result<std::vector<InstanceDataValue>> eval_set(const Set& set);
  // The instances of one constraint, one per combination of its forall
  // elements that meets their conditions, numbered in the constraint
  // namespace of `problem`, as messages.
  Result<WrittenConstraints> eval_constraints(const std::optional<std::string>& problem,
                                              const PyConstraint& constraint);
  // The same written to `out` in its form; on failure `out` may hold some
  // of them.
  Status append_constraints(const std::optional<std::string>& problem, const PyConstraint& constraint,
                            WrittenConstraints& out);
  // The whole problem as one instance: the objective, every constraint in
  // name order under the namespace of the problem's name, the one-hot
  // hints the detectors of `hints` find (by default the one-hot detector,
  // none for an empty list) with the derived zero constraints of repeated
  // variables, and every decision variable registered so far.
  Result<qeld::v1::Instance> eval_problem(const PyProblem& problem, const std::optional<std::vector<HintName>>& hints);
  // Every combination of the values of the entries' elements, the first
  // entry varying slowest, conditions ignored.
  Result<std::vector<Assignment>> eval_forall_list_unconditioned(const std::vector<Forall>& entries);

  // "Interpreter { dvar_namespace: ..., constraint_namespaces: {...},
  // instance_data: {...}, element_stack: {...} }"
  std::string debug_text() const;
};

}  // namespace tw
