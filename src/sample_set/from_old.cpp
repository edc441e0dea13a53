/*
 * Converts a legacy sample set into the new record, making one sample for each entry of the legacy
 * objective list. Sample i takes entry i of num_occurrences, of every variable's value list, and
 * of every per-constraint and per-penalty list. Too-short occurrence, constraint or penalty lists,
 * and missing constraint names, stop the conversion with an error. A variable whose list is too
 * short is left out of that sample. Every sample and the set receive fresh v4 UUIDs, and the set
 * keeps only the given info.
 */
#include "sample_set/from_old.hpp"

#include <string>
#include <utility>
#include <vector>

#include "old_sample_set/select.hpp"
#include "util/uuid.hpp"

namespace tw {

namespace {

namespace legacy = old_sample_set;

// Entry `i` of a per-sample list, or the error naming the list.
template <class T>
Result<const T*> entry(const std::vector<T>& list, std::size_t i, const std::string& name) {
  if (i >= list.size()) return legacy::too_few_entries(name, list.size(), i);
  return &list[i];
}

// A name's list from a map of them, or the error naming what lacks it.
template <class Map>
Result<const typename Map::mapped_type*> named(const Map& map, const std::string& name, const char* field) {
  auto found = map.find(name);
  // Example: a constraint "c" absent from constraint_forall gives "constraint_forall has no entry
  // for the constraint 'c'".
  if (found == map.end()) return Error::value(std::string(field) + " has no entry for the constraint '" + name + "'");
  return &found->second;
}

VarValueRef dense_values(const std::string& name, const legacy::ArrayFormat& array) {
  // Row-major byte strides of the legacy array.
  std::vector<std::int64_t> strides(array.shape.size());
  // The loop goes from the last axis to the first. Example: shape [2, 3] gives strides[1] = 8 and
  // strides[0] = 24. An empty shape gives no strides.
  std::int64_t stride = sizeof(double);
  for (std::size_t k = array.shape.size(); k-- > 0;) {
    strides[k] = stride;
    stride *= static_cast<std::int64_t>(array.shape[k]);
  }
  // The view reads array.data as doubles laid out row-major under these strides.
  DenseView view{reinterpret_cast<const char*>(array.data.data()), array.shape, std::move(strides)};
  return var_value_from_array(name, view, VarType::Continuous);
}

Result<VarValueRef> sparse_values(const std::string& name, const legacy::COOFormat& entry) {
  TupleMapBuilder values;
  if (entry.shape.empty()) {
    // A scalar: its one value, 0.0 when none is stored.
    values.add({}, entry.non_zero_values.empty() ? 0.0 : entry.non_zero_values.front());
  } else {
    // The key length is the number of index axes stored, and each axis list holds one position per
    // stored value.
    std::vector<std::uint64_t> key(entry.non_zero_indices.size());
    // Example: indices [[0, 2], [1, 1]] with values [5, 6] give (0, 1): 5 and (2, 1): 6. Positions
    // beyond the count of values are ignored.
    for (std::size_t j = 0; j < entry.non_zero_values.size(); ++j) {
      for (std::size_t axis = 0; axis < key.size(); ++axis) {
        const std::vector<std::uint64_t>& positions = entry.non_zero_indices[axis];
        if (j >= positions.size()) {
          return Error::value("the sparse value " + std::to_string(j) + " of the variable '" + name +
                              "' has no position on axis " + std::to_string(axis));
        }
        key[axis] = positions[j];
      }
      values.add(key, entry.non_zero_values[j]);
    }
  }
  // The shape comes from the legacy entry itself, not from the positions found.
  return VarValueRef::make(name, std::move(values).finish(), entry.shape, VarType::Continuous);
}

// The values of every variable whose list reaches sample `i`.
Result<VarValueMap> var_values(const legacy::SolutionMap& solution, std::size_t i) {
  std::vector<VarValueMap::Entry> entries;
  // The legacy solution holds either dense or sparse arrays for all variables, chosen by the
  // variant.
  if (const auto* dense = std::get_if<legacy::SolutionMap::Dense>(&solution.value)) {
    for (const auto& [name, arrays] : *dense)
      if (i < arrays.size()) entries.emplace_back(name, dense_values(name, arrays[i]));
  } else {
    for (const auto& [name, samples] : std::get<legacy::SolutionMap::Sparse>(solution.value)) {
      if (i >= samples.size()) continue;
      Result<VarValueRef> value = sparse_values(name, samples[i]);
      if (!value.ok()) return std::move(value).error();
      entries.emplace_back(name, std::move(value).value());
    }
  }
  return VarValueMap::from_entries(std::move(entries));
}

Result<EvaluationRef> evaluation(const legacy::PyEvaluation& e, std::size_t i) {
  std::vector<ViolationMap::Entry> constraints;
  for (const auto& [name, totals] : e.constraint_violations) {
    Result<const double*> total = entry(totals, i, "constraint_violations['" + name + "']");
    if (!total.ok()) return std::move(total).error();
    Result<const std::vector<legacy::ForallRow>*> rows = named(e.constraint_forall, name, "constraint_forall");
    if (!rows.ok()) return std::move(rows).error();
    // constraint_values is indexed first by sample and then by constraint name.
    Result<const legacy::NamedFloats*> sample = entry(e.constraint_values, i, "constraint_values");
    if (!sample.ok()) return std::move(sample).error();
    Result<const legacy::FloatList*> values =
        named(**sample, name, ("constraint_values[" + std::to_string(i) + "]").c_str());
    if (!values.ok()) return std::move(values).error();
    // Row k holds value k; a row repeated later replaces the earlier one.
    TupleMapBuilder expr_values;
    // Rows and values are paired only up to the shorter of the two lists.
    for (std::size_t k = 0; k < (*rows)->size() && k < (*values)->size(); ++k)
      expr_values.add((**rows)[k], (**values)[k]);
    constraints.emplace_back(name, ViolationRef::make(name, **total, std::move(expr_values).finish()));
  }
  std::vector<ViolationMap::Entry> penalties;
  for (const auto& [name, totals] : e.penalty) {
    Result<const double*> total = entry(totals, i, "penalty['" + name + "']");
    if (!total.ok()) return std::move(total).error();
    // Penalties carry only a total, with no rows.
    penalties.emplace_back(name, ViolationRef::make(name, **total, TupleMap()));
  }
  // objective[i] needs no check, because the caller's loop keeps i below objective.size().
  return EvaluationRef::make(e.objective[i], ViolationMap::from_entries(std::move(constraints)),
                             ViolationMap::from_entries(std::move(penalties)));
}

}  // namespace

Result<SampleSetRef> from_old_sample_set(const legacy::PySampleSet& old, InfoMap set_info) {
  std::vector<SampleRef> data;
  // One sample per objective entry, so the objective list fixes the sample count.
  data.reserve(old.evaluation.objective.size());
  for (std::size_t i = 0; i < old.evaluation.objective.size(); ++i) {
    Result<const std::uint64_t*> count = entry(old.record.num_occurrences, i, "num_occurrences");
    if (!count.ok()) return std::move(count).error();
    Result<VarValueMap> values = var_values(old.record.solution, i);
    if (!values.ok()) return std::move(values).error();
    Result<EvaluationRef> eval = evaluation(old.evaluation, i);
    if (!eval.ok()) return std::move(eval).error();
    // Each sample gets a new random UUID and empty sample info.
    data.push_back(SampleRef::make(uuid_v4(), **count, InfoMap(), std::move(values).value(), std::move(eval).value()));
  }
  // The set's own UUID is fresh too; only set_info carries over, while measuring time and run
  // times start empty.
  return SampleSetRef::make(std::move(data), uuid_v4(), std::move(set_info), InfoMap(), PyMeasuringTime{},
                            RunTimeMap());
}

}  // namespace tw
