#include "old_sample_set/record/solution_py.hpp"

#include "binding/convert.hpp"
#include "binding/numpy.hpp"
#include "binding/numpy_values.hpp"
#include "binding/value_args.hpp"

namespace tw::py {

using old_sample_set::ArrayFormat;
using old_sample_set::COOFormat;
using old_sample_set::SolutionMap;

namespace {

constexpr const char* kSolutionMessage =
    "Failed to extract a solution. The solution must be a dict of str to a list of numpy.ndarray or "
    "Tuple[List[List[int]], List[int|float], Tuple[int,..]].";

// The members of a sparse entry: a 3-tuple of sequences, or another
// sequence of three lists (the shape decoded JSON takes).
Result<COOFormat> read_coo(PyObject* item) {
  Ref members;
  if (PyTuple_Check(item)) {
    if (PyTuple_GET_SIZE(item) != 3) return Error::type("not a sparse entry");
    members = Ref::borrow(item);
  } else {
    if (Status s = check_list_argument(item); !s.ok()) return std::move(s).error();
    members = Ref::steal(PySequence_Tuple(item));
    if (!members) return fetch_error();
    if (PyTuple_GET_SIZE(members.get()) != 3) return Error::type("not a sparse entry");
    for (Py_ssize_t i = 0; i < 3; ++i)
      if (!PyList_Check(PyTuple_GET_ITEM(members.get(), i))) return Error::type("not a sparse entry");
  }
  COOFormat out;
  Result<std::vector<std::vector<std::uint64_t>>> indices =
      read_list<std::vector<std::uint64_t>>(PyTuple_GET_ITEM(members.get(), 0), read_u64_list);
  if (!indices.ok()) return std::move(indices).error();
  out.non_zero_indices = std::move(indices).value();
  Result<std::vector<double>> values = read_f64_list(PyTuple_GET_ITEM(members.get(), 1));
  if (!values.ok()) return std::move(values).error();
  out.non_zero_values = std::move(values).value();
  Result<std::vector<std::uint64_t>> shape = read_u64_list(PyTuple_GET_ITEM(members.get(), 2));
  if (!shape.ok()) return std::move(shape).error();
  out.shape = std::move(shape).value();
  return out;
}

Result<ArrayFormat> read_dense(PyObject* item) {
  Result<std::optional<F64Array>> array = read_f64_array(item);
  if (!array.ok()) return std::move(array).error();
  if (!*array) return Error::type("not a float64 array");
  return ArrayFormat{std::move((*array)->shape), std::move((*array)->data)};
}

// A rectangular nested list of numbers (int other than bool, or float),
// walked with an explicit stack; the axes are the lengths of the first
// items down to the first item that is not a list, at most as many as
// NumPy holds. A bare number is the 0-dimensional array that JSON writes
// as its element. Reading runs no Python code, so the borrowed items stay.
Result<ArrayFormat> read_nested_lists(PyObject* item) {
  const Error refused = Error::type("not a nested list of numbers");
  ArrayFormat out;
  // Appends a number to the data; false for anything else.
  auto number = [&](PyObject* x) -> Result<bool> {
    if (PyFloat_Check(x)) {
      out.data.push_back(PyFloat_AS_DOUBLE(x));
    } else if (PyLong_Check(x) && !PyBool_Check(x)) {
      double value = PyLong_AsDouble(x);
      if (value == -1.0 && PyErr_Occurred()) return fetch_error();
      out.data.push_back(value);
    } else {
      return false;
    }
    return true;
  };
  for (PyObject* at = item; PyList_Check(at);) {
    if (out.shape.size() == NPY_MAXDIMS) return refused;
    const Py_ssize_t n = PyList_GET_SIZE(at);
    out.shape.push_back(static_cast<std::uint64_t>(n));
    if (n == 0) break;
    at = PyList_GET_ITEM(at, 0);
  }
  if (out.shape.empty()) {
    if (!TW_TRY(number(item))) return refused;
    return out;
  }
  out.data.reserve(old_sample_set::element_count(out.shape));
  std::vector<std::pair<PyObject*, Py_ssize_t>> stack{{item, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == PyList_GET_SIZE(list)) {
      stack.pop_back();
      continue;
    }
    PyObject* child = PyList_GET_ITEM(list, next++);
    const std::size_t axis = stack.size();
    if (axis < out.shape.size()) {
      if (!PyList_Check(child) || static_cast<std::uint64_t>(PyList_GET_SIZE(child)) != out.shape[axis]) return refused;
      stack.emplace_back(child, 0);
    } else if (!TW_TRY(number(child))) {
      return refused;
    }
  }
  return out;
}

template <class Entry>
Result<std::map<std::string, std::vector<Entry>>> read_entries(PyObject* object, Result<Entry> (*read_entry)(PyObject*)) {
  return read_str_map<std::vector<Entry>>(object, [&](PyObject* value) { return read_list<Entry>(value, read_entry); });
}

// The readings in order: sparse, dense from arrays, and, when `lists`,
// dense from nested lists; the first that reads the whole dict wins.
Result<SolutionMap> read_solution_as(PyObject* object, bool lists) {
  Result<std::optional<SolutionMap::Sparse>> sparse = attempt(read_entries<COOFormat>(object, read_coo));
  if (!sparse.ok()) return std::move(sparse).error();
  if (*sparse) return SolutionMap{std::move(**sparse)};
  Result<std::optional<SolutionMap::Dense>> dense = attempt(read_entries<ArrayFormat>(object, read_dense));
  if (!dense.ok()) return std::move(dense).error();
  if (*dense) return SolutionMap{std::move(**dense)};
  if (lists) {
    dense = attempt(read_entries<ArrayFormat>(object, read_nested_lists));
    if (!dense.ok()) return std::move(dense).error();
    if (*dense) return SolutionMap{std::move(**dense)};
  }
  return Error::type(kSolutionMessage);
}

}  // namespace

Result<SolutionMap> read_solution(PyObject* object) { return read_solution_as(object, false); }
Result<SolutionMap> read_solution_or_lists(PyObject* object) { return read_solution_as(object, true); }

Result<Ref> sample_list(const std::vector<COOFormat>& entries) {
  return to_python_sequence(SequenceType::List, entries, [](const COOFormat& entry) -> Result<Ref> {
    Result<Ref> indices = to_python_sequence(SequenceType::Tuple, entry.non_zero_indices, u64_list);
    if (!indices.ok()) return indices;
    Result<Ref> values = f64_list(entry.non_zero_values);
    if (!values.ok()) return values;
    Result<Ref> shape = to_python_sequence(SequenceType::Tuple, entry.shape, u64_object);
    if (!shape.ok()) return shape;
    Ref tuple = Ref::steal(PyTuple_Pack(3, indices->get(), values->get(), shape->get()));
    if (!tuple) return fetch_error();
    return tuple;
  });
}

Result<Ref> sample_list(const std::vector<ArrayFormat>& entries) {
  return to_python_sequence(SequenceType::List, entries,
                            [](const ArrayFormat& entry) { return f64_array(entry.shape, entry.data); });
}

Result<Ref> solution_dict(const SolutionMap& solution) {
  return std::visit([](const auto& map) { return to_python_dict(map, [](const auto& e) { return sample_list(e); }); },
                    solution.value);
}

}  // namespace tw::py
