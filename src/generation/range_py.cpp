// Size and value ranges from and to Python, and the interval constructors
// of the `range`, `range.value` and `range.size` modules.
#include "generation/range_py.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/object.hpp"
#include "util/float_cast.hpp"

namespace tw::py {

// Repr of the object's type rather than of the object, e.g. "<class 'str'>" for a string; no_form
// puts it into its TypeError.
Result<std::string> type_repr(PyObject* object) {
  Ref text = Ref::steal(PyObject_Repr(reinterpret_cast<PyObject*>(Py_TYPE(object))));
  if (!text) return fetch_error();
  return read_str(text.get());
}

namespace {

// -1.0 is also a real value, so only a pending Python error marks the conversion as failed.
Result<double> read_f64(PyObject* object) {
  double v = PyFloat_AsDouble(object);
  if (v == -1.0 && PyErr_Occurred()) return fetch_error();
  return v;
}

// The number types of the two ranges: how a plain number, a size and a
// bound dict's value are read.
struct SizeNumbers {
  using T = std::uint64_t;
  using Range = PySizeRange;
  // Names the number type in the "expected" part of read_bound's bad-value message.
  static constexpr const char* kExpected = "u64";
  static T of_size(std::uint64_t n) { return n; }
  // Sizes only: a float is never a size.
  static Result<std::optional<T>> number(PyObject* object) { return attempt(read_u64(object)); }
  // An int in [0, 2**63).
  static std::optional<T> bound_value(PyObject* object) {
    // Python's bool is an int subtype, so True and False are refused here rather than read as 1
    // and 0.
    if (!PyLong_Check(object) || PyBool_Check(object)) return std::nullopt;
    long long v = PyLong_AsLongLong(object);
    // Overflow also returns -1 with an error set; clearing it turns, say, 2**63 into a refused
    // value instead of a raised exception, which is why bound sizes stop below 2**63.
    if (v == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    if (v < 0) return std::nullopt;
    return static_cast<T>(v);
  }
};

struct ValueNumbers {
  using T = double;
  using Range = PyValueRange;
  static constexpr const char* kExpected = "f64";
  static T of_size(std::uint64_t n) { return static_cast<double>(n); }
  // Anything Python's float conversion takes.
  static Result<std::optional<T>> number(PyObject* object) { return attempt(read_f64(object)); }
  // A float, or an int converted to the nearest float.
  static std::optional<T> bound_value(PyObject* object) {
    // A float is taken as it is, so NaN and infinities pass here and are left to check() or the
    // draw.
    if (PyFloat_Check(object)) return PyFloat_AS_DOUBLE(object);
    if (!PyLong_Check(object) || PyBool_Check(object)) return std::nullopt;
    // Ints beyond the double range raise OverflowError in PyLong_AsDouble; once cleared, they
    // become a refused value.
    double v = PyLong_AsDouble(object);
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return v;
  }
};

// One bound: {"Included": x}, {"Excluded": x} or {"Unbounded": anything},
// and where `allow_word`, the bare string "Unbounded". A failure carries
// the reader's message.
template <class N>
Result<PyBound<typename N::T>> read_bound(PyObject* object, bool allow_word) {
  using Bound = PyBound<typename N::T>;
  auto unknown = [](const std::string& name) {
    return Error::plain("unknown variant `" + name + "`, expected one of `Unbounded`, `Included`, `Excluded`");
  };
  // The bare word is allowed only for the mapping form; inside the two-tuple form each bound must
  // be a dict.
  if (allow_word && PyUnicode_Check(object)) {
    std::string word = TW_TRY(read_str(object));
    if (word == "Unbounded") return Bound::unbounded();
    return unknown(word);
  }
  if (!PyDict_Check(object)) {
    std::string type = TW_TRY(type_dunder_name(object));
    return Error::plain("invalid type: " + type + ", expected enum PyBound");
  }
  // Exactly one entry names the variant, so {"Included": 1, "Excluded": 2} is refused by its
  // length.
  if (PyDict_GET_SIZE(object) != 1)
    return Error::plain("invalid length " + std::to_string(PyDict_GET_SIZE(object)) +
                        ", expected a map of one entry naming the variant of enum PyBound");
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  // With one entry, the first PyDict_Next call yields it; key and value are borrowed references.
  PyDict_Next(object, &pos, &key, &value);
  if (!PyUnicode_Check(key)) return Error::plain("invalid type: the variant of enum PyBound must be a string");
  std::string name = TW_TRY(read_str(key));
  // The value paired with Unbounded is never read.
  if (name == "Unbounded") return Bound::unbounded();
  if (name != "Included" && name != "Excluded") return unknown(name);
  std::optional<typename N::T> x = N::bound_value(value);
  if (!x) {
    std::string type = TW_TRY(type_dunder_name(value));
    return Error::plain("invalid value of type " + type + " for `" + name + "`, expected " + N::kExpected);
  }
  return name == "Included" ? Bound::included(*x) : Bound::excluded(*x);
}

// `decode_py_range`: the attributes start, stop and step as sizes; empty
// when one is missing or is not a size.
Result<std::optional<std::array<std::uint64_t, 3>>> decode_py_range(PyObject* object) {
  // Attributes are read by name, so any object exposing start, stop and step is taken, not only a
  // Python range.
  static const char* const names[] = {"start", "stop", "step"};
  using Out = std::optional<std::array<std::uint64_t, 3>>;
  std::array<std::uint64_t, 3> out;
  for (std::size_t i = 0; i < 3; ++i) {
    Ref attribute = Ref::steal(PyObject_GetAttrString(object, names[i]));
    if (!attribute) {
      // A missing attribute makes the object not range-like, unless discard_attempt_error hands
      // back an error, which is returned instead.
      if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
      return Out();
    }
    // An attribute that attempt finds is no size makes the object not range-like too, leaving it
    // to the later forms.
    std::optional<std::uint64_t> size = TW_TRY(attempt(read_u64(attribute.get())));
    if (!size) return Out();
    out[i] = *size;
  }
  return Out(out);
}

// The forms after the plain numbers: a range-like object, the two tuples
// and the mapping. Empty when none applies; the mapping's reading error is
// returned as a plain error for the caller to class.
template <class N>
Result<std::optional<typename N::Range>> read_structured(PyObject* object) {
  using T = typename N::T;
  using Bound = PyBound<T>;
  using Range = typename N::Range;
  using Out = std::optional<Range>;

  // range(2, 7) becomes Included(2), Excluded(7), and range(5) becomes Included(0), Excluded(5);
  // any step but 1, such as range(0, 10, 2), is an error rather than a fall-through.
  std::optional<std::array<std::uint64_t, 3>> r = TW_TRY(decode_py_range(object));
  if (r) {
    if ((*r)[2] != 1) return Error::value("Range must have step 1 and starts from a non-negative number.");
    return Out(Range{Bound::included(N::of_size((*r)[0])), Bound::excluded(N::of_size((*r)[1]))});
  }

  if (PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2) {
    PyObject* items[] = {PyTuple_GET_ITEM(object, 0), PyTuple_GET_ITEM(object, 1)};
    // (a, b) of numbers or None: [a, b), None unbounded.
    std::optional<T> ends[2];
    // The loop stops at the first item that is neither None nor a number; (3, None) gives
    // Included(3), Unbounded and (None, None) gives two unbounded ends.
    bool numbers = true;
    for (int i = 0; i < 2 && numbers; ++i) {
      if (items[i] == Py_None) continue;
      ends[i] = TW_TRY(N::number(items[i]));
      numbers = ends[i].has_value();
    }
    if (numbers)
      return Out(Range{ends[0] ? Bound::included(*ends[0]) : Bound::unbounded(),
                   ends[1] ? Bound::excluded(*ends[1]) : Bound::unbounded()});
    // Two bound dicts.
    Result<Bound> start = read_bound<N>(items[0], false);
    // A start or end that is not a bound leaves the tuple unmatched; as a tuple is no dict, the
    // result is then empty and the caller reports no form.
    std::optional<Bound> s = TW_TRY(attempt(std::move(start)));
    if (s) {
      std::optional<Bound> e = TW_TRY(attempt(read_bound<N>(items[1], false)));
      if (e) return Out(Range{*s, *e});
    }
  }

  // Keys other than start and end are ignored.
  if (PyDict_Check(object)) {
    Bound bounds[2];
    static const char* const fields[] = {"start", "end"};
    for (int i = 0; i < 2; ++i) {
      Ref key = Ref::steal(PyUnicode_FromString(fields[i]));
      if (!key) return fetch_error();
      // A borrowed reference; null without a pending error means the key is absent.
      Ref bound = Ref::borrow(PyDict_GetItemWithError(object, key.get()));
      if (!bound) {
        if (PyErr_Occurred()) return fetch_error();
        return Error::plain(std::string("missing field `") + fields[i] + "`");
      }
      bounds[i] = TW_TRY(read_bound<N>(bound.get(), true));
    }
    return Out(Range{bounds[0], bounds[1]});
  }
  return Out();
}

// Runs check() after reading, so a reversed interval such as {start: Included(5), end:
// Excluded(3)} is read and then refused with check()'s error.
template <class Range>
Result<Range> checked(Range range) {
  if (Status s = range.check(); !s.ok()) return std::move(s).error();
  return range;
}

// TypeError naming the target and the repr of the type; a failing repr returns that error instead.
Error no_form(const char* what, PyObject* object) {
  Result<std::string> type = type_repr(object);
  if (!type.ok()) return std::move(type).error();
  return Error::type(std::string("failed to convert into ") + what + "; value of type " + *type + " given.");
}

// Writes the form read_bound reads: the bare string "Unbounded", or a one-entry dict such as
// {"Included": 3}.
template <class T>
Result<Ref> bound_to_python(const PyBound<T>& bound) {
  using Kind = typename PyBound<T>::Kind;
  if (bound.kind == Kind::Unbounded) {
    Ref word = Ref::steal(PyUnicode_FromString("Unbounded"));
    if (!word) return fetch_error();
    return word;
  }
  Ref number;
  if constexpr (std::is_same_v<T, double>) {
    number = Ref::steal(PyFloat_FromDouble(bound.value));
  } else {
    number = Ref::steal(PyLong_FromUnsignedLongLong(bound.value));
  }
  Ref dict = Ref::steal(PyDict_New());
  // Both objects are tested together; a Ref that did get an object releases it on return.
  if (!number || !dict) return fetch_error();
  const char* name = bound.kind == Kind::Included ? "Included" : "Excluded";
  // The dict takes its own reference to the number, so number's Ref can release its own when it
  // goes out of scope.
  if (PyDict_SetItemString(dict.get(), name, number.get()) < 0) return fetch_error();
  return dict;
}

// A mapping {"start": ..., "end": ...}, which read_structured's mapping form reads back, bare
// "Unbounded" included.
template <class Range>
Result<Ref> range_to_python(const Range& range) {
  Ref start = TW_TRY(bound_to_python(range.start));
  Ref end = TW_TRY(bound_to_python(range.end));
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  if (PyDict_SetItemString(dict.get(), "start", start.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "end", end.get()) < 0)
    return fetch_error();
  return dict;
}

}  // namespace

// A plain size n is the one-point interval [n, n]: 5 gives Included(5), Included(5). Only after
// that are the structured forms tried.
Result<PySizeRange> read_size_range(PyObject* object) {
  using Bound = SizeBound;
  std::optional<std::uint64_t> n = TW_TRY(SizeNumbers::number(object));
  if (n) return checked(PySizeRange{Bound::included(*n), Bound::included(*n)});
  Result<std::optional<PySizeRange>> r = read_structured<SizeNumbers>(object);
  if (!r.ok()) {
    Error error = std::move(r).error();
    // Plain errors, such as a bad bound in the mapping, are raised as RuntimeError; an error that
    // already has a class, like the step one, keeps it.
    if (error.cls == ErrorClass::Plain) error.cls = ErrorClass::RuntimeError;
    return error;
  }
  if (*r) return checked(**r);
  return no_form("size range", object);
}

// Ints are tried as sizes first and cast to double; anything else Python can convert to float, -3
// or 2.5 included, then gives a one-point interval.
Result<PyValueRange> read_value_range(PyObject* object) {
  using Bound = ValueBound;
  std::optional<std::uint64_t> n = TW_TRY(SizeNumbers::number(object));
  if (n) return checked(PyValueRange{Bound::included(static_cast<double>(*n)), Bound::included(static_cast<double>(*n))});
  std::optional<double> x = TW_TRY(ValueNumbers::number(object));
  if (x) return checked(PyValueRange{Bound::included(*x), Bound::included(*x)});
  Result<std::optional<PyValueRange>> r = read_structured<ValueNumbers>(object);
  if (!r.ok()) {
    // The mapping's reading errors are TypeErrors here.
    if (r.error().cls == ErrorClass::Plain) return no_form("value range", object);
    return std::move(r).error();
  }
  if (*r) return checked(**r);
  return no_form("value range", object);
}

Result<Ref> to_python(const PySizeRange& range) { return range_to_python(range); }
Result<Ref> to_python(const PyValueRange& range) { return range_to_python(range); }

namespace {

// The eight interval constructors, in module order, with the ends each
// builds: one argument x goes to the bounded end.
enum class Interval : std::uint8_t { AtLeast, AtMost, Open, OpenClosed, ClosedOpen, Closed, GreaterThan, LessThan };

// The kind of each end a row builds, mapped onto a PyBound kind by bound().
enum class End : std::uint8_t { Unbounded, Included, Excluded };

// names and sub_names each hold arity parameter names.
struct IntervalRow {
  const char* name;
  End start;
  End end;
  // Parameter names in `range`, and in `range.size` and `range.value`.
  const char* const* names;
  const char* const* sub_names;
  std::size_t arity;
  const char* doc;
};

constexpr const char* kBd[] = {"bd"};
constexpr const char* kArg[] = {"arg"};
constexpr const char* kLbUb[] = {"lb", "ub"};

// Indexed by static_cast of an Interval, so the rows must stay in the enum's order.
const IntervalRow kIntervals[] = {
    {"at_least", End::Included, End::Unbounded, kBd, kArg, 1,
     "`at_least(lb)` returns a closed interval $[\\mathtt{lb}, \\infty)$; that is, $x \\in \\mathtt{at\\_least(lb)} "
     "\\iff x \\geq \\mathtt{lb}$."},
    {"at_most", End::Unbounded, End::Included, kBd, kBd, 1,
     "`at_most(ub)` returns a closed interval $(-\\infty, \\mathtt{ub}]$; that is, $x \\in \\mathtt{at\\_most(ub)} "
     "\\iff x \\leq \\mathtt{ub}$."},
    {"open", End::Excluded, End::Excluded, kLbUb, kLbUb, 2,
     "`open(lb, ub)` returns an open interval $(\\mathtt{lb}, \\mathtt{ub})$; that is, $x \\in \\mathtt{open(lb, "
     "ub)} \\iff \\mathtt{lb} < x < \\mathtt{ub}$"},
    {"open_closed", End::Excluded, End::Included, kLbUb, kLbUb, 2,
     "`open_closed(lb, ub)` returns a lower half-open interval $(\\mathtt{lb}, \\mathtt{ub}]$; that is, $x \\in "
     "\\mathtt{open\\_closed(lb, ub)} \\iff \\mathtt{lb} < x \\leq \\mathtt{ub}$."},
    {"closed_open", End::Included, End::Excluded, kLbUb, kLbUb, 2,
     "`closed_open(lb, ub)` returns a upper half-open interval $[\\mathtt{lb}, \\mathtt{ub})$; that is, $x \\in "
     "\\mathtt{closed\\_open(lb, ub)} \\iff \\mathtt{lb} \\leq x < \\mathtt{ub}$. For size range, it is same as the "
     "python's standard `range(lb, ub)` function."},
    {"closed", End::Included, End::Included, kLbUb, kLbUb, 2,
     "`closed(lb, ub)` returns a closed interval $[\\mathtt{lb}, \\mathtt{ub}]$; that is, $x \\in "
     "\\mathtt{closed(lb, ub)} \\iff \\mathtt{lb} \\leq x \\leq \\mathtt{ub}$"},
    {"greater_than", End::Excluded, End::Unbounded, kBd, kArg, 1,
     "`greater_than(lb)` returns an open interval $(\\mathtt{lb}, \\infty)$; that is, $x \\in "
     "\\mathtt{greater\\_than(lb)} \\iff x > \\mathtt{lb}$."},
    {"less_than", End::Unbounded, End::Excluded, kBd, kBd, 1,
     "`less_than(ub)` returns an open interval $(-\\infty, \\mathtt{ub})$; that is, $x \\in "
     "\\mathtt{less\\_than(ub)} \\iff x < \\mathtt{ub}$. For size range, it is same as the python's standard "
     "`range(ub)` function."},
};

// x is dropped for an Unbounded end.
template <class T>
PyBound<T> bound(End end, T x) {
  switch (end) {
    case End::Included:
      return PyBound<T>::included(x);
    case End::Excluded:
      return PyBound<T>::excluded(x);
    case End::Unbounded:
      break;
  }
  return PyBound<T>::unbounded();
}

// The interval of a row from its arguments in order.
template <class Range, class T>
Range interval(const IntervalRow& row, const T* x) {
  // A single argument goes to both ends and the Unbounded end drops it: at_least(3) gives
  // Included(3), Unbounded.
  if (row.arity == 1) return Range{bound(row.start, x[0]), bound(row.end, x[0])};
  return Range{bound(row.start, x[0]), bound(row.end, x[1])};
}

// An argument of `range`: a size if it reads as one, else a float.
struct IntOrFloat {
  // Only n is meaningful when is_int is set, only x otherwise.
  bool is_int;
  std::uint64_t n;
  double x;
};

// A size is tried before a float, so 3 stays an int; a fatal error from either read is returned as
// it is, otherwise both causes go into one TypeError.
Result<IntOrFloat> read_int_or_float(PyObject* object) {
  Result<std::uint64_t> n = read_u64(object);
  if (n.ok()) return IntOrFloat{true, *n, 0.0};
  if (is_fatal_error(n.error())) return std::move(n).error();
  Result<double> x = read_f64(object);
  if (x.ok()) return IntOrFloat{false, 0, *x};
  if (is_fatal_error(x.error())) return std::move(x).error();
  auto line = [](const char* variant, const Error& cause) {
    return std::string("\n- variant ") + variant + " (" + variant + "): TypeError: failed to extract field PyIntOrFloat::" +
           variant + ".0: " + cause.message;
  };
  return Error::type("failed to extract enum PyIntOrFloat ('Int | Float')" + line("Int", n.error()) +
                     line("Float", x.error()));
}

// Float(x) is a size when x is whole and in [0, 2**64); -0.0 counts as 0.
std::optional<std::uint64_t> as_size(const IntOrFloat& v) {
  if (v.is_int) return v.n;
  return exact_integer<std::uint64_t>(v.x);
}

// Either serves `range`, which picks sizes or values from the arguments; Value and Size serve
// `range.value` and `range.size`.
enum class Family : std::uint8_t { Either, Value, Size };

// One function per family and interval, 24 in all; the interval is built from the arguments and
// converted to Python without check().
template <Family F, Interval I>
PyObject* interval_function(PyObject*, PyObject* args, PyObject* kwargs) {
  const IntervalRow& row = kIntervals[static_cast<std::size_t>(I)];
  const Signature sig{row.name, F == Family::Either ? row.names : row.sub_names, row.arity, row.arity, row.arity};
  return call_function<2>(sig, args, kwargs, [&](PyObject** arg) -> Result<Ref> {
    const char* const* names = sig.names;
    // Each argument must read as a size, its error tagged with the parameter name by for_argument.
    if constexpr (F == Family::Size) {
      std::uint64_t x[2] = {};
      for (std::size_t i = 0; i < row.arity; ++i) x[i] = TW_TRY(for_argument(names[i], read_u64(arg[i])));
      return to_python(interval<PySizeRange>(row, x));
    } else if constexpr (F == Family::Value) {
      double x[2] = {};
      for (std::size_t i = 0; i < row.arity; ++i) x[i] = TW_TRY(for_argument(names[i], read_f64(arg[i])));
      return to_python(interval<PyValueRange>(row, x));
    } else {
      IntOrFloat v[2] = {};
      for (std::size_t i = 0; i < row.arity; ++i) v[i] = TW_TRY(for_argument(names[i], read_int_or_float(arg[i])));
      std::uint64_t sizes[2] = {};
      bool all_sizes = true;
      // Sizes win only if every argument is one: closed(1, 2.0) gives a size range [1, 2],
      // closed(1, 2.5) a value range [1.0, 2.5].
      for (std::size_t i = 0; i < row.arity && all_sizes; ++i) {
        std::optional<std::uint64_t> n = as_size(v[i]);
        all_sizes = n.has_value();
        if (n) sizes[i] = *n;
      }
      if (all_sizes) return to_python(interval<PySizeRange>(row, sizes));
      double x[2] = {};
      // Int arguments are cast to double for the value range.
      for (std::size_t i = 0; i < row.arity; ++i) x[i] = v[i].is_int ? static_cast<double>(v[i].n) : v[i].x;
      return to_python(interval<PyValueRange>(row, x));
    }
  });
}

// "at_least(bd)\n--\n\n<doc>": the text signature, then the docstring.
template <Family F, Interval I>
const char* interval_doc() {
  // Built once per instantiation and kept static, so the returned pointer stays valid for as long
  // as the method table uses it.
  static const std::string doc = [] {
    const IntervalRow& row = kIntervals[static_cast<std::size_t>(I)];
    const char* const* names = F == Family::Either ? row.names : row.sub_names;
    std::string out = std::string(row.name) + "(" + names[0];
    if (row.arity == 2) out += std::string(", ") + names[1];
    return out + ")\n--\n\n" + row.doc;
  }();
  return doc.c_str();
}

template <Family F, Interval I>
PyMethodDef interval_def() {
  return keyword_function(kIntervals[static_cast<std::size_t>(I)].name, interval_function<F, I>,
                          interval_doc<F, I>());
}

// The array order follows the Interval enum.
template <Family F>
std::array<PyMethodDef, 8> interval_defs() {
  return {interval_def<F, Interval::AtLeast>(),    interval_def<F, Interval::AtMost>(),
          interval_def<F, Interval::Open>(),       interval_def<F, Interval::OpenClosed>(),
          interval_def<F, Interval::ClosedOpen>(), interval_def<F, Interval::Closed>(),
          interval_def<F, Interval::GreaterThan>(), interval_def<F, Interval::LessThan>()};
}

}  // namespace

// Filled during static initialization, which also builds every docstring through interval_doc.
std::array<PyMethodDef, 8> range_functions = interval_defs<Family::Either>();
std::array<PyMethodDef, 8> range_value_functions = interval_defs<Family::Value>();
std::array<PyMethodDef, 8> range_size_functions = interval_defs<Family::Size>();

}  // namespace tw::py
