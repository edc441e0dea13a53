#pragma once
// Members shared by the Python classes of the data operands that can be
// indexed and measured: Placeholder, Element and Subscript.
#include <optional>
#include <span>

#include "binding/errors.hpp"
#include "binding/object.hpp"
#include "model/expression/expression.hpp"
#include "model/expression/operand/subscript.hpp"

namespace tw::py {

// `obj[key]`: the receiver is checked first (a scalar is a TypeError), then
// the key is read (its errors unchanged), then the subscript is built (a
// failure is an IndexError). The two re-raised errors carry the original
// class name before their message: "ModelingError: ...".
PyObject* operand_getitem(PyObject* self, PyObject* key);

// `len_at(axis, *, latex=None, description=None)`.
PyObject* operand_len_at(PyObject* self, PyObject* args, PyObject* kwargs);

// The class spec of such an operand: expression class, `len_at`, `[]`.
ClassSpec operand_class_spec(const char* qualified_name, const char* doc, newfunc constructor, PyGetSetDef* getset);

// A tuple of the array lengths of the operand along each of its axes.
Result<Ref> array_length_tuple(const Expression& operand, std::uint64_t ndim);

// A copy of the operand of a Placeholder, Element or Subscript object;
// empty for any other object.
Result<std::optional<Expression>> read_array_operand(PyObject* object);

// The key of an index operator as a checked list of index expressions: one
// expression (held in place, without a list), or a sequence of them.
struct SubscriptKey {
  std::optional<Expression> one;
  SubscriptList list;
  std::span<Expression> items() noexcept;
};
Result<SubscriptKey> extract_subscript_key(PyObject* key);

}  // namespace tw::py
