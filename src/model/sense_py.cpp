// Python classes ProblemSense and ConstraintSense.
#include "model/sense_py.hpp"

#include "binding/classes.hpp"
#include "binding/enum_class.hpp"

namespace tw::py {

namespace {

// In value order.
constexpr EnumMember kProblemMembers[] = {{"MINIMIZE", "ProblemSense.MINIMIZE"},
                                          {"MAXIMIZE", "ProblemSense.MAXIMIZE"}};
// The spec ties the Python name "tarnwick.ProblemSense" and its docstring to the members array;
// each member's position matches the enum value, so MINIMIZE sits at 0 and MAXIMIZE at 1.
constexpr EnumSpec kProblemSpec{"tarnwick.ProblemSense", "An optimization sense", kProblemMembers,
                                std::size(kProblemMembers)};
using ProblemSenseClass = EnumClass<ProblemSense, kProblemSpec>;

// EQUAL, LESS_THAN_EQUAL and GREATER_THAN_EQUAL line up with ConstraintSense values 0, 1 and 2, so
// reordering them would pair names with the wrong values.
constexpr EnumMember kConstraintMembers[] = {{"EQUAL", "ConstraintSense.EQUAL"},
                                             {"LESS_THAN_EQUAL", "ConstraintSense.LESS_THAN_EQUAL"},
                                             {"GREATER_THAN_EQUAL", "ConstraintSense.GREATER_THAN_EQUAL"}};
constexpr EnumSpec kConstraintSpec{"tarnwick.ConstraintSense", "Equality of a constraint", kConstraintMembers,
                                   std::size(kConstraintMembers)};
using ConstraintSenseClass = EnumClass<ConstraintSense, kConstraintSpec>;

}  // namespace

// Both type objects come from EnumClass instantiated with each spec.
PyTypeObject* problem_sense_class() { return ProblemSenseClass::type(); }
PyTypeObject* constraint_sense_class() { return ConstraintSenseClass::type(); }

Result<Ref> to_python(ProblemSense sense) { return ProblemSenseClass::object(sense); }
Result<Ref> to_python(ConstraintSense sense) { return ConstraintSenseClass::object(sense); }
// Only ProblemSense has a reader here; ConstraintSense values are only turned into Python objects.
Result<ProblemSense> read_problem_sense(PyObject* object) { return ProblemSenseClass::read(object); }

}  // namespace tw::py
