/*
 * Carries out the legacy sample set's operations on its per-sample lists. Every selection ends in
 * get_by_slice, which runs pick (select.hpp) over each list and SolutionMap::select over the
 * solution; feasible, infeasible and lowest only work out the positions. Appending pads the names
 * that only one side has with fill entries. Those fills are counted by sample_count before
 * anything grows, and concatenate repeats the appending starting from an empty set.
 */
#include "old_sample_set/sample_set.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "old_sample_set/select.hpp"

namespace tw::old_sample_set {

namespace {

// The longest value list, 0 for an empty map: lists of 3 and 5 entries give 5.
template <class Map>
std::size_t longest_list(const Map& map) {
  std::size_t n = 0;
  for (const auto& [name, list] : map) n = std::max(n, list.size());
  return n;
}

// A sample without values, in the shape of the first entry of `entries`
// (no axes when there is none).
COOFormat empty_like(const std::vector<COOFormat>& entries) {
  COOFormat out;
  if (!entries.empty()) out.shape = entries.front().shape;
  // One empty index list per axis: shape {2, 3} gives two empty lists and no values.
  out.non_zero_indices.resize(out.shape.size());
  return out;
}

// Appends each list of `from` to the list of the same name in `to`. A name
// missing in `to` first gets `to_count` fill entries, a name missing in
// `from` gets `from_count` after its own, so all lists keep one entry per
// sample.
template <class Map, class Fill>
void extend_aligned(Map& to, const Map& from, std::size_t to_count, std::size_t from_count, Fill&& fill) {
  for (auto& [name, list] : to) {
    if (from.find(name) == from.end()) list.insert(list.end(), from_count, fill(list));
  }
  for (const auto& [name, list] : from) {
    // A new name is first filled with to_count entries made from `from`'s list, then takes
    // `from`'s entries: to_count 2 and 3 entries in `from` give 5.
    auto [at, added] = to.try_emplace(name);
    if (added) at->second.assign(to_count, fill(list));
    at->second.insert(at->second.end(), list.begin(), list.end());
  }
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::size_t PySampleSet::sample_count() const {
  // The maximum over the occurrence counts and every solution and evaluation list: 4 counts and an
  // empty energy list give 4.
  std::size_t n = record.num_occurrences.size();
  std::visit([&](const auto& map) { n = std::max(n, longest_list(map)); }, record.solution.value);
  const PyEvaluation& e = evaluation;
  n = std::max({n, e.energy.size(), e.objective.size(), e.constraint_values.size(),
                longest_list(e.constraint_violations), longest_list(e.penalty)});
  return n;
}

Result<PySampleSet> PySampleSet::to_dense() const {
  Result<PyRecord> dense = record.try_to_dense();
  if (!dense.ok()) return std::move(dense).error();
  return PySampleSet{std::move(dense).value(), evaluation, measuring_time, metadata};
}

Result<PySampleSet> PySampleSet::get_by_slice(std::span<const std::size_t> positions) const {
  // Only the time and metadata start filled; the first failing pick is returned and the partial
  // set dropped.
  PySampleSet out{{}, {}, measuring_time, metadata};
  auto named = [](const char* name) { return [name] { return std::string(name); }; };
  Result<std::vector<std::uint64_t>> counts = pick(record.num_occurrences, positions, named("num_occurrences"));
  if (!counts.ok()) return std::move(counts).error();
  out.record.num_occurrences = std::move(counts).value();
  Result<SolutionMap> solution = record.solution.select(positions);
  if (!solution.ok()) return std::move(solution).error();
  out.record.solution = std::move(solution).value();

  const PyEvaluation& e = evaluation;
  PyEvaluation& o = out.evaluation;
  Result<FloatList> energy = pick(e.energy, positions, named("energy"));
  if (!energy.ok()) return std::move(energy).error();
  o.energy = std::move(energy).value();
  Result<FloatList> objective = pick(e.objective, positions, named("objective"));
  if (!objective.ok()) return std::move(objective).error();
  o.objective = std::move(objective).value();
  Result<NamedFloats> violations = pick_each(e.constraint_violations, positions, "constraint_violations");
  if (!violations.ok()) return std::move(violations).error();
  o.constraint_violations = std::move(violations).value();
  o.constraint_forall = e.constraint_forall;
  Result<std::vector<NamedFloats>> values = pick(e.constraint_values, positions, named("constraint_values"));
  if (!values.ok()) return std::move(values).error();
  o.constraint_values = std::move(values).value();
  Result<NamedFloats> penalty = pick_each(e.penalty, positions, "penalty");
  if (!penalty.ok()) return std::move(penalty).error();
  o.penalty = std::move(penalty).value();
  return out;
}

Result<PySampleSet> PySampleSet::feasible(double rtol, double atol) const {
  // With no constraint names the set comes back unchanged, and feasible_positions is not asked.
  if (evaluation.constraint_violations.empty()) return *this;
  Result<std::vector<std::size_t>> positions = evaluation.feasible_positions(rtol, atol);
  if (!positions.ok()) return std::move(positions).error();
  return get_by_slice(*positions);
}

Result<PySampleSet> PySampleSet::infeasible(double rtol, double atol) const {
  if (evaluation.constraint_violations.empty()) return get_by_slice({});
  Result<std::vector<std::size_t>> feasible = evaluation.feasible_positions(rtol, atol);
  if (!feasible.ok()) return std::move(feasible).error();
  // The test has passed, so every violation list has the samples' length.
  const std::size_t n = evaluation.constraint_violations.begin()->second.size();
  std::vector<std::size_t> positions;
  // The walk takes the feasible positions ascending and below n, keeping each j that the next one
  // does not match: n 5 and feasible {1, 3} give {0, 2, 4}.
  positions.reserve(n - feasible->size());
  std::size_t next = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (next < feasible->size() && (*feasible)[next] == j) {
      ++next;
    } else {
      positions.push_back(j);
    }
  }
  return get_by_slice(positions);
}

Result<PySampleSet> PySampleSet::lowest(double rtol, double atol) const {
  Result<std::vector<std::size_t>> feasible = evaluation.feasible_positions(rtol, atol);
  if (!feasible.ok()) return std::move(feasible).error();
  const FloatList& objective = evaluation.objective;
  // With nothing feasible or every objective NaN, least stays infinite and only infinite
  // objectives match below.
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t p : *feasible) {
    // Every position is checked here, so the next loop indexes the objective unchecked.
    if (p >= objective.size()) return too_few_entries("objective", objective.size(), p);
    // fmin passes over a NaN, so it never takes the place of a number.
    least = std::fmin(least, objective[p]);
  }
  // Objective {3, NaN, 1, 1}, all feasible, gives least 1 and positions {2, 3}, the tie kept.
  std::vector<std::size_t> positions;
  for (std::size_t p : *feasible)
    if (objective[p] == least) positions.push_back(p);
  return get_by_slice(positions);
}

Status PySampleSet::try_extend(const PySampleSet& other) {
  // Tested before anything changes, so a failure leaves this set as it was; this set's own record
  // must be sparse for the std::get below.
  if (other.record.solution.is_dense())
    return Error::value("Failed to extend the sparse solution with the dense solution.");
  // Taken before any list grows, as the fill counts for names only one side has.
  const std::size_t count = sample_count();
  const std::size_t other_count = other.sample_count();
  extend_aligned(std::get<SolutionMap::Sparse>(record.solution.value),
                 std::get<SolutionMap::Sparse>(other.record.solution.value), count, other_count, empty_like);
  append(record.num_occurrences, other.record.num_occurrences);
  PyEvaluation& e = evaluation;
  const PyEvaluation& o = other.evaluation;
  append(e.energy, o.energy);
  append(e.objective, o.objective);
  append(e.constraint_values, o.constraint_values);
  // A missing violation or penalty name gets 0.0 entries.
  auto no_violation = [](const FloatList&) { return 0.0; };
  extend_aligned(e.constraint_violations, o.constraint_violations, count, other_count, no_violation);
  extend_aligned(e.penalty, o.penalty, count, other_count, no_violation);
  e.constraint_forall = o.constraint_forall;
  return ok_status();
}

Result<PySampleSet> concatenate(std::vector<PySampleSet> sets) {
  if (sets.empty()) return Error::value("empty list is invalid");
  // One set comes back as it is, dense or not, with its times and metadata kept.
  if (sets.size() == 1) return std::move(sets.front());
  // A default set holds an empty sparse map (the first alternative) and no samples, so the first
  // try_extend pads nothing.
  PySampleSet out;
  for (const PySampleSet& set : sets)
    if (Status s = out.try_extend(set); !s.ok()) return std::move(s).error();
  return out;
}

}  // namespace tw::old_sample_set
