#pragma once
// One decision variable's values held sparsely (PyVarValue), and a sample:
// one solution of a solver run with its variables' values and evaluation.
//
// Records never change once built, so samples share their variable values
// and evaluation (and sample sets share samples) rather than copying them;
// every Python read still makes new objects.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "sample_set/evaluation.hpp"
#include "sample_set/info_value.hpp"
#include "sample_set/name_map.hpp"
#include "sample_set/tuple_map.hpp"
#include "util/rc.hpp"

namespace tw {

// Descriptive only: nothing checks or rounds values by it.
enum class VarType : std::uint8_t { Continuous = 0, Integer = 1, Binary = 2 };
inline constexpr const char* kVarTypeNames[] = {"CONTINUOUS", "INTEGER", "BINARY"};

struct PyVarValue final : RcObject {
  PyVarValue(std::string name, TupleMap values, std::vector<std::uint64_t> shape, VarType var_type)
      : name(std::move(name)), values(std::move(values)), shape(std::move(shape)), var_type(var_type) {}
  std::string name;
  // Not tied to `shape`: keys of another width or beyond it are kept and only
  // refused by to_dense.
  TupleMap values;
  std::vector<std::uint64_t> shape;
  VarType var_type;
};
using VarValueRef = Rc<const PyVarValue>;

bool operator==(const PyVarValue& a, const PyVarValue& b);

// A strided float64 array that someone else owns: its axis lengths and byte
// strides; elements are read unaligned.
struct DenseView {
  const char* data;
  std::vector<std::uint64_t> shape;
  std::vector<std::int64_t> strides;
};

// The elements that differ from 0.0 (NaN and infinities kept, both zeros
// dropped), keyed by their index tuples, in one row-major pass.
VarValueRef var_value_from_array(std::string name, const DenseView& array, VarType var_type);

// Number of elements of a dense array of `shape`; empty when the count
// overflows.
std::optional<std::uint64_t> element_count(std::span<const std::uint64_t> shape);

// Writes the stored elements into `out`, a zeroed row-major array of the
// value's shape. A key of the wrong width or beyond an axis is the
// IndexError naming it; elements before it may have been written.
Status scatter_dense(const PyVarValue& value, double* out);

// `SparseVarValues(name="x", values={(0,): 1}, shape=(3,), var_type=VarType.BINARY)`
void append_text(std::string& out, const PyVarValue& value);

using InfoMap = NameMap<InfoValue>;
using VarValueMap = NameMap<VarValueRef>;

struct PySample final : RcObject {
  PySample(std::string run_id, std::uint64_t num_occurrences, InfoMap run_info, VarValueMap var_values,
           EvaluationRef eval)
      : run_id(std::move(run_id)),
        num_occurrences(num_occurrences),
        run_info(std::move(run_info)),
        var_values(std::move(var_values)),
        eval(std::move(eval)) {}
  std::string run_id;
  std::uint64_t num_occurrences;
  InfoMap run_info;
  VarValueMap var_values;
  EvaluationRef eval;
};
using SampleRef = Rc<const PySample>;

bool operator==(const PySample& a, const PySample& b);

// `Sample(run_id="r", num_occurrences=1, run_info={}, var_values={}, eval=...)`;
// `full` writes the evaluation's violations with their rows.
void append_text(std::string& out, const PySample& sample, bool full);

}  // namespace tw
