import inspect

import pytest

import tarnwick as tw

FUNCTIONS = [(tw.sum, tw.SumOp), (tw.prod, tw.ProdOp)]


@pytest.fixture
def ops():
    a = tw.Placeholder("a", ndim=2)
    i, j = tw.Element("i", belong_to=3), tw.Element("j", belong_to=4)
    return a, i, j


@pytest.mark.parametrize("function, cls", FUNCTIONS)
def test_single_index(function, cls, ops, shape_of):
    a, i, j = ops
    node = function(i, a[i, 0])
    assert type(node) is cls and node.condition is None
    assert shape_of(node.index) == shape_of(i)
    assert shape_of(node.operand) == shape_of(a[i, 0])
    assert node.operand is not node.operand
    assert shape_of(function(index=i, operand=a[i, 0])) == shape_of(node)
    assert str(inspect.signature(function)) == "(index, operand)"


@pytest.mark.parametrize("function, cls", FUNCTIONS)
@pytest.mark.parametrize("make_index", [list, tuple])
def test_last_index_innermost(function, cls, make_index, ops, shape_of):
    a, i, j = ops
    node = function(make_index([i, j]), a[i, j])
    assert type(node) is cls and shape_of(node.index) == shape_of(i)
    inner = node.operand
    assert type(inner) is cls and shape_of(inner.index) == shape_of(j)
    assert shape_of(inner.operand) == shape_of(a[i, j])
    # one item in a sequence is the same as the item alone
    assert shape_of(function([i], a[i, 0])) == shape_of(function(i, a[i, 0]))


OPERANDS = [
    (lambda o: 3, ("literal", 3)),
    (lambda o: 2.5, ("literal", 2.5)),
    (lambda o: tw.NumberLit(7), ("literal", 7)),
    (lambda o: tw.BinaryVar("x"), ("BinaryVar", "x", 0)),
    (lambda o: tw.BinaryVar("x", shape=[3])[o[1]], None),
    (lambda o: tw.sum(o[2], o[0][o[1], o[2]]), None),
    (lambda o: tw.abs(o[1]), None),
]


@pytest.mark.parametrize("operand, expected", OPERANDS)
def test_operands_are_kept_unfolded(operand, expected, ops, shape_of):
    a, i, j = ops
    value = operand(ops)
    node = tw.sum(i, value)
    if expected and expected[0] == "literal":
        assert type(node.operand) is tw.NumberLit and node.operand.value == expected[1]
    else:
        assert shape_of(node.operand) == shape_of(value)


INDEX_ERRORS = [
    lambda o: "i",
    lambda o: 2,
    lambda o: [],
    lambda o: (),
    lambda o: range(0),
    lambda o: [o[1], 3],
    lambda o: (o[1], True),
    lambda o: [o[1], (o[2], 1)],
    lambda o: {1: o[1]},
    lambda o: tw.Placeholder("p"),
    lambda o: None,
]


@pytest.mark.parametrize("function, cls", FUNCTIONS)
@pytest.mark.parametrize("index", INDEX_ERRORS)
def test_index_errors(function, cls, index, ops):
    a, i, j = ops
    # the index is converted first: a bad operand does not mask it
    for operand in (a[i, j], "a"):
        with pytest.raises(TypeError) as info:
            function(index(ops), operand)
        assert str(info.value).startswith("argument 'index': ")


def test_empty_index_is_refused(ops):
    a, i, j = ops
    with pytest.raises(TypeError) as info:
        tw.prod([], tw.sum(i, a[i, 0]))
    assert str(info.value) == "argument 'index': an index must name at least one element, but the sequence is empty"


def test_operand_errors(ops):
    a, i, j = ops
    with pytest.raises(TypeError) as info:
        tw.sum(i, "a")
    assert str(info.value) == "argument 'operand': failed to convert into expression."
    for operand in (a, tw.BinaryVar("x", shape=[2]), tw.Range):
        with pytest.raises(TypeError, match="argument 'operand'"):
            tw.sum(i, operand)
    with pytest.raises(tw.ModelingError) as info:
        tw.sum(i, tw.BinaryVar("x", shape=[3])[:])
    assert str(info.value) == (
        "dummy indexed BinaryVar with name 'x' must be called the `sum` or `prod` method to be converted into an "
        "expression."
    )


def test_signature_errors(ops):
    a, i, j = ops
    for call in (lambda: tw.sum(i), lambda: tw.sum(), lambda: tw.sum(i, 1, 2), lambda: tw.sum(i, operand=1, x=2)):
        with pytest.raises(TypeError):
            call()


def test_index_over_a_set_element(shape_of):
    e = tw.Placeholder("E", ndim=2)
    edge = tw.Element("e", belong_to=e)
    x = tw.BinaryVar("x", shape=[5])
    node = tw.sum(edge, x[edge[0]])
    assert shape_of(node.index) == shape_of(edge)


@pytest.mark.parametrize("function, cls", FUNCTIONS)
def test_classes(function, cls, ops, truth_refused):
    a, i, j = ops
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    node = function(i, a[i, 0])
    truth_refused(node)
    with pytest.raises(TypeError):
        hash(node)
    for attribute in ("index", "condition", "operand"):
        with pytest.raises(AttributeError):
            setattr(node, attribute, None)


@pytest.mark.parametrize("function, cls", FUNCTIONS)
def test_reductions_are_expressions(function, cls, ops, shape_of):
    a, i, j = ops
    node = function(i, a[i, 0])
    assert type(node + 1) is tw.AddOp
    outer = tw.sum(j, node)
    assert shape_of(outer.operand) == shape_of(node)
    assert type(tw.IntegerVar("x", lower_bound=node, upper_bound=1).lower_bound) is cls
