# The condition classes: comparisons and logical combinations, built by the
# comparison operators of the expression classes and the logical operators
# of the condition classes, and used as conditions of reductions.
import pytest

import tarnwick as tw

COMPARISONS = [tw.EqualOp, tw.NotEqualOp, tw.LessThanOp, tw.LessThanEqualOp, tw.GreaterThanOp, tw.GreaterThanEqualOp]
LOGICAL = [tw.AndOp, tw.OrOp, tw.XorOp]


@pytest.mark.parametrize("cls, getters", [(c, {"left", "right"}) for c in COMPARISONS] + [(c, {"terms"}) for c in LOGICAL])
def test_condition_classes(cls, getters):
    assert cls.__module__ == "tarnwick"
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert getters <= set(vars(cls))
    # Compared and hashed by identity: the class defines neither.
    for name in ("__eq__", "__lt__", "__hash__", "__add__"):
        assert name not in vars(cls)
    assert cls.__hash__ is object.__hash__
    assert {"__bool__", "__and__", "__rand__", "__or__", "__ror__", "__xor__", "__rxor__"} <= set(vars(cls))


@pytest.mark.parametrize("condition", [True, 1, tw.NumberLit(1), tw.Placeholder("p"), "i < 3"])
def test_non_conditions_are_refused_in_an_index(condition):
    i = tw.Element("i", belong_to=3)
    with pytest.raises(TypeError, match="argument 'index'"):
        tw.sum((i, condition), i)


@pytest.fixture
def ops():
    i = tw.Element("i", belong_to=tw.Placeholder("n"))
    return i, tw.Placeholder("p"), tw.Placeholder("q")


KINDS = [
    (lambda l, r: l == r, tw.EqualOp),
    (lambda l, r: l != r, tw.NotEqualOp),
    (lambda l, r: l < r, tw.LessThanOp),
    (lambda l, r: l <= r, tw.LessThanEqualOp),
    (lambda l, r: l > r, tw.GreaterThanOp),
    (lambda l, r: l >= r, tw.GreaterThanEqualOp),
]


@pytest.mark.parametrize("compare, cls", KINDS)
def test_comparison_objects(compare, cls, ops, shape_of, truth_refused):
    i, p, q = ops
    c = compare(p, q + 1)
    assert type(c) is cls
    assert shape_of(c.left) == shape_of(p) and shape_of(c.right) == shape_of(q + 1)
    assert c.left is not c.left
    truth_refused(c)
    # identity comparison and hash: equal nodes are distinct objects
    d = compare(p, q + 1)
    assert c == c and c != d and len({c, d}) == 2


def test_reflected_comparison(ops, shape_of):
    i, p, q = ops
    c = 3 <= p
    assert type(c) is tw.GreaterThanEqualOp
    assert shape_of(c.left) == shape_of(p) and c.right.value == 3


LOGICAL_OPERATORS = [(lambda a, b: a & b, tw.AndOp), (lambda a, b: a | b, tw.OrOp), (lambda a, b: a ^ b, tw.XorOp)]


@pytest.mark.parametrize("combine, cls", LOGICAL_OPERATORS)
def test_logical_objects(combine, cls, ops, shape_of, truth_refused):
    i, p, q = ops
    a, b, c = p < q, i != 2, q >= 1
    ab = combine(a, b)
    assert type(ab) is cls
    assert [shape_of(t) for t in ab.terms] == [shape_of(a), shape_of(b)]
    assert ab.terms is not ab.terms
    abc = combine(ab, c)
    assert [type(t) for t in abc.terms] == [cls, type(c)]
    assert shape_of(abc.terms[0]) == shape_of(ab)
    nested = combine(a, combine(b, c))
    assert [type(t) for t in nested.terms] == [type(a), cls]
    truth_refused(ab)
    again = combine(a, b)
    assert ab != again and len({ab, again}) == 2


def test_logical_operands_must_be_conditions(ops):
    i, p, q = ops
    with pytest.raises(TypeError, match="failed to convert into a conditional expression."):
        (p < q) & 1
    with pytest.raises(TypeError, match="failed to convert into a conditional expression."):
        True | (p < q)


def test_conditions_in_reductions(ops, shape_of):
    i, p, q = ops
    j = tw.Element("j", belong_to=3)
    a = tw.Placeholder("a", ndim=2)
    x = tw.BinaryVar("x", shape=[3, 3])
    node = tw.sum((i, i != 2), a[i, 0])
    assert type(node.condition) is tw.NotEqualOp
    assert shape_of(node.condition.left) == shape_of(i) and node.condition.right.value == 2
    nested = tw.prod([(i, (i < p) | (i > q)), j], x[i, j])
    assert type(nested.condition) is tw.OrOp
    assert type(nested.operand) is tw.ProdOp and nested.operand.condition is None
    assert shape_of(nested.operand.index) == shape_of(j)
    # a decision variable in the operand is fine, in a condition it is not
    assert type(tw.sum(i, x[i, 0])) is tw.SumOp
    for index in ((i, x[i, 0] == 1), [j, (i, (i < 2) & (x[i, 0] >= 1))]):
        with pytest.raises(tw.ModelingError) as info:
            tw.sum(index, a[i, j])
        assert str(info.value) == "the condition expression contains a decision variable"
    # a list of an element and a condition is two indices, the second no index
    with pytest.raises(TypeError, match="argument 'index'"):
        tw.sum([i, i < 3], a[i, 0])


def test_terms_read_while_a_finalizer_drops_the_node(during_collection):
    # Allocating the list collects garbage whose finalizer moves the
    # condition to a copy of its node and frees the old node.
    p = tw.Placeholder("p")
    c = (p <= 1) & (p >= 0)
    holder = [tw.sum((tw.Element("i", 3), c), p)]
    terms = during_collection(lambda: (c.set_latex("c"), holder.clear()), lambda: c.terms)
    assert [str(t) for t in terms] == ["p <= 1", "p >= 0"]
