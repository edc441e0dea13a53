// Python class DataType: FLOAT and INTEGER, compared only with each other.
#include "binding/classes.hpp"
#include "binding/enum_class.hpp"
#include "model/expression/operand/data_type.hpp"

namespace tw::py {

namespace {

// In PyDataType order.
constexpr EnumMember kMembers[] = {{"FLOAT", "DataType.FLOAT"}, {"INTEGER", "DataType.INTEGER"}};
constexpr EnumSpec kSpec{"tarnwick.DataType", nullptr, kMembers, std::size(kMembers)};

}  // namespace

PyTypeObject* data_type_class() { return EnumClass<PyDataType, kSpec>::type(); }

}  // namespace tw::py
