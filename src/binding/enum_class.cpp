#include "binding/enum_class.hpp"

namespace tw::py {

namespace enum_detail {

PyTypeObject* build(const EnumSpec& spec, ClassSpec class_spec,
                    Result<Ref> (*make_member)(PyTypeObject*, std::size_t)) {
  PyTypeObject* type = build_class(class_spec);
  if (type == nullptr) return nullptr;
  // The class is immutable once built; its members go straight into its
  // dictionary, in value order.
  for (std::size_t value = 0; value < spec.count; ++value) {
    Result<Ref> member = make_member(type, value);
    if (!member.ok() || PyDict_SetItemString(type->tp_dict, spec.members[value].attribute, member->get()) < 0) {
      if (!member.ok()) raise(member.error());
      Py_DECREF(type);
      return nullptr;
    }
  }
  PyType_Modified(type);
  return type;
}

}  // namespace enum_detail

}  // namespace tw::py
