import numpy as np
import pytest

import tarnwick as tw


def test_ndim_and_shape_reconciled():
    assert tw.Placeholder("a").ndim == 0 and tw.Placeholder("a").shape == ()
    assert tw.Placeholder("a", ndim=0).shape == ()
    a = tw.Placeholder("a", shape=[None, 5])
    assert a.ndim == 2
    first, second = a.shape
    assert isinstance(first, tw.ArrayLength) and first.axis == 0 and first.array.name == "a"
    assert isinstance(second, tw.NumberLit) and second.value == 5
    lengths = tw.Placeholder("a", ndim=2).shape
    assert [type(x) for x in lengths] == [tw.ArrayLength, tw.ArrayLength]
    assert [x.axis for x in lengths] == [0, 1]


def test_attributes():
    p = tw.Placeholder("p", ndim=1, dtype=tw.DataType.INTEGER, jagged=True, latex="P", description="d")
    assert (p.name, p.ndim, p.jagged, p.description) == ("p", 1, True, "d")
    assert p.dtype == tw.DataType.INTEGER
    q = tw.Placeholder("q", jagged=np.bool_(True))
    assert q.jagged is True and q.dtype is None and q.description is None
    assert not hasattr(p, "latex")


def test_shape_length_must_match_ndim():
    with pytest.raises(ValueError) as e:
        tw.Placeholder("a", ndim=2, shape=[None])
    assert str(e.value) == "The length of the shape must be equal to the number of dimensions: expected 2, but got 1."


@pytest.mark.parametrize(
    "kwargs, exc, text",
    [
        ({"ndim": -1}, OverflowError, ""),
        ({"ndim": 1.0}, TypeError, "argument 'ndim': "),
        ({"shape": "ab"}, TypeError, "argument 'shape': Can't extract `str` to `Vec`"),
        ({"shape": 3}, TypeError, "argument 'shape': 'int' object cannot be converted to 'Sequence'"),
        ({"shape": ["x"]}, TypeError, "argument 'shape': failed to convert into expression."),
        ({"dtype": "FLOAT"}, TypeError, "argument 'dtype': 'str' object cannot be converted to 'DataType'"),
        ({"jagged": None}, TypeError, "argument 'jagged': "),
        ({"jagged": 1}, TypeError, "argument 'jagged': "),
        ({"latex": 1}, TypeError, "argument 'latex': "),
        ({"description": b"d"}, TypeError, "argument 'description': "),
    ],
)
def test_constructor_argument_errors(kwargs, exc, text):
    with pytest.raises(exc) as e:
        tw.Placeholder("a", **kwargs)
    assert str(e.value).startswith(text)


def test_name_is_a_string_and_the_only_positional():
    with pytest.raises(TypeError, match="argument 'name'"):
        tw.Placeholder(1)
    with pytest.raises(TypeError):
        tw.Placeholder("a", 1)
    assert tw.Placeholder(name="a").name == "a"


def test_shape_entries_checked_when_read():
    N = tw.Placeholder("N")
    E = tw.Placeholder("E", ndim=1)
    i = tw.Element("i", E)
    a = tw.Placeholder("a", shape=[N, E[i], 2.5])
    assert [type(x) for x in a.shape] == [tw.Placeholder, tw.Subscript, tw.NumberLit]


def test_placeholder_is_unhashable_and_has_no_truth():
    a = tw.Placeholder("a")
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError) as e:
        bool(a)
    assert str(e.value) == "Converting Placeholder to boolean is unsupported to avoid ambiguity and unexpected behavior."


def test_len_at():
    a = tw.Placeholder("a", ndim=2)
    n = a.len_at(1)
    assert isinstance(n, tw.ArrayLength) and n.axis == 1 and n.description is None
    m = tw.Placeholder("a", ndim=1).len_at(0, latex="n", description="length")
    assert m.description == "length"
    with pytest.raises(tw.ModelingError) as e:
        a.len_at(2)
    assert str(e.value) == "axis 2 is out of bounds for the axis of the array a"
    with pytest.raises(tw.ModelingError) as e:
        tw.Placeholder("a").len_at(0)
    assert str(e.value) == "the placeholder a is a scalar"
    with pytest.raises(OverflowError):
        a.len_at(-1)
    with pytest.raises(TypeError, match="argument 'latex'"):
        a.len_at(0, latex=1)


def test_index_errors_are_rewrapped():
    with pytest.raises(TypeError) as e:
        tw.Placeholder("a")[0]
    assert str(e.value) == "ModelingError: the scalar `Placeholder { name: a }` is not subscriptable"
    # the receiver is checked before the key
    with pytest.raises(TypeError, match="^ModelingError: "):
        tw.Placeholder("a")["bad"]
    with pytest.raises(IndexError) as e:
        tw.Placeholder("a", ndim=2)[0, 1, 2]
    assert str(e.value) == (
        "ModelingError: the number of subscripts (= 3) is greater than the dimensionality of the variable `a` (= 2)"
    )


def test_index_uses_the_mapping_protocol_only():
    a = tw.Placeholder("a", ndim=1)
    with pytest.raises(TypeError):
        iter(a)
    with pytest.raises(TypeError):
        list(a)
    with pytest.raises(TypeError):
        a[tw.Placeholder("b", ndim=1)]
    assert a[1].subscripts[0].value == 1
    assert a[np.int64(2)].ndim == 0


def test_shape_entries_with_decision_variables_fail_when_read():
    x = tw.BinaryVar("x")
    a = tw.Placeholder("a", shape=[x])
    assert a.ndim == 1
    with pytest.raises(tw.ModelingError) as e:
        a.shape
    assert str(e.value) == "DecisionVar is not allowed in dimension"


class _MisreportedLength:
    """A sequence of two ones whose len() is far beyond what it holds."""

    def __len__(self):
        return 2**62

    def __getitem__(self, k):
        if k < 2:
            return 1
        raise IndexError


@pytest.mark.parametrize(
    "read",
    [
        lambda seq: tw.Placeholder("a", shape=seq).ndim,
        lambda seq: tw.BinaryVar("x", shape=seq).ndim,
        lambda seq: tw.Placeholder("a", ndim=2)[seq].ndim + 2,
        lambda seq: tw.BinaryVar("x", shape=[3, 3])[seq].ndim + 2,
    ],
)
def test_sequence_length_is_only_a_hint(read):
    # The reported length sizes nothing; the items are what iteration gives.
    assert read(_MisreportedLength()) == 2


@pytest.mark.parametrize("ndim", [2**63, 2**64 - 1])
def test_shape_beyond_any_tuple_is_a_memory_error(ndim):
    a = tw.Placeholder("a", ndim=ndim)
    for get in (lambda: a.shape, lambda: a[0].shape, lambda: tw.Element("e", a).shape):
        with pytest.raises(MemoryError):
            get()


def test_shape_read_while_a_finalizer_drops_the_node(during_collection):
    # Allocating the tuple collects garbage whose finalizer moves the
    # placeholder to a copy of its node and frees the old node.
    p = tw.Placeholder("p")
    q = tw.Placeholder("q", shape=[p, p + 1, 3])
    holder = [q[0]]
    shape = during_collection(lambda: (q.set_latex("Q"), holder.clear()), lambda: q.shape)
    assert [str(e) for e in shape] == ["p", "p + 1", "3"]
