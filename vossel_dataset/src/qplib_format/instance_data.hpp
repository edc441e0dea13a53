#pragma once
// A QPLIB file regrouped by variable class. The file numbers its variables
// 0 to n - 1 across binary, integer and continuous ones; the generic QPLIB
// problem has one vector per class instead, so each variable is renumbered
// within its class (its position) and every term is filed under the classes
// of its variables: linear terms by class, quadratic terms in six blocks by
// the pair of classes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vossel_dataset/src/qplib_format/parser.hpp"

namespace vossel::qplib {

// Classes in their order: binary, integer, real.
enum class VarClass : std::uint8_t { Binary = 0, Integer = 1, Real = 2 };
inline constexpr std::array<const char*, 3> kClassCodes = {"b", "i", "r"};

// Quadratic blocks in their processing order; a block's first class comes
// no later than its second.
inline constexpr std::array<const char*, 6> kPairCodes = {"bb", "ii", "rr", "bi", "br", "ir"};
inline constexpr std::array<std::array<VarClass, 2>, 6> kPairClasses = {{
    {VarClass::Binary, VarClass::Binary},
    {VarClass::Integer, VarClass::Integer},
    {VarClass::Real, VarClass::Real},
    {VarClass::Binary, VarClass::Integer},
    {VarClass::Binary, VarClass::Real},
    {VarClass::Integer, VarClass::Real},
}};

// The quadratic terms of one function, by block (kPairCodes order): the
// coefficients, and for each the positions of its two variables, the one of
// the block's first class first.
struct QuadraticCoefficients {
  std::array<std::vector<double>, 6> coefficients;
  std::array<std::vector<Pair>, 6> columns;
};

// The linear terms of one constraint, by class: coefficients and the
// positions of their variables.
struct LinearCoefficients {
  std::array<std::vector<double>, 3> coefficients;
  std::array<std::vector<std::uint64_t>, 3> columns;
};

// Where each variable of the file went: its class and its position there.
class ClassSets {
 public:
  explicit ClassSets(const std::vector<VarType>& types);

  std::uint64_t size(VarClass c) const noexcept { return members_[static_cast<std::size_t>(c)].size(); }
  // The file indices of a class, increasing.
  const std::vector<std::uint64_t>& members(VarClass c) const noexcept {
    return members_[static_cast<std::size_t>(c)];
  }
  bool holds(std::uint64_t index) const noexcept { return index < class_of_.size(); }
  VarClass class_of(std::uint64_t index) const noexcept { return class_of_[index]; }
  std::uint64_t position_of(std::uint64_t index) const noexcept { return position_of_[index]; }

 private:
  std::array<std::vector<std::uint64_t>, 3> members_;
  std::vector<VarClass> class_of_;
  std::vector<std::uint64_t> position_of_;
};

struct InstanceData {
  std::string name;
  ObjSense sense = ObjSense::Min;
  std::uint64_t nb = 0;
  std::uint64_t ni = 0;
  std::uint64_t nr = 0;
  std::vector<double> li, ui;  // integer bounds by position
  std::vector<double> lr, ur;  // real bounds by position
  QuadraticCoefficients q0;
  // The linear objective coefficient of every variable, by class and
  // position: b0[0] is b0_b, b0[1] b0_i, b0[2] b0_r.
  std::array<std::vector<double>, 3> b0;
  double c0 = 0.0;
  std::vector<QuadraticCoefficients> qis;  // one per constraint when they are quadratic
  std::vector<LinearCoefficients> bis;     // one per constraint with constraint sections
  std::vector<std::uint64_t> gte_idx;
  std::vector<double> constr_c_l;
  std::vector<std::uint64_t> lte_idx;
  std::vector<double> constr_c_u;

  // The file's maps hold only variable indices below n (the reader makes
  // sure); any other index is an internal fault reported as an error.
  static Parsed<InstanceData> gen_instance_data(const QplibFile& file);

};

// The file writes one triangle of Q in x'Qx / 2: a diagonal entry weighs
// half, an off-diagonal one stands for itself and its mirror entry.
Parsed<QuadraticCoefficients> process_q(const QuadraticMap& map, const ClassSets& classes);
Parsed<LinearCoefficients> process_b(const LinearMap& map, const ClassSets& classes);
// The bounds of a class's variables, by position.
Parsed<std::pair<std::vector<double>, std::vector<double>>> gather_bounds(const std::vector<std::uint64_t>& members,
                                                                          const std::vector<double>& lower,
                                                                          const std::vector<double>& upper);

}  // namespace vossel::qplib
