/*
 * Converts a parsed QPLIB record into arrays grouped by variable class. Each variable is put in
 * the binary, integer or real class by its type, in index order, and gets its position within that
 * class. Quadratic terms are then filed into one block per pair of classes and linear terms into
 * one list per class, each keyed by class positions. Bounds, objective coefficients and constraint
 * maps all go through the same ClassSets, and the first index outside it ends the conversion with
 * an OutOfRange error.
 */
#include "vossel_dataset/src/qplib_format/instance_data.hpp"

#include <tuple>
#include <utility>

namespace vossel::qplib {

namespace {

// Continuous variables, and any type the switch does not list, fall through to the real class.
VarClass class_of_type(VarType type) noexcept {
  switch (type) {
    case VarType::Binary: return VarClass::Binary;
    case VarType::Integer: return VarClass::Integer;
    case VarType::Continuous: break;
  }
  return VarClass::Real;
}

// The block of two classes given in class order.
std::size_t block_of(VarClass first, VarClass second) noexcept {
  // A linear scan over kPairClasses; a pair it does not list yields block 0.
  for (std::size_t block = 0; block < kPairClasses.size(); ++block)
    if (kPairClasses[block][0] == first && kPairClasses[block][1] == second) return block;
  return 0;
}

QplibParseError unplaced(std::uint64_t index) {
  return QplibParseError::of(QplibParseError::Kind::OutOfRange,
                             "variable index " + std::to_string(index) + " belongs to no variable class");
}

}  // namespace

// Members are appended in index order, so a variable's position is its rank within its class: for
// types [Binary, Continuous, Binary] the binary members are [0, 2], and variable 2 has position 1.
ClassSets::ClassSets(const std::vector<VarType>& types) : class_of_(types.size()), position_of_(types.size()) {
  for (std::uint64_t k = 0; k < types.size(); ++k) {
    VarClass c = class_of_type(types[k]);
    auto& members = members_[static_cast<std::size_t>(c)];
    class_of_[k] = c;
    position_of_[k] = members.size();
    members.push_back(k);
  }
}

Parsed<QuadraticCoefficients> process_q(const QuadraticMap& map, const ClassSets& classes) {
  QuadraticCoefficients out;
  for (const auto& [key, value] : map) {
    auto [i, j] = key;
    if (!classes.holds(i)) return unplaced(i);
    if (!classes.holds(j)) return unplaced(j);
    VarClass ci = classes.class_of(i), cj = classes.class_of(j);
    Pair positions{classes.position_of(i), classes.position_of(j)};
    // The pair is ordered by class so it matches the class order of kPairClasses, and the
    // positions are swapped too so each one stays with its variable.
    if (cj < ci) {
      std::swap(ci, cj);
      std::swap(positions.first, positions.second);
    }
    std::size_t block = block_of(ci, cj);
    // Diagonal terms (i equal to j) are stored at half their value; off-diagonal terms are stored
    // as given.
    out.coefficients[block].push_back(i == j ? value * 0.5 : value);
    out.columns[block].push_back(positions);
  }
  return out;
}

Parsed<LinearCoefficients> process_b(const LinearMap& map, const ClassSets& classes) {
  LinearCoefficients out;
  for (const auto& [j, value] : map) {
    if (!classes.holds(j)) return unplaced(j);
    auto c = static_cast<std::size_t>(classes.class_of(j));
    out.coefficients[c].push_back(value);
    out.columns[c].push_back(classes.position_of(j));
  }
  return out;
}

// Gives the bounds of the listed variables in member order, and fails if any index lies beyond
// either bound vector.
Parsed<std::pair<std::vector<double>, std::vector<double>>> gather_bounds(const std::vector<std::uint64_t>& members,
                                                                          const std::vector<double>& lower,
                                                                          const std::vector<double>& upper) {
  std::pair<std::vector<double>, std::vector<double>> out;
  out.first.reserve(members.size());
  out.second.reserve(members.size());
  for (std::uint64_t k : members) {
    if (k >= lower.size() || k >= upper.size())
      return QplibParseError::of(QplibParseError::Kind::OutOfRange,
                                 "gather bounds failed: invalid index or missing bound");
    out.first.push_back(lower[k]);
    out.second.push_back(upper[k]);
  }
  return out;
}

Parsed<InstanceData> InstanceData::gen_instance_data(const QplibFile& file) {
  InstanceData data;
  const ClassSets classes(file.var_types);
  data.nb = classes.size(VarClass::Binary);
  data.ni = classes.size(VarClass::Integer);
  data.nr = classes.size(VarClass::Real);
  std::tie(data.li, data.ui) =
      QPLIB_TRY(gather_bounds(classes.members(VarClass::Integer), file.lower_bounds, file.upper_bounds));
  std::tie(data.lr, data.ur) =
      QPLIB_TRY(gather_bounds(classes.members(VarClass::Real), file.lower_bounds, file.upper_bounds));

  data.q0 = QPLIB_TRY(process_q(file.objective_quadratic, classes));
  // Every variable has a coefficient: the listed one or the default.
  std::vector<double> linear(file.var_types.size(), file.objective_linear_default);
  // A listed coefficient replaces the default, and an index that no class holds ends the
  // conversion.
  for (const auto& [k, value] : file.objective_linear) {
    if (!classes.holds(k)) return unplaced(k);
    linear[k] = value;
  }
  // The classes are numbered 0 to 2, matching the indexing of members_ in ClassSets.
  for (std::size_t c = 0; c < 3; ++c) {
    const auto& members = classes.members(static_cast<VarClass>(c));
    data.b0[c].reserve(members.size());
    for (std::uint64_t k : members) data.b0[c].push_back(linear[k]);
  }
  data.c0 = file.objective_constant;

  data.qis.reserve(file.constraint_quadratic.size());
  // Each constraint is converted in file order, and the first failing map ends the whole
  // conversion.
  for (const QuadraticMap& map : file.constraint_quadratic) data.qis.push_back(QPLIB_TRY(process_q(map, classes)));
  data.bis.reserve(file.constraint_linear.size());
  for (const LinearMap& map : file.constraint_linear) data.bis.push_back(QPLIB_TRY(process_b(map, classes)));

  // Constraint bounds are copied unchanged as parallel lists of indices and values.
  data.gte_idx = file.constraint_lower.indices;
  data.constr_c_l = file.constraint_lower.values;
  data.lte_idx = file.constraint_upper.indices;
  data.constr_c_u = file.constraint_upper.values;
  data.name = file.name;
  data.sense = file.sense;
  return data;
}

}  // namespace vossel::qplib
