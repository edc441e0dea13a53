import operator

import pytest

import tarnwick as tw
from conftest import tree

P = tw.Placeholder("p")
Q = tw.Placeholder("q")
D = tw.Placeholder("d", ndim=1)
I = tw.Element("i", 10)
E2 = tw.Element("e", tw.Placeholder("m", ndim=2))


def scalar_objects():
    a = tw.Placeholder("a", ndim=1)
    return [
        P,
        I,
        a[I],
        a.len_at(0),
        tw.NumberLit(2),
        tw.abs(P),
        tw.ceil(P),
        tw.floor(P),
        tw.ln(P),
        tw.log10(P),
        tw.log2(P),
        P + Q,
        P * Q,
        P**Q,
        P % Q,
        tw.min(P, Q),
        tw.max(P, Q),
    ]


OPERATORS = [operator.add, operator.sub, operator.mul, operator.truediv, operator.mod, operator.pow]


@pytest.mark.parametrize("obj", scalar_objects(), ids=lambda o: type(o).__name__)
@pytest.mark.parametrize("op", OPERATORS, ids=lambda f: f.__name__)
def test_every_class_and_operator_keeps_the_left_operand_left(obj, op):
    # A number on either side converts as a NumberLit would; the reflected
    # half keeps the Python left operand as the left argument.
    assert tree(op(obj, 3)) == tree(op(obj, tw.NumberLit(3)))
    assert tree(op(3, obj)) == tree(op(tw.NumberLit(3), obj))
    assert tree(op(obj, Q)) != tree(op(Q, obj)) or op in (operator.add, operator.mul)


@pytest.mark.parametrize("obj", scalar_objects(), ids=lambda o: type(o).__name__)
def test_negation(obj):
    n = -obj
    if isinstance(obj, tw.NumberLit):
        assert tree(n) == ("NumberLit", -2, "int")
    else:
        assert tree(n) == tree(tw.NumberLit(-1) * obj)
        assert tree(n)[1][0] == ("NumberLit", -1, "int")


def test_results_are_new_objects_and_receivers_unchanged():
    x = P + 0
    assert x is not P and tree(x) == tree(P)
    s = P + Q
    before = tree(s)
    t = s + 1
    assert tree(s) == before and tree(t) == ("AddOp", (("Placeholder", "p"), ("Placeholder", "q"), ("NumberLit", 1, "int")))
    u = P
    u += 1
    assert u is not P and tree(P) == ("Placeholder", "p")


def test_number_literals_fold():
    cases = [
        (tw.NumberLit(2) + tw.NumberLit(3), 5),
        (tw.NumberLit(2) + 3, 5),
        (3 + tw.NumberLit(2), 5),
        (tw.NumberLit(2) + 0.5, 2.5),
        (tw.NumberLit(2) * 0.5, 1.0),
        (tw.NumberLit(2) + True, 3),
        (5 - tw.NumberLit(2.0), 3.0),
        (tw.NumberLit(2.0) - 5, -3.0),
        (-tw.NumberLit(2.5), -2.5),
    ]
    for result, value in cases:
        assert isinstance(result, tw.NumberLit)
        assert result.value == value and type(result.value) is type(value)
    assert tree(tw.NumberLit(0.0) - 0) == ("NumberLit", 0, "int")
    assert tree(tw.NumberLit(0.0) + 0) == ("NumberLit", 0.0, "float")
    z = -tw.NumberLit(0.0)
    assert str(z.value) == "-0.0"


def test_integer_overflow_moves_to_floats():
    assert (tw.NumberLit(9223372036854775807) + 1).value == 9223372036854775808.0
    assert (-tw.NumberLit(-9223372036854775808)).value == 9223372036854775808.0
    assert (tw.NumberLit(2) + 2**70).value == float(2**70)
    with pytest.raises(TypeError, match="failed to convert into expression."):
        tw.NumberLit(2) + 10**400


def test_power_with_modulo():
    assert tree(pow(2, P, 3)) == ("ModOp", ("PowOp", ("NumberLit", 2, "int"), ("Placeholder", "p")), ("NumberLit", 3, "int"))
    assert tree(pow(P, 2, None)) == tree(P**2)
    assert tree(pow(P, 2, 3)) == tree((P**2) % 3)
    with pytest.raises(TypeError, match="unsupported operand type"):
        pow(2, 3, P)
    with pytest.raises(TypeError, match="failed to convert into expression."):
        pow(P, Q, "m")
    with pytest.raises(ZeroDivisionError, match="modulo by zero"):
        pow(tw.NumberLit(2), 3, 0)


def test_other_operand_never_falls_back():
    class O:
        called = False

        def __radd__(self, other):
            O.called = True
            return "O"

    with pytest.raises(TypeError) as e:
        P + O()
    assert str(e.value) == "failed to convert into expression." and not O.called
    for bad in ["a", [1], None]:
        with pytest.raises(TypeError, match="failed to convert into expression."):
            P + bad
        with pytest.raises(TypeError, match="failed to convert into expression."):
            bad * P


def test_receivers_with_dimensions():
    message = "the dimensionality of the Placeholder { name: d } must be zero, but is actually 1"
    for f in [lambda: D + 1, lambda: 1 + D, lambda: -D, lambda: D + "a", lambda: D**2]:
        with pytest.raises(tw.ModelingError) as e:
            f()
        assert str(e.value) == message
    with pytest.raises(TypeError, match="failed to convert into expression."):
        P + D
    with pytest.raises(TypeError, match="failed to convert into expression."):
        "a" + D
    with pytest.raises(tw.ModelingError, match="the dimensionality of the Element { name: e } must be zero, but is actually 1"):
        E2 * 2


def test_errors_of_the_arithmetic_pass_through():
    with pytest.raises(ZeroDivisionError, match="division by zero"):
        P / 0
    with pytest.raises(ZeroDivisionError, match="modulo by zero"):
        P % 0.0
    with pytest.raises(ZeroDivisionError, match="zero cannot be raised to a negative power"):
        tw.NumberLit(0) ** -1


def test_operators_without_slots():
    for f in [lambda: P // 2, lambda: +P, lambda: abs(P), lambda: divmod(P, 2), lambda: P @ P]:
        with pytest.raises(TypeError):
            f()
