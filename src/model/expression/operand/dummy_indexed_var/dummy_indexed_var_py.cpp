// Python class DummyIndexedVar: a decision variable indexed with slices,
// good only for its sum() and prod(). It is no expression, so it keeps
// Python's default representation, truth value and hash.
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "binding/object.hpp"
#include "model/expression/operand/dummy_indexed_var/dummy_indexed_var.hpp"

namespace tw::py {

namespace {

template <ReductionOpKind Kind>
PyObject* reduce_method(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    Result<Expression> node = value_of<DummyIndexedVar>(self).reduce(Kind);
    if (!node.ok()) return finish(std::move(node).error());
    return finish(to_python(std::move(node).value()));
  });
}

PyMethodDef methods[] = {
    {"sum", reduce_method<ReductionOpKind::Sum>, METH_NOARGS, "sum($self)\n--\n\n"},
    {"prod", reduce_method<ReductionOpKind::Prod>, METH_NOARGS, "prod($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* build() {
  ClassSpec spec = class_spec<DummyIndexedVar>("tarnwick.DummyIndexedVar", nullptr, nullptr);
  spec.methods = methods;
  return build_class(spec);
}

}  // namespace

PyTypeObject* dummy_indexed_var_class() { return class_once<build>(); }

}  // namespace tw::py
