import ctypes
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
        tw.sum(I, a[I]),
        tw.prod(I, a[I]),
        tw.BinaryVar("x"),
        tw.IntegerVar("n", lower_bound=0, upper_bound=5),
        tw.ContinuousVar("c", lower_bound=0, upper_bound=1),
        tw.SemiIntegerVar("s", lower_bound=1, upper_bound=5),
        tw.SemiContinuousVar("t", lower_bound=1, upper_bound=5),
    ]


VARIABLE_CLASSES = (tw.BinaryVar, tw.IntegerVar, tw.ContinuousVar, tw.SemiIntegerVar, tw.SemiContinuousVar)


OPERATORS = [operator.add, operator.sub, operator.mul, operator.truediv, operator.mod, operator.pow]


@pytest.mark.parametrize("obj", scalar_objects(), ids=lambda o: type(o).__name__)
@pytest.mark.parametrize("op", OPERATORS, ids=lambda f: f.__name__)
def test_every_class_and_operator_keeps_the_left_operand_left(obj, op):
    if isinstance(obj, VARIABLE_CLASSES) and op in (operator.truediv, operator.mod, operator.pow):
        return  # the rules of decision variables, tested below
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


@pytest.mark.parametrize("obj", scalar_objects(), ids=lambda o: type(o).__name__)
def test_negation_slot_refuses_objects_of_other_classes(obj):
    # The slot is reachable with any object through the C API (ctypes here,
    # or another extension); it must not read a foreign object as its own.
    get_slot = ctypes.pythonapi.PyType_GetSlot
    get_slot.restype = ctypes.c_void_p
    get_slot.argtypes = [ctypes.py_object, ctypes.c_int]
    py_nb_negative = 30  # from CPython's typeslots.h
    negate = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object)(get_slot(type(obj), py_nb_negative))
    for other in (3, None, "x", tw.Placeholder("z") if not isinstance(obj, tw.Placeholder) else tw.NumberLit(1)):
        with pytest.raises(TypeError, match="bad operand type for unary -"):
            negate(other)
    assert tree(negate(obj)) == tree(-obj)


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


def test_every_arithmetic_class_has_all_number_slots():
    for obj in scalar_objects():
        cls = type(obj)
        expected = {"__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__", "__truediv__",
                    "__rtruediv__", "__pow__", "__rpow__", "__neg__"}
        assert expected <= set(dir(cls)), cls
        assert hasattr(cls, "__mod__") != isinstance(obj, VARIABLE_CLASSES), cls
        for absent in ("__floordiv__", "__pos__", "__abs__", "__iadd__", "__divmod__", "__matmul__"):
            assert not hasattr(cls, absent), (cls, absent)


def test_decision_variable_arithmetic():
    x, i = tw.BinaryVar("x"), tw.IntegerVar("i", lower_bound=0, upper_bound=3)
    y = tw.BinaryVar("y", shape=[3])
    assert tree(x + 0) == tree(x) and (x + 0) is not x
    assert tree(x * i)[0] == "MulOp" and tree(x * x)[0] == "MulOp"
    assert tree(-x) == ("MulOp", (("NumberLit", -1, "int"), ("BinaryVar", "x", 0)))
    assert tree(x / 2) == ("MulOp", (("BinaryVar", "x", 0), ("PowOp", ("NumberLit", 2, "int"), ("NumberLit", -1, "int"))))
    message = "the dimensionality of the BinaryVar { name: y } must be zero, but is actually 1"
    for f in [lambda: y + 1, lambda: 1 + y, lambda: -y, lambda: y * x, lambda: y + "a"]:
        with pytest.raises(tw.ModelingError) as e:
            f()
        assert str(e.value) == message
    with pytest.raises(TypeError, match="failed to convert into expression."):
        "a" + y
    with pytest.raises(TypeError, match="failed to convert into expression."):
        x + y


@pytest.mark.parametrize(
    "build, exc, message",
    [
        (lambda x, y, p: x / y, tw.ModelingError,
         'Cannot divide a BinaryVar named "x" by a decision variable or an expression containing a decision variable (right = y).'),
        (lambda x, y, p: 1 / x, tw.ModelingError, 'Cannot use a BinaryVar named "x" as a divisor (dividend = 1).'),
        (lambda x, y, p: p / x, tw.ModelingError, "a decision variable can be raised to only a positive power"),
        (lambda x, y, p: tw.NumberLit(1) / x, tw.ModelingError, "a decision variable can be raised to only a positive power"),
        (lambda x, y, p: x / 0, ZeroDivisionError, "division by zero"),
        (lambda x, y, p: x / "a", TypeError, "failed to convert into expression."),
        (lambda x, y, p: 2 ** x, tw.ModelingError, "the exponent contains a decision variable"),
        (lambda x, y, p: pow(tw.ln(p), x, 0), tw.ModelingError, "the exponent contains a decision variable"),
        (lambda x, y, p: x % p, tw.ModelingError, "the modulo op contains a decision variable"),
        (lambda x, y, p: p % x, tw.ModelingError, "the modulo op contains a decision variable"),
        (lambda x, y, p: x % 2, TypeError, "unsupported operand type"),
    ],
)
def test_decision_variable_division_and_powers(build, exc, message):
    with pytest.raises(exc) as e:
        build(tw.BinaryVar("x"), tw.BinaryVar("y"), P)
    assert message in str(e.value)


COMPARISONS = [
    (operator.lt, tw.LessThanOp, operator.gt, tw.GreaterThanOp),
    (operator.le, tw.LessThanEqualOp, operator.ge, tw.GreaterThanEqualOp),
    (operator.eq, tw.EqualOp, operator.eq, tw.EqualOp),
    (operator.ne, tw.NotEqualOp, operator.ne, tw.NotEqualOp),
    (operator.gt, tw.GreaterThanOp, operator.lt, tw.LessThanOp),
    (operator.ge, tw.GreaterThanEqualOp, operator.le, tw.LessThanEqualOp),
]


@pytest.mark.parametrize("obj", scalar_objects(), ids=lambda o: type(o).__name__)
@pytest.mark.parametrize("op, cls, mirrored, mirrored_cls", COMPARISONS, ids=lambda x: getattr(x, "__name__", ""))
def test_every_arithmetic_class_compares_into_nodes(obj, op, cls, mirrored, mirrored_cls):
    c = op(obj, Q)
    assert type(c) is cls and tree(c.left) == tree(obj) and tree(c.right) == tree(Q)
    # a number on the left reaches the object's slot mirrored, the object on the left
    r = op(2, obj)
    assert type(r) is mirrored_cls and tree(r.left) == tree(obj) and r.right.value == 2
    with pytest.raises(TypeError):
        hash(obj)
    with pytest.raises(TypeError, match="failed to convert into expression."):
        op(obj, None)


def test_comparison_errors():
    with pytest.raises(tw.ModelingError, match=r"Placeholder \{ name: d \} must be zero"):
        D < 1
    with pytest.raises(tw.ModelingError, match=r"Placeholder \{ name: d \} must be zero"):
        D == "a"
    with pytest.raises(TypeError, match="failed to convert into expression."):
        P < D
    with pytest.raises(TypeError, match="failed to convert into expression."):
        P == (P < 1)
    with pytest.raises(TypeError, match="Converting GreaterThanEqualOp to boolean"):
        0 <= P <= 10
    assert tree((P == True).right) == ("NumberLit", 1, "int")
    x = tw.BinaryVar("x")
    assert P in [P]
    with pytest.raises(TypeError, match="Converting EqualOp to boolean"):
        P in [x]


def test_logical_chains_nest_and_keep_the_left_operand_first():
    c1, c2, c3 = P < 1, Q != 2, P >= Q
    assert [type(t) for t in (c1 & c2 & c3).terms] == [tw.AndOp, tw.GreaterThanEqualOp]
    r = c1.__rand__(c2)
    assert type(r) is tw.AndOp and [type(t) for t in r.terms] == [tw.NotEqualOp, tw.LessThanOp]
    assert tree(r.terms[0]) == tree(c2)
    assert hash(c1) == hash(c1) and c1 == c1 and (c1 == 1) is False
    with pytest.raises(TypeError):
        ~c1
    with pytest.raises(TypeError):
        c1 < c2
    with pytest.raises(TypeError, match="failed to convert into expression."):
        P == c1


def test_long_logical_chain_builds_in_linear_time_and_frees():
    c = P < 1
    chain = c
    for _ in range(100_000):
        chain = chain & c
    assert type(chain) is tw.AndOp
    del chain
