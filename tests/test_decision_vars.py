import inspect

import pytest

import tarnwick as tw

BOUNDED = [tw.IntegerVar, tw.ContinuousVar, tw.SemiIntegerVar, tw.SemiContinuousVar]
ALL = [tw.BinaryVar] + BOUNDED


def lit(value):
    return ("NumberLit", value, type(value).__name__)


def subscript(variable, *entries):
    return ("Subscript", variable, tuple(entries))


def make(cls, name="x", **kwargs):
    if cls is not tw.BinaryVar:
        kwargs.setdefault("lower_bound", 0)
        kwargs.setdefault("upper_bound", 1)
    return cls(name, **kwargs)


@pytest.fixture
def ops():
    i, j = tw.Element("i", belong_to=3), tw.Element("j", belong_to=3)
    return tw.Placeholder("L", ndim=1), tw.Placeholder("P", ndim=2), i, j


# --- construction and attributes -------------------------------------------


@pytest.mark.parametrize("cls", ALL)
def test_class_shape(cls):
    bounds = "" if cls is tw.BinaryVar else "lower_bound, upper_bound, "
    assert str(inspect.signature(cls)) == f"(name, *, shape=None, {bounds}latex=None, description=None)"
    assert cls.__module__ == "tarnwick"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    x = make(cls)
    for attribute in ("name", "ndim", "shape", "description", "other"):
        with pytest.raises(AttributeError):
            setattr(x, attribute, 1)


@pytest.mark.parametrize("cls", ALL)
def test_attributes(cls, ops):
    L, P, i, j = ops
    x = make(cls, shape=[2, tw.Placeholder("n")], description="d")
    assert (x.name, x.ndim, x.description) == ("x", 2, "d")
    assert type(x.shape) is tuple and x.shape[0].value == 2 and x.shape[1].name == "n"
    assert x.shape is not x.shape and x.shape[0] is not x.shape[0]
    scalar = make(cls, shape=[], description="")
    assert (scalar.ndim, scalar.shape, scalar.description) == (0, (), "")
    assert make(cls).description == ""


def test_binary_has_no_bounds():
    x = tw.BinaryVar("x")
    for attribute in ("lower_bound", "upper_bound"):
        with pytest.raises(AttributeError):
            getattr(x, attribute)


@pytest.mark.parametrize("cls", BOUNDED)
def test_bound_getters(cls, shape_of, ops):
    L, P, i, j = ops
    z = cls("z", lower_bound=-1, upper_bound=2.5)
    assert type(z.lower_bound) is tw.NumberLit and z.lower_bound.value == -1
    assert z.upper_bound.value == 2.5
    x = cls("x", shape=[3], lower_bound=L, upper_bound=P[i])
    assert shape_of(x.lower_bound) == ("Placeholder", "L") and x.lower_bound.ndim == 1
    assert type(x.upper_bound) is tw.Subscript and x.upper_bound.ndim == 1
    assert x.lower_bound is not x.lower_bound
    # Nothing orders the bounds or looks for decision variables in them.
    y = cls("y", lower_bound=5, upper_bound=tw.BinaryVar("b"))
    assert type(y.upper_bound) is tw.BinaryVar


BOUND_ACCEPTED = [
    (lambda o: 0, tw.NumberLit),
    (lambda o: 2.5, tw.NumberLit),
    (lambda o: tw.NumberLit(3), tw.NumberLit),
    (lambda o: tw.Placeholder("n"), tw.Placeholder),
    (lambda o: o[0].len_at(0), tw.ArrayLength),
    (lambda o: tw.sum(o[2], o[0][o[2]]), tw.SumOp),
    (lambda o: tw.BinaryVar("b"), tw.BinaryVar),
    (lambda o: tw.Placeholder("n") + tw.IntegerVar("v", lower_bound=0, upper_bound=1), tw.AddOp),
    (lambda o: o[1][o[2], o[3]], tw.Subscript),
]


@pytest.mark.parametrize("bound, cls", BOUND_ACCEPTED)
def test_scalar_bounds(ops, bound, cls):
    x = tw.IntegerVar("x", shape=[3], lower_bound=bound(ops), upper_bound=bound(ops))
    assert type(x.lower_bound) is cls and type(x.upper_bound) is cls


BOUND_REFUSED = [
    lambda o: tw.BinaryVar("b", shape=[3]),
    lambda o: tw.BinaryVar("b", shape=[3, 3])[o[2]],
    lambda o: tw.Element("e", belong_to=o[1]),
    lambda o: tw.BinaryVar("b", shape=[3])[:],
    lambda o: [1, 2],
    lambda o: "a",
    lambda o: None,
]


@pytest.mark.parametrize("bound", BOUND_REFUSED)
@pytest.mark.parametrize("which", ["lower_bound", "upper_bound"])
def test_bounds_refused(ops, bound, which):
    kwargs = {"lower_bound": 0, "upper_bound": 1, which: bound(ops)}
    with pytest.raises(tw.ModelingError) as info:
        tw.ContinuousVar("x", shape=[3], **kwargs)
    assert str(info.value) == "the input object is not used as the bound of a decision variable"


NOUNS = [
    (tw.IntegerVar, "an integer variable", "an integer variable"),
    (tw.ContinuousVar, "a continuous variable", "a continuous variable"),
    (tw.SemiIntegerVar, "a semi-integer variable", "a semi-integer integer variable"),
    (tw.SemiContinuousVar, "a semi-continuous variable", "a semi-continuous variable"),
]


@pytest.mark.parametrize("cls, lower_noun, upper_noun", NOUNS)
def test_bound_dimensions(cls, lower_noun, upper_noun, ops):
    L, P, i, j = ops
    assert cls("x", shape=[3], lower_bound=L, upper_bound=P[i]).ndim == 1
    assert cls("x", shape=[3, 3], lower_bound=P, upper_bound=0).ndim == 2
    cases = [
        ({"shape": [3, 4], "lower_bound": L, "upper_bound": 10}, "lower", 1, 2, lower_noun),
        ({"lower_bound": L, "upper_bound": 10}, "lower", 1, 0, lower_noun),
        ({"shape": [3, 4], "lower_bound": 0, "upper_bound": L}, "upper", 1, 2, upper_noun),
        ({"shape": [3], "lower_bound": P, "upper_bound": P}, "lower", 2, 1, lower_noun),
        ({"lower_bound": 0, "upper_bound": P[i]}, "upper", 1, 0, upper_noun),
    ]
    for kwargs, which, d, n, noun in cases:
        with pytest.raises(tw.ModelingError) as info:
            cls("x", **kwargs)
        assert str(info.value) == (
            f"the number of dimensions of a {which} bound (= {d}) must be equal to zero or the number of {noun} (= {n})"
        )


ARGUMENT_ERRORS = [
    ({"shape": "ab"}, "shape"),
    ({"shape": 3}, "shape"),
    ({"shape": {2: 2}}, "shape"),
    ({"shape": [tw.Placeholder("L", ndim=1)]}, "shape"),
    ({"shape": ["a"]}, "shape"),
    ({"latex": 1}, "latex"),
    ({"description": b"d"}, "description"),
]


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("kwargs, argument", ARGUMENT_ERRORS)
def test_argument_errors(cls, kwargs, argument):
    with pytest.raises(TypeError) as info:
        make(cls, **kwargs)
    assert f"'{argument}'" in str(info.value)


@pytest.mark.parametrize("cls", ALL)
def test_signature_errors(cls):
    calls = [lambda: cls(), lambda: cls(1), lambda: make(cls, "x", unknown=1), lambda: cls("x", [2])]
    if cls is tw.BinaryVar:
        calls.append(lambda: cls("x", lower_bound=0))
    else:
        calls += [lambda: cls("x", 0, 1), lambda: cls("x", lower_bound=0), lambda: cls("x", upper_bound=0)]
    for call in calls:
        with pytest.raises(TypeError):
            call()


def test_conversion_order():
    # name before shape before the bounds before latex
    with pytest.raises(TypeError, match="'name'"):
        tw.IntegerVar(1, shape="s", lower_bound="a", upper_bound=0, latex=1)
    with pytest.raises(TypeError, match="'shape'"):
        tw.IntegerVar("x", shape="s", lower_bound="a", upper_bound=0, latex=1)
    with pytest.raises(tw.ModelingError):
        tw.IntegerVar("x", lower_bound="a", upper_bound=0, latex=1)
    with pytest.raises(TypeError, match="'latex'"):
        tw.IntegerVar("x", lower_bound=tw.Placeholder("L", ndim=1), upper_bound=0, latex=1)
    # a slice-indexed variable in the shape keeps its own error
    with pytest.raises(tw.ModelingError, match="must be called the `sum` or `prod` method"):
        tw.BinaryVar("x", shape=[tw.BinaryVar("y", shape=[2])[:]])


def test_shape_entries_are_not_checked():
    x = tw.BinaryVar("x", shape=range(2, 4))
    assert [s.value for s in x.shape] == [2, 3]
    y = tw.BinaryVar("y", shape=(-1, 2.5, tw.BinaryVar("b")))
    assert [type(s) for s in y.shape] == [tw.NumberLit, tw.NumberLit, tw.BinaryVar]


@pytest.mark.parametrize("cls", ALL)
def test_protocols_refused(cls, truth_refused):
    x = make(cls, shape=[2])
    for call in (len, iter, hash, bool, lambda v: 1 in v, lambda v: v % 2):
        with pytest.raises(TypeError):
            call(x)
    truth_refused(make(cls))


def test_conversion_into_expression(shape_of):
    i = tw.Element("i", belong_to=3)
    for cls in ALL:
        assert shape_of(tw.sum(i, make(cls)).operand) == (cls.__name__, "x", 0)
    with pytest.raises(TypeError, match="failed to convert into expression."):
        tw.sum(i, tw.BinaryVar("x", shape=[3]))


# --- indexing ----------------------------------------------------------------


def test_subscripts(shape_of, ops):
    L, P, i, j = ops
    x = tw.ContinuousVar("x", shape=[3, 3], lower_bound=0, upper_bound=1)
    var = ("ContinuousVar", "x", 2)
    expected = subscript(var, shape_of(i), shape_of(j))
    assert shape_of(x[i, j]) == shape_of(x[(i, j)]) == shape_of(x[[i, j]]) == expected
    assert x[i].ndim == 1 and x[i, j].ndim == 0
    assert shape_of(x[0]) == subscript(var, lit(0))
    assert shape_of(x[i + 1, 2]) == subscript(var, shape_of(i + 1), lit(2))
    assert shape_of(x[i][j]) == expected


INDEX_ERRORS = [
    (lambda x, y: x["a"], IndexError, "Invalid index: 'a'"),
    (lambda x, y: x[None], IndexError, "Invalid index: None"),
    (lambda x, y: x[{1: 2}], IndexError, "Invalid index: {1: 2}"),
    (lambda x, y: x[{1}], IndexError, "Invalid index: {1}"),
    (lambda x, y: x[0, "a"], IndexError, "Invalid index: (0, 'a')"),
    (lambda x, y: x[:, "a"], IndexError, "Invalid index: (slice(None, None, None), 'a')"),
    (lambda x, y: x[()], tw.ModelingError, "the number of subscripts is zero"),
    (lambda x, y: x[y], tw.ModelingError, "a subscript contains a decision variable"),
    (lambda x, y: x[tw.Placeholder("p") + y, 0], tw.ModelingError, "a subscript contains a decision variable"),
    (lambda x, y: x[y, 0:2], tw.ModelingError, "a subscript contains a decision variable"),
    (
        lambda x, y: x[0, 1],
        tw.ModelingError,
        "the number of subscripts (= 2) is greater than the dimensionality of the variable `x` (= 1)",
    ),
    (lambda x, y: y[0], tw.ModelingError, "the scalar `IntegerVar { name: y }` is not subscriptable"),
    (lambda x, y: y[()], tw.ModelingError, "the scalar `IntegerVar { name: y }` is not subscriptable"),
    # the key is read before the variable is looked at
    (lambda x, y: y["a"], IndexError, "Invalid index: 'a'"),
]


@pytest.mark.parametrize("index, error, message", INDEX_ERRORS)
def test_index_errors(index, error, message):
    x = tw.BinaryVar("x", shape=[3])
    y = tw.IntegerVar("y", lower_bound=0, upper_bound=1)
    with pytest.raises(error) as info:
        index(x, y)
    assert type(info.value) is error and str(info.value) == message


@pytest.mark.parametrize("cls", ALL)
def test_scalar_message_names_the_kind(cls):
    kind = cls.__name__
    with pytest.raises(tw.ModelingError) as info:
        make(cls)[0]
    assert str(info.value) == f"the scalar `{kind} {{ name: x }}` is not subscriptable"


# --- slices ------------------------------------------------------------------


def test_slice_sum(shape_of, ops):
    L, P, i, j = ops
    n = tw.Placeholder("n")
    x = tw.BinaryVar("x", shape=[n])
    total = x[:].sum()
    assert type(total) is tw.SumOp and total.condition is None
    index = total.index
    assert (index.name, index.description) == ("__dummy_x_0", "dummy index at 0 for x")
    assert index.belong_to.start.value == 0 and shape_of(index.belong_to.end) == ("Placeholder", "n")
    assert shape_of(total.operand) == subscript(("BinaryVar", "x", 1), shape_of(index))
    product = x[:].prod()
    assert type(product) is tw.ProdOp and shape_of(product.index) == shape_of(index)
    sliced = x[:]
    assert type(sliced) is tw.DummyIndexedVar
    assert shape_of(sliced.sum()) == shape_of(sliced.sum()) and sliced.sum() is not sliced.sum()


def test_slice_ranges_and_positions(shape_of, ops):
    L, P, i, j = ops
    x = tw.IntegerVar("x", shape=[4, 5], lower_bound=0, upper_bound=1)
    length = P.len_at(0)
    cases = [
        (x[i, :], 1, 0, lit(5), [shape_of(i), "D"]),
        (x[1:, i], 0, 1, lit(4), ["D", shape_of(i)]),
        (x[:3, 0], 0, 0, lit(3), ["D", lit(0)]),
        (x[-1:, 0], 0, -1, lit(4), ["D", lit(0)]),
        (x[[0, slice(1, length)]], 1, 1, shape_of(length), [lit(0), "D"]),
    ]
    for sliced, k, start, end, subscripts in cases:
        total = sliced.sum()
        index = total.index
        assert (index.name, index.description) == (f"__dummy_x_{k}", f"dummy index at {k} for x")
        r = index.belong_to
        assert r.start.value == start
        assert shape_of(r.end) == end
        expected = [shape_of(index) if s == "D" else s for s in subscripts]
        assert shape_of(total.operand) == subscript(("IntegerVar", "x", 2), *expected)


def test_slices_nest_first_outermost(shape_of):
    x = tw.BinaryVar("x", shape=[2, 3])
    total = x[:, :].sum()
    assert total.index.name == "__dummy_x_0"
    inner = total.operand
    assert type(inner) is tw.SumOp and inner.index.name == "__dummy_x_1"
    assert shape_of(inner.operand) == subscript(("BinaryVar", "x", 2), shape_of(total.index), shape_of(inner.index))
    # the same nest as the module function over the generated elements
    assert shape_of(tw.sum([total.index, inner.index], x[total.index, inner.index])) == shape_of(total)


SLICE_ERRORS = [
    (lambda x: x[::2], "The 0-th subscript of the BinaryVar named 'x' uses a slice with a step `2`. "
     "However, the slice with a step is not supported."),
    (lambda x: x[0, ::1], "The 1-th subscript of the BinaryVar named 'x' uses a slice with a step `1`. "
     "However, the slice with a step is not supported."),
    (lambda x: x[:, :, :], "the number of subscripts (= 3) is greater than the dimensionality of the variable `x` (= 2)"),
    (lambda x: x[:].sum(), "the dimensionality of the subscripted variable `x[__dummy_x_0]` must be zero, but actually 1"),
    (lambda x: x[0:1, 0:1, 0:1].sum(),
     "the number of subscripts (= 3) is greater than the dimensionality of the variable `x` (= 2)"),
    (lambda x: x[tw.BinaryVar("y"), :], "a subscript contains a decision variable"),
    (lambda x: x[0:tw.BinaryVar("y"), 0], "the upper bound contains a decision variable"),
]


@pytest.mark.parametrize("index, message", SLICE_ERRORS)
def test_slice_errors(index, message):
    x = tw.BinaryVar("x", shape=[3, 3])
    with pytest.raises(tw.ModelingError) as info:
        index(x)
    assert str(info.value) == message


def test_slice_errors_of_other_classes():
    x = tw.BinaryVar("x", shape=[3])
    for key, message in [(slice(2, 2), "is equal to"), (slice(3, 1), "is larger than")]:
        with pytest.raises(ValueError, match=message):
            x[key]
    with pytest.raises(TypeError, match="failed to convert into expression."):
        x["a":]
    scalar = tw.BinaryVar("s")
    message = "the scalar `BinaryVar { name: s }` is not subscriptable"
    with pytest.raises(tw.ModelingError, match=message.replace("{", "\\{").replace("}", "\\}")):
        scalar[:]
    sliced = scalar[0:2]
    with pytest.raises(tw.ModelingError) as info:
        sliced.sum()
    assert str(info.value) == message


def test_dummy_indexed_var_is_no_expression():
    sliced = tw.SemiContinuousVar("x", shape=[3], lower_bound=0, upper_bound=1)[:]
    message = (
        "dummy indexed SemiContinuousVar with name 'x' must be called the `sum` or `prod` method "
        "to be converted into an expression."
    )
    i = tw.Element("i", belong_to=3)
    for use in (lambda: tw.sum(i, sliced), lambda: tw.Placeholder("p") + sliced, lambda: tw.abs(sliced)):
        with pytest.raises(tw.ModelingError) as info:
            use()
        assert str(info.value) == message
    assert tw.DummyIndexedVar.sum.__text_signature__ == "($self)"
    assert tw.DummyIndexedVar.prod.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        tw.DummyIndexedVar()
    assert bool(sliced) and not hasattr(sliced, "set_latex")


def test_shape_read_while_a_finalizer_drops_the_node(during_collection):
    # Allocating the tuple collects garbage whose finalizer moves the
    # variable to a copy of its node and frees the old node.
    x = tw.BinaryVar("x", shape=[1, 2, 3])
    holder = [x[0]]
    shape = during_collection(lambda: (x.set_latex("X"), holder.clear()), lambda: x.shape)
    assert [e.value for e in shape] == [1, 2, 3]
