/*
 * Operations on sample sets that build new sets around shared, unchanged samples: making a set
 * from samples, value equality, text, concatenation, filtering to feasible samples, picking those
 * with the lowest objective, and splitting by run_id. No function alters an existing set. Every
 * new set gets a fresh UUID as its id, except feasibles, which keeps the source's id and metadata.
 */
#include "sample_set/sample_set.hpp"

#include <map>
#include <unordered_map>

#include "util/uuid.hpp"

namespace tw {

SampleSetRef sample_set_of(std::vector<SampleRef> data) {
  return SampleSetRef::make(std::move(data), uuid_v4(), InfoMap{}, InfoMap{}, PyMeasuringTime{}, RunTimeMap{});
}

// Samples are compared pairwise in order, so the same samples in another order compare unequal.
// Because set_id is compared too, two sets of equal samples with different ids differ.
bool operator==(const PySampleSet& a, const PySampleSet& b) {
  if (a.data.size() != b.data.size()) return false;
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    if (!(*a.data[i] == *b.data[i])) return false;
  }
  auto same_info = [](const InfoValue& x, const InfoValue& y) { return x == y; };
  auto same_time = [](const PyMeasuringTime& x, const PyMeasuringTime& y) { return x == y; };
  return a.set_id == b.set_id && a.set_info.equal(b.set_info, same_info) && a.run_info.equal(b.run_info, same_info) &&
         a.measuring_time == b.measuring_time && a.run_times.equal(b.run_times, same_time);
}

void append_text(std::string& out, const PySampleSet& set, bool full) {
  auto info = [](std::string& o, const InfoValue& v) { v.append_text(o); };
  out += "SampleSet(data=[";
  for (std::size_t i = 0; i < set.data.size(); ++i) {
    if (i > 0) out += ", ";
    append_text(out, *set.data[i], full);
  }
  out += "], set_id=\"";
  out += set.set_id;
  out += "\", set_info={";
  set.set_info.append_text(out, info);
  out += "}, run_info={";
  set.run_info.append_text(out, info);
  out += "}, measuring_time=";
  append_text(out, set.measuring_time);
  out += ", run_times={";
  set.run_times.append_text(out, [](std::string& o, const PyMeasuringTime& t) { append_text(o, t); });
  out += "})";
}

// Samples are appended in family order. run_info entries are gathered as they come. run_times for
// a repeated run_id are combined with merge, and the std::map hands them over sorted by run_id.
// set_info and measuring_time start empty, and an empty family gives an empty set.
SampleSetRef concat(const std::vector<SampleSetRef>& family) {
  std::vector<SampleRef> data;
  std::vector<InfoMap::Entry> run_info;
  std::map<std::string, PyMeasuringTime> run_times;
  for (const SampleSetRef& member : family) {
    data.insert(data.end(), member->data.begin(), member->data.end());
    for (const auto& entry : member->run_info) run_info.push_back(entry);
    for (const auto& [run_id, time] : member->run_times) {
      auto [at, fresh] = run_times.emplace(run_id, time);
      if (!fresh) at->second = merge(at->second, time);
    }
  }
  std::vector<RunTimeMap::Entry> times(run_times.begin(), run_times.end());
  return SampleSetRef::make(std::move(data), uuid_v4(), InfoMap{}, InfoMap::from_entries(std::move(run_info)),
                            PyMeasuringTime{}, RunTimeMap::from_entries(std::move(times)));
}

// Keeps the source's id, set_info, run_info, measuring_time and run_times unchanged; only the
// samples are filtered.
SampleSetRef feasibles(const PySampleSet& set, double epsilon) {
  std::vector<SampleRef> kept;
  for (const SampleRef& s : set.data) {
    if (is_feasible(*s->eval, epsilon)) kept.push_back(s);
  }
  return SampleSetRef::make(std::move(kept), set.set_id, set.set_info, set.run_info, set.measuring_time,
                            set.run_times);
}

std::vector<SampleRef> lowest(const PySampleSet& set, double epsilon) {
  std::vector<const SampleRef*> candidates;
  for (const SampleRef& s : set.data) {
    if (is_feasible(*s->eval, epsilon)) candidates.push_back(&s);
  }
  std::vector<SampleRef> out;
  if (candidates.empty()) return out;
  // The minimum skips NaN: a NaN starting m is replaced by the next objective, and NaN objectives
  // never win `o < m`. If every objective is NaN, m stays NaN and the tie test below keeps
  // nothing.
  double m = (*candidates.front())->eval->objective;
  for (const SampleRef* s : candidates) {
    double o = (*s)->eval->objective;
    if (m != m || o < m) m = o;
  }
  for (const SampleRef* s : candidates) {
    // Keeps every feasible sample within epsilon of the minimum, in set order. With objectives
    // 1.0, 1.0+5e-9 and 2.0 and epsilon 1e-8, the first two are returned.
    if (m >= (*s)->eval->objective - epsilon) out.push_back(*s);
  }
  return out;
}

// Groups follow the order in which each run_id first appears. Each group's set gets only its own
// run's run_info and run_times entries, a copy of set_info, an empty measuring_time and a fresh
// id.
std::vector<std::pair<std::string, SampleSetRef>> separate(const PySampleSet& set) {
  std::vector<std::pair<std::string, std::vector<SampleRef>>> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  for (const SampleRef& s : set.data) {
    auto [at, fresh] = group_of.emplace(s->run_id, groups.size());
    if (fresh) groups.emplace_back(s->run_id, std::vector<SampleRef>{});
    groups[at->second].second.push_back(s);
  }
  std::vector<std::pair<std::string, SampleSetRef>> out;
  out.reserve(groups.size());
  for (auto& [run_id, samples] : groups) {
    std::vector<InfoMap::Entry> info;
    if (const InfoValue* v = set.run_info.find(run_id)) info.emplace_back(run_id, *v);
    std::vector<RunTimeMap::Entry> times;
    if (const PyMeasuringTime* t = set.run_times.find(run_id)) times.emplace_back(run_id, *t);
    out.emplace_back(run_id, SampleSetRef::make(std::move(samples), uuid_v4(), set.set_info,
                                                InfoMap::from_entries(std::move(info)), PyMeasuringTime{},
                                                RunTimeMap::from_entries(std::move(times))));
  }
  return out;
}

}  // namespace tw
