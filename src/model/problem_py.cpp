// Python class Problem.
#include "binding/args.hpp"
#include "binding/borrow.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "model/problem.hpp"
#include "model/sense_py.hpp"

namespace tw::py {

namespace {

// Readers take the problem shared, `+=` and the sense setter exclusive.
template <class Body>
PyObject* read(PyObject* self, Body&& body) {
  return guarded<PyObject*>(nullptr, [&] { return finish(with_shared<PyProblem>(self, body)); });
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"name", "sense"};
    static const Signature sig = signature("Problem", names, 1, 1);
    PyObject* arg[2];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<std::string> name = read_str(arg[0]);
    if (!name.ok()) return finish(argument_error("name", std::move(name).error()));
    ProblemSense sense = ProblemSense::Minimize;
    if (arg[1] != nullptr) {
      Result<ProblemSense> s = read_problem_sense(arg[1]);
      if (!s.ok()) return finish(argument_error("sense", std::move(s).error()));
      sense = *s;
    }
    return finish(wrap(type, PyProblem(std::move(name).value(), sense)));
  });
}

// A new dict of name to a new object of `type` holding a copy of the entry.
template <class Map>
Result<Ref> dict_of(const Map& map, PyTypeObject* type) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (const auto& [name, entry] : map) {
    Result<Ref> value = wrap(type, entry);
    if (!value.ok()) return std::move(value).error();
    Ref key = Ref::steal(str_object(name));
    if (!key || PyDict_SetItem(dict.get(), key.get(), value->get()) < 0) return fetch_error();
  }
  return dict;
}

PyObject* get_name(PyObject* self, void*) {
  return read(self, [](const PyProblem& p) -> Result<Ref> {
    Ref name = Ref::steal(str_object(p.name()));
    if (!name) return fetch_error();
    return name;
  });
}
PyObject* get_sense(PyObject* self, void*) {
  return read(self, [](const PyProblem& p) { return to_python(p.sense()); });
}
PyObject* get_objective(PyObject* self, void*) {
  return read(self, [](const PyProblem& p) { return to_python(p.objective()); });
}
PyObject* get_constraints(PyObject* self, void*) {
  return read(self, [](const PyProblem& p) { return dict_of(p.constraints(), constraint_class()); });
}
PyObject* get_custom_penalty_terms(PyObject* self, void*) {
  return read(self, [](const PyProblem& p) { return dict_of(p.custom_penalty_terms(), custom_penalty_term_class()); });
}

// Python words the deletion of a property without a deleter its own way;
// this class keeps the one text for it.
int set_sense(PyObject* self, PyObject* value, void*) {
  return guarded<int>(-1, [&] {
    if (value == nullptr) {
      PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
      return -1;
    }
    Result<ProblemSense> sense = read_problem_sense(value);
    if (!sense.ok()) {
      raise(argument_error("sense", std::move(sense).error()));
      return -1;
    }
    Status set = with_exclusive<PyProblem>(self, [&](PyProblem& p) -> Status {
      p.set_sense(*sense);
      return ok_status();
    });
    if (!set.ok()) {
      raise(set.error());
      return -1;
    }
    return 0;
  });
}

PyObject* repr_latex(PyObject* self, PyObject*) {
  return read(self, [](const PyProblem& p) -> Result<Ref> {
    Ref text = Ref::steal(str_object(p.latex()));
    if (!text) return fetch_error();
    return text;
  });
}

PyObject* get_used_placeholders(PyObject* self, PyObject*) {
  return read(self, [](const PyProblem& p) {
    std::vector<Expression> found;
    for (auto& entry : used_placeholders(p)) found.push_back(std::move(entry.second));
    return to_python_sequence(SequenceType::List, found);
  });
}

// The error of a failed attempt to read `item` as one kind of addition: a
// fatal one is kept, anything else means the item is not of that kind.
template <class T>
std::optional<Error> fatal_of(Result<T>& attempt) {
  if (attempt.ok() || !is_fatal_error(attempt.error())) return std::nullopt;
  return std::move(attempt).error();
}

// `problem += item`, item an expression, a Constraint or a
// CustomPenaltyTerm, tried in that order; the problem itself is returned.
Status add_item(PyProblem& target, PyObject* item) {
  // A constraint fails the reading as an expression, harmlessly: skip the
  // error text that reading would make.
  if (PyTypeObject* type = constraint_class(); type != nullptr && Py_TYPE(item) == type)
    return target.add_constraint(value_of<PyConstraint>(item));
  Result<Expression> expression = extract_expression(item);
  if (expression.ok()) return target.add_expression(std::move(expression).value());
  if (auto fatal = fatal_of(expression)) return std::move(*fatal);

  Result<PyConstraint> constraint = read_object<PyConstraint>(item, constraint_class());
  if (constraint.ok()) return target.add_constraint(std::move(constraint).value());
  if (auto fatal = fatal_of(constraint)) return std::move(*fatal);

  Result<PyCustomPenaltyTerm> term = read_object<PyCustomPenaltyTerm>(item, custom_penalty_term_class());
  if (term.ok()) return target.add_custom_penalty_term(std::move(term).value());
  if (auto fatal = fatal_of(term)) return std::move(*fatal);

  return Error::type("unsupported operand type(s) for +=");
}

PyObject* inplace_add(PyObject* self, PyObject* item) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (!PyObject_TypeCheck(self, problem_class())) Py_RETURN_NOTIMPLEMENTED;
    // A problem borrowed elsewhere (a conversion of this very addition
    // calling back into Python, a reader running) is not added to.
    Result<Borrow<PyProblem, true>> borrow = Borrow<PyProblem, true>::take(self);
    if (!borrow.ok()) Py_RETURN_NOTIMPLEMENTED;
    if (Status s = add_item(borrow->get(), item); !s.ok()) return finish(std::move(s).error());
    return Py_NewRef(self);
  });
}

PyGetSetDef getset[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"sense", get_sense, set_sense, nullptr, nullptr},
    {"objective", get_objective, nullptr, nullptr, nullptr},
    {"constraints", get_constraints, nullptr, nullptr, nullptr},
    {"custom_penalty_terms", get_custom_penalty_terms, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"_repr_latex_", repr_latex, METH_NOARGS, "_repr_latex_($self)\n--\n\n"},
    {"used_placeholders", get_used_placeholders, METH_NOARGS, "used_placeholders($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const char kDoc[] =
    "Problem(name, *, sense)\n--\n\n"
    "A class for creating an optimization problem: an objective to minimize or maximize, named constraints "
    "and named custom penalty terms, assembled with `+=`.\n\n"
    "Attributes:\n"
    "    name (str): The name of the problem.\n"
    "    sense (ProblemSense): MINIMIZE or MAXIMIZE.\n"
    "    objective: The objective expression.\n"
    "    constraints (dict[str, Constraint]): The constraints, keyed by name.\n"
    "    custom_penalty_terms (dict[str, CustomPenaltyTerm]): The custom penalty terms, keyed by name.\n\n"
    "Args:\n"
    "    name (str): The name of the problem.\n"
    "    sense (ProblemSense, optional): The optimization sense. Defaults to ProblemSense.MINIMIZE.\n";

PyTypeObject* build() {
  ClassSpec spec = mutable_class_spec<PyProblem>("tarnwick.Problem", kDoc, construct);
  spec.methods = methods;
  spec.getset = getset;
  spec.shared_method_groups = {problem_schema_methods, problem_generation_methods};
  spec.slots = {{Py_nb_inplace_add, reinterpret_cast<void*>(inplace_add)}};
  return build_class(spec);
}

}  // namespace

PyTypeObject* problem_class() { return class_once<build>(); }

}  // namespace tw::py
