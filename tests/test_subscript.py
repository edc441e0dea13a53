import pytest

import tarnwick as tw


@pytest.fixture
def ops():
    a = tw.Placeholder("a", ndim=2)
    i, j, k = (tw.Element(n, 10) for n in "ijk")
    return a, i, j, k


def names(exprs):
    return [e.name for e in exprs]


def test_subscripts_flatten(ops):
    a, i, j, k = ops
    assert a[i].ndim == 1
    s = a[i][j]
    assert s.ndim == 0 and s.variable.name == "a" and names(s.subscripts) == ["i", "j"]
    assert isinstance(s.variable, tw.Placeholder)
    assert names(a[i, j].subscripts) == ["i", "j"]
    assert names(a[[i, j]].subscripts) == ["i", "j"]
    assert a[1].subscripts[0].value == 1
    assert a[1.5].subscripts[0].value == 1.5


def test_index_errors(ops):
    a, i, j, k = ops
    with pytest.raises(IndexError) as e:
        a[i][j, k]
    assert str(e.value) == (
        "ModelingError: the number of subscripts (= 2) is greater than the dimensionality of the variable `a[i]` (= 1)"
    )
    with pytest.raises(TypeError) as e:
        a[i, j][k]
    assert str(e.value) == "ModelingError: the scalar `a[i, j]` is not subscriptable"
    for key in [(), []]:
        with pytest.raises(tw.ModelingError) as e:
            a[key]
        assert str(e.value) == "the number of subscripts is zero"
    with pytest.raises(TypeError):
        a["i"]
    with pytest.raises(TypeError):
        a[i, "j"]
    with pytest.raises(TypeError):
        a[object()]


def test_no_constructor_and_no_truth(ops):
    a, i, j, k = ops
    with pytest.raises(TypeError):
        tw.Subscript()
    with pytest.raises(TypeError, match="Converting Subscript to boolean"):
        bool(a[i])
    with pytest.raises(TypeError):
        hash(a[i])


def test_shape_and_len_at(ops):
    a, i, j, k = ops
    (n,) = a[i].shape
    assert isinstance(n, tw.ArrayLength) and n.axis == 0 and isinstance(n.array, tw.Subscript)
    declared = tw.Placeholder("d", shape=[3, 4])
    assert isinstance(declared[i].shape[0], tw.ArrayLength)
    assert a[i, j].shape == ()
    m = a[i].len_at(0, latex="n", description="row")
    assert m.description == "row" and names(m.array.subscripts) == ["i"]
    with pytest.raises(tw.ModelingError) as e:
        a[i, j].len_at(0)
    assert str(e.value) == "Can't get length of a scalar"
    with pytest.raises(tw.ModelingError) as e:
        a[i].len_at(1)
    assert str(e.value) == "axis 1 is out of bounds for the axis of the array a[i]"
    with pytest.raises(OverflowError):
        a[i].len_at(-1)


def test_array_length_constructor(ops):
    a, i, j, k = ops
    n = tw.ArrayLength(a, 0, latex="n", description="rows")
    assert (n.axis, n.description) == (0, "rows")
    assert isinstance(n.array, tw.Placeholder) and n.array.name == "a"
    m = tw.ArrayLength(array=a[i], axis=0)
    assert isinstance(m.array, tw.Subscript) and m.description is None
    assert tw.ArrayLength(tw.Element("e", a), 0).array.name == "e"
    N = tw.Placeholder("N")
    with pytest.raises(tw.ModelingError) as e:
        tw.ArrayLength(N, 0)
    assert str(e.value) == "axis 0 is out of bounds for the axis of the array N"
    with pytest.raises(tw.ModelingError) as e:
        tw.ArrayLength(a[i, j], 0)
    assert str(e.value) == "axis 0 is out of bounds for the axis of the array a[i, j]"


@pytest.mark.parametrize(
    "args, exc, argument",
    [
        ((3, 0), TypeError, "array"),
        (("a", 0), TypeError, "array"),
        ((None, 1.0), TypeError, "array"),
        (("P", -1), OverflowError, None),
        (("P", 1.0), TypeError, "axis"),
    ],
)
def test_array_length_argument_errors(args, exc, argument):
    args = tuple(tw.Placeholder("a", ndim=2) if x == "P" else x for x in args)
    with pytest.raises(exc) as e:
        tw.ArrayLength(*args)
    if argument:
        assert str(e.value).startswith(f"argument '{argument}': ")


def test_array_length_has_no_hash_or_truth(ops):
    a, *_ = ops
    n = a.len_at(0)
    with pytest.raises(TypeError):
        hash(n)
    with pytest.raises(TypeError, match="Converting ArrayLength to boolean"):
        bool(n)


def test_scalar_operands_convert_into_expressions(ops):
    a, i, j, k = ops
    N = tw.Placeholder("N")
    for operand in [N, i, a[i, j], a.len_at(0)]:
        assert isinstance(tw.abs(operand).operand, type(operand))
    for operand in [a, a[i], tw.Element("e", a)]:
        with pytest.raises(TypeError, match="failed to convert into expression."):
            tw.abs(operand)


def test_subscripts_read_while_a_finalizer_drops_the_node(during_collection):
    # Allocating the list collects garbage whose finalizer moves the
    # subscript to a copy of its node and frees the old node.
    s = tw.Placeholder("a", ndim=2)[1, 2]
    holder = [s + 1]
    subscripts = during_collection(lambda: (s.set_latex("s"), holder.clear()), lambda: s.subscripts)
    assert [e.value for e in subscripts] == [1, 2]
