import pytest

import tarnwick as tw


@pytest.mark.parametrize(
    "belong_to, start, end",
    [
        (10, 0, 10),
        ((0, 10), 0, 10),
        (tw.NumberLit(10), 0, 10),
        ((0, 10.0), 0, 10.0),
        (True, 0, 1),
        (2.5, 0, 2.5),
        ((2, 2.5), 2, 2.5),
    ],
)
def test_ranges(belong_to, start, end):
    i = tw.Element("i", belong_to)
    r = i.belong_to
    assert isinstance(r, tw.Range)
    assert (r.start.value, r.end.value) == (start, end)
    assert i.ndim == 0 and i.shape == ()


def test_range_texts():
    r = tw.Element("i", 10).belong_to
    assert str(r) == "[0..10)"
    assert repr(r) == "(NumberLit(value=0), NumberLit(value=10))"
    assert isinstance(r.start, tw.NumberLit) and r.start.value == 0
    with pytest.raises(TypeError):
        tw.Range(0, 1)


@pytest.mark.parametrize(
    "belong_to, message",
    [
        (0, "`Range.start` (= 0) is equal to `Range.end` (= 0)"),
        (-3, "`Range.start` (= 0) is larger than `Range.end` (= -3)"),
        ((5, 2), "`Range.start` (= 5) is larger than `Range.end` (= 2)"),
        ((3, 3.0), "`Range.start` (= 3) is equal to `Range.end` (= 3)"),
        ((0.5, 0.25), "`Range.start` (= 0.5) is larger than `Range.end` (= 0.25)"),
    ],
)
def test_literal_range_checks(belong_to, message):
    with pytest.raises(ValueError) as e:
        tw.Element("i", belong_to)
    assert str(e.value) == message


@pytest.mark.parametrize("belong_to", [[0, 10], (0, 1, 2), "abc", (0, "a"), None, object()])
def test_not_a_set(belong_to):
    with pytest.raises(TypeError) as e:
        tw.Element("i", belong_to)
    assert str(e.value) == "failed to convert into a set"


def test_sets_of_operands():
    N = tw.Placeholder("N")
    r = tw.Element("i", N).belong_to
    assert isinstance(r, tw.Range) and isinstance(r.end, tw.Placeholder)
    E = tw.Placeholder("E", ndim=1)
    i = tw.Element("i", E)
    assert i.ndim == 0 and isinstance(i.belong_to, tw.Placeholder) and i.belong_to.name == "E"
    a = tw.Placeholder("a", ndim=2)
    e = tw.Element("e", a)
    assert e.ndim == 1 and len(e.shape) == 1 and e.shape[0].axis == 0
    assert isinstance(e[123], tw.Subscript)
    j = tw.Element("j", e)
    assert j.ndim == 0 and isinstance(j.belong_to, tw.Element) and j.belong_to.name == "e"
    k = tw.Element("k", a[i])
    assert k.ndim == 0 and isinstance(k.belong_to, tw.Subscript)
    s = tw.Element("s", a[i, i])
    assert isinstance(s.belong_to, tw.Range)


def test_attributes_and_keywords():
    i = tw.Element(name="i", belong_to=3, latex="I", description="rows")
    assert (i.name, i.description) == ("i", "rows")
    with pytest.raises(TypeError, match="argument 'name'"):
        tw.Element(1, 3)
    with pytest.raises(TypeError, match="argument 'description'"):
        tw.Element("i", 3, description=1)
    with pytest.raises(TypeError):
        tw.Element("i", 3, "I")
    with pytest.raises(TypeError):
        hash(i)
    with pytest.raises(TypeError, match="Converting Element to boolean"):
        bool(i)


def test_scalar_element_errors():
    i = tw.Element("i", 3)
    with pytest.raises(tw.ModelingError) as e:
        i.len_at(0)
    assert str(e.value) == "the element i is a scalar"
    with pytest.raises(TypeError) as e:
        i[0]
    assert str(e.value) == "ModelingError: the scalar `Element { name: i }` is not subscriptable"
    e1 = tw.Element("e", tw.Placeholder("a", ndim=3))
    n = e1.len_at(1, latex="n", description="cols")
    assert n.axis == 1 and n.description == "cols"
    with pytest.raises(tw.ModelingError, match="axis 2 is out of bounds for the axis of the array e"):
        e1.len_at(2)


def test_bounds_with_decision_variables():
    x = tw.BinaryVar("x")
    with pytest.raises(tw.ModelingError, match="^the upper bound contains a decision variable$"):
        tw.Element("i", x)
    with pytest.raises(tw.ModelingError, match="^the lower bound contains a decision variable$"):
        tw.Element("i", (x + 1, 5))
    # a subscript of a decision variable with dimensions left is a set
    y = tw.BinaryVar("y", shape=[3, 3])
    assert isinstance(tw.Element("e", y[0]).belong_to, tw.Subscript)
    with pytest.raises(tw.ModelingError, match="^the upper bound contains a decision variable$"):
        tw.Element("e", y[0, 0])
