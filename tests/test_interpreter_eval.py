import math
import signal
import sys
import types

import numpy as np
import pytest

import tarnwick as tw
from child_interrupt import SECOND, seconds_to_interrupt

N = tw.Placeholder("N")
a = tw.Placeholder("a")
b = tw.Placeholder("b")
i = tw.Element("i", belong_to=(0, 3))


def form(f):
    return f.WhichOneof("function")


def linear(f):
    assert form(f) == "linear"
    return [(t.id, t.coefficient) for t in f.linear.terms], f.linear.constant


def raises(exc, message, call):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == message


def test_scalars():
    k = tw.Element("k", belong_to=N)
    data = {"N": 3, "a": 2.0, "b": 5.0, "v": [1.0, 2.0, 3.0]}
    v = tw.Placeholder("v", ndim=1)
    empty = tw.Element("e", belong_to=(N, N))
    cases = [
        (tw.sum(empty, empty), -0.0),
        (tw.prod(empty, empty), 1.0),
        (tw.sum(tw.Element("r", belong_to=(0, 2.9)), 1), 2.0),
        (v[1.9], 2.0),
        (tw.sum(k, k), 3.0),
        (tw.max(a, b), 5.0),
        (tw.min(a, math.nan), 2.0),
        (tw.max(math.nan, a), 2.0),
        (tw.sum((k, k != 1), v[k]), 4.0),
        (tw.abs(-a) + tw.ceil(1.5) + tw.floor(-1.5), 2.0),
        (tw.ln(0), -math.inf),
        (a ** b % 10, 2.0),
        (v.len_at(0), 3.0),
        (2**53, 9007199254740992.0),
    ]
    for expression, want in cases:
        got = tw.Interpreter(data).eval_scalar(expression)
        assert got == want or (math.isnan(want) and math.isnan(got)), expression
        assert math.copysign(1.0, got) == math.copysign(1.0, want), expression
    assert math.isnan(tw.Interpreter({}).eval_scalar(tw.ln(-1)))


def test_scalar_errors():
    x = tw.BinaryVar("x")
    v = tw.Placeholder("v", ndim=1)
    cases = [
        ({}, tw.sum(tw.Element("r", belong_to=(-1, 2)), 1), "Subscript must be non-negative"),
        ({"a": 1}, a + x, "Interpreter tried to evaluate the decision variable 'x' as a determined scalar."),
        ({}, a, "Instance data 'a' not found"),
        ({"a": np.array(1.0)}, a, "Try to evaluate a non-scalar value 'a' as a scalar"),
        ({"a": [1.0, 2.0]}, a, "Dimension mismatch for placeholder 'a': expected 0, got 1"),
        ({}, tw.NumberLit(2**53 + 1) + 0,
         "Integer value '9007199254740993' cannot be represented as a 64-bit floating point number"),
        ({"v": [1.0, 2.0]}, v[5], "Index [5] is out of range for shape [2]"),
        ({"v": [1.0, 2.0]}, v[-a], "Instance data 'a' not found"),
        ({"a": 1}, i, "Unbound element 'i' is used"),
        # No short circuit: the second term fails although the first is true.
        ({"a": 1}, tw.sum((i, (a == 1) | (b == 1)), 1), "Instance data 'b' not found"),
    ]
    for data, expression, message in cases:
        raises(tw.InterpreterError, message, lambda: tw.Interpreter(data).eval_scalar(expression))


def test_bindings_are_gone_after_a_failure():
    interpreter = tw.Interpreter({"a": 1})
    raises(tw.InterpreterError, "Instance data 'b' not found", lambda: interpreter.eval_scalar(tw.sum(i, b)))
    raises(tw.InterpreterError, "Unbound element 'i' is used", lambda: interpreter.eval_scalar(i))
    assert str(interpreter).endswith("element_stack: {} }")
    # Also when exhausted memory ends the evaluation: a set of 1e300 values.
    interpreter.insert_instance_data("a", 1e300)
    with pytest.raises(MemoryError):
        interpreter.eval_scalar(tw.sum(i, tw.sum(tw.Element("k", belong_to=a), 1)))
    raises(tw.InterpreterError, "Unbound element 'i' is used", lambda: interpreter.eval_scalar(i))


# Expressions that take many seconds to evaluate, and a time well into the
# evaluation at which to interrupt each besides its start.
LONG_EVALUATIONS = {
    "sum of 10^10 numbers": ("tw.sum([k, l], k)", 2.0),
    "sum of 10^10 terms": ('tw.sum([k, l], tw.BinaryVar("z", shape=(10**5,))[k])', 2.0),
    "binary power": ('tw.BinaryVar("x") ** 10**6', 2.0),
    "power of a sum": ('(y[0] + y[1] + 1) ** 10**4', 2.0),
    # A product of degree 10^5, folded one factor at a time: monomials of
    # tens of thousands of ids are copied and sorted at each step.
    "power of high degree": ('tw.IntegerVar("v", lower_bound=0, upper_bound=1) ** 10**5', 5.0),
    # 26 million products of two quadratics of 5000 entries, then sorted and
    # merged for seconds.
    "product of two large quadratics": ('tw.sum(tw.Element("m", belong_to=100), y[tw.Element("m", belong_to=100)]) ** 4',
                                        4.0),
}


# Ctrl-C stops each within a second, and the interpreter it ran on works on:
# no element is left bound, the variables met are registered.
@pytest.mark.parametrize("expression, delay", [
    pytest.param(expression, delay, id=f"{name}-{delay}")
    for name, (expression, later) in LONG_EVALUATIONS.items() for delay in (0.3, later)
])
def test_ctrl_c_stops_a_long_evaluation(expression, delay):
    lag = seconds_to_interrupt("interpreter.eval_expr(expression)", f"""
k, l = tw.Element("k", belong_to=(0, 10**5)), tw.Element("l", belong_to=(0, 10**5))
y = tw.BinaryVar("y", shape=(100,))
interpreter = tw.Interpreter({{}})
expression = {expression}
""", """
assert str(interpreter).endswith("element_stack: {} }")
try:
    interpreter.eval_scalar(tw.Element("k", belong_to=3))
except tw.InterpreterError as e:
    assert str(e) == "Unbound element 'k' is used"
assert interpreter.eval_scalar(tw.sum(tw.Element("s", belong_to=3), 1)) == 3.0
before = interpreter.num_decision_variables
assert [t.id for t in interpreter.eval_expr(tw.BinaryVar("w")).linear.terms] == [before]
assert interpreter.num_decision_variables == before + 1
""", delay=delay)
    assert lag < SECOND


def test_expressions():
    x = tw.BinaryVar("x", shape=(3,))
    y = tw.IntegerVar("y", lower_bound=a, upper_bound=b)
    interpreter = tw.Interpreter({"a": -1, "b": 4})
    assert interpreter.num_decision_variables == 0
    assert linear(interpreter.eval_expr(x[1])) == ([(1, 1.0)], 0.0)
    assert interpreter.num_decision_variables == 3
    f = interpreter.eval_expr(2 * x[0] + x[2] - 1)
    assert linear(f) == ([(0, 2.0), (2, 1.0)], -1.0)
    empty = tw.Element("e", belong_to=(b, b))
    assert form(interpreter.eval_expr(tw.sum(empty, x[0]))) == "constant"
    assert interpreter.eval_expr(tw.sum(empty, x[0])).constant == 0.0
    assert interpreter.eval_expr(a * 2).constant == -2.0
    assert interpreter.eval_expr(tw.max(a, b)).constant == 4.0
    q = interpreter.eval_expr(x[0] * x[1]).quadratic
    assert (list(q.rows), list(q.columns), list(q.values)) == ([0], [1], [1.0])
    p = interpreter.eval_expr(y ** 3).polynomial
    assert [(list(m.ids), m.coefficient) for m in p.terms] == [([3, 3, 3], 1.0)]
    assert linear(interpreter.eval_expr(y ** 1)) == ([(3, 1.0)], 0.0)
    # Ids stay: a second evaluation meets the same numbering.
    assert linear(interpreter.eval_expr(x[1] + y)) == ([(1, 1.0), (3, 1.0)], 0.0)
    variable = interpreter.get_decision_variable_by_id(3)
    assert (variable.name, variable.kind, variable.bound.lower, variable.bound.upper) == ("y", 2, -1.0, 4.0)
    assert interpreter.get_decision_variable_by_name("x", [2]).id == 2
    assert list(interpreter.get_decision_variable_by_name("x", (2,)).subscripts) == [2]
    interpreter.insert_instance_data("b", 7)
    interpreter.eval_expr(y)
    assert interpreter.get_decision_variable_by_name("y").bound.upper == 7.0


def test_expression_errors():
    x = tw.BinaryVar("x", shape=(3,))
    s = tw.BinaryVar("s")
    cases = [
        (s ** 2.5, "The exponent of the power operator must be a non-negative integer when the base contains "
                   "decision variables, but got 2.5 on the base `s`"),
    ]
    for expression, message in cases:
        raises(tw.InterpreterError, message, lambda: tw.Interpreter({"a": -1}).eval_expr(expression))

    interpreter = tw.Interpreter({})
    raises(tw.InterpreterError, "Subscript for decision variable 'x' out of range: Subscript([5]) not in Shape([3])",
           lambda: interpreter.eval_expr(x[5]))
    assert interpreter.num_decision_variables == 3
    raises(tw.InterpreterError, "Subscript for decision variable 'x' out of range: Subscript([]) not in Shape([3])",
           lambda: interpreter.get_decision_variable_by_name("x"))
    raises(tw.InterpreterError, "Unknown decision variable name 'z'",
           lambda: interpreter.get_decision_variable_by_name("z"))
    raises(tw.InterpreterError, "Unknown decision variable ID 3", lambda: interpreter.get_decision_variable_by_id(3))
    with pytest.raises(TypeError, match="^argument 'subscript': Can't extract `str` to `Vec`$"):
        interpreter.get_decision_variable_by_name("x", "0")
    with pytest.raises(TypeError, match="^argument 'expr': failed to convert into expression.$"):
        interpreter.eval_expr("x")
    with pytest.raises(TypeError, match="^argument 'constraints': "):
        interpreter.eval_constraints(x[0] == 1)


POWER_BASE_MESSAGE = ("The exponent of the power operator must be a non-negative integer when the base contains "
                      "decision variables, but got {} on the base `x[0] + x[1]`")


# 2**64 itself saturates to 2**64 - 1 on the way to an integer, and that
# converts back to 2**64: it must fail like every other value out of range.
# A whole value is written with its exact digits, any other in the shortest
# digits that read back as the float.
@pytest.mark.parametrize("exponent, text", [
    (2.0**64, "18446744073709551616"),
    (math.nextafter(2.0**64, math.inf), "18446744073709555712"),
    (2.0**65, "36893488147419103232"),
    (1e20, "100000000000000000000"),
    (1e23, "99999999999999991611392"),
    (math.inf, "inf"),
    (math.nan, "NaN"),
    (0.1, "0.1"),
    (math.nextafter(2.0, 3.0), "2.0000000000000004"),
])
def test_power_exponents_out_of_range_are_refused(exponent, text):
    x = tw.BinaryVar("x", shape=(2,))
    raises(tw.InterpreterError, POWER_BASE_MESSAGE.format(text),
           lambda: tw.Interpreter({}).eval_expr((x[0] + x[1]) ** exponent))


def summary(f):
    kind = form(f)
    if kind == "quadratic":
        return kind, list(f.quadratic.rows), list(f.quadratic.columns), list(f.quadratic.values)
    if kind == "polynomial":
        return kind, [(list(m.ids), m.coefficient) for m in f.polynomial.terms]
    return (kind, f.constant) if kind == "constant" else (kind, linear(f))


@pytest.mark.parametrize("exponent, want", [
    (1.0, ("linear", ([(0, 1.0)], 0.0))),
    (2.0, ("quadratic", [0], [0], [1.0])),
    (4.0, ("polynomial", [([0, 0, 0, 0], 1.0)])),
])
def test_power_exponents_in_range(exponent, want):
    y = tw.BinaryVar("y")
    assert summary(tw.Interpreter({}).eval_expr(y ** exponent)) == want


# The values of a set are made before the first is read: a range whose
# length no memory holds fails at once, saying what it could not allocate.
# An end past 2**64 - 1 (2**64, inf) is an index, which saturates there.
@pytest.mark.parametrize("end, count", [
    (2**63, 2**63),
    (2.0**63, 2**63),
    (2**64, 2**64 - 1),
    (math.inf, 2**64 - 1),
    (2**62, 2**62),
])
def test_ranges_beyond_memory_say_what_they_could_not_allocate(end, count):
    x = tw.BinaryVar("x")
    k = tw.Element("k", belong_to=(0, N))
    n = tw.Element("n", belong_to=N)
    interpreter = tw.Interpreter({"N": end})
    message = f"Cannot allocate memory for the {count} elements of the range from 0 to {count}"
    for call in (lambda: interpreter.eval_scalar(tw.sum(k, k)), lambda: interpreter.eval_expr(tw.sum(k, x)),
                 lambda: interpreter.eval_expr(tw.sum(n, x * n)), lambda: interpreter.eval_scalar(tw.prod(k, 2)),
                 lambda: interpreter.eval_constraints(tw.Constraint("c", x <= k, forall=[k]))):
        raises(MemoryError, message, call)
    assert str(interpreter).endswith("element_stack: {} }")
    assert interpreter.eval_scalar(tw.sum(tw.Element("s", belong_to=(0, 3)), 1)) == 3.0


def test_variable_blocks_beyond_the_id_space_are_refused():
    big = tw.BinaryVar("big", shape=(2**32, 2**32))
    raises(tw.InterpreterError, "Decision variable 'big' of shape [4294967296, 4294967296] needs more ids than the "
                                "64-bit id space has left after 0", lambda: tw.Interpreter({}).eval_expr(big[0, 0]))
    # One that fits is handed out, and its entries are found by id.
    wide = tw.BinaryVar("wide", shape=(2**62,))
    interpreter = tw.Interpreter({})
    assert linear(interpreter.eval_expr(wide[2**61])) == ([(2**61, 1.0)], 0.0)
    assert interpreter.num_decision_variables == 2**62
    assert list(interpreter.get_decision_variable_by_id(2**62 - 1).subscripts) == [2**62 - 1]


def constraints(interpreter, constraint):
    return [(c.id, c.equality, list(c.subscripts), dict(c.parameters), linear(c.function) if form(c.function) == "linear"
             else form(c.function)) for c in interpreter.eval_constraints(constraint)]


def test_constraints():
    x = tw.BinaryVar("x", shape=(3,))
    interpreter = tw.Interpreter({})
    c = tw.Constraint("c", x[i] == 1, forall=[i])
    want = [(k, 1, [k], {"forall.i": str(k)}, ([(k, 1.0)], -1.0)) for k in range(3)]
    assert constraints(interpreter, c) == want
    assert constraints(interpreter, c) == want
    assert constraints(interpreter, tw.Constraint("d", x[0] <= 1)) == [(3, 2, [], {}, ([(0, 1.0)], -1.0))]
    z = tw.ContinuousVar("z", lower_bound=0, upper_bound=1)
    interpreter = tw.Interpreter({"a": 2})
    assert constraints(interpreter, tw.Constraint("le", a <= z)) == [(0, 2, [], {}, ([(0, -1.0)], 2.0))]
    assert constraints(interpreter, tw.Constraint("ge", a >= z)) == [(1, 2, [], {}, ([(0, 1.0)], -2.0))]
    assert constraints(interpreter, tw.Constraint("le", a <= z)) == [(0, 2, [], {}, ([(0, -1.0)], 2.0))]
    raises(tw.InterpreterError,
           "Constraint 'le' already has subscript ConstraintSubscript([]) with conflicting definion!\n"
           "    old: UserInput { left: a, right: z, sense: LESS_THAN_EQUAL }\n"
           "    new: UserInput { left: a, right: 2 * z, sense: LESS_THAN_EQUAL }",
           lambda: interpreter.eval_constraints(tw.Constraint("le", a <= 2 * z)))


def test_forall_expansion():
    x = tw.BinaryVar("x", shape=(3,))
    A = tw.Placeholder("A", ndim=2)
    row = tw.Element("row", belong_to=A)
    entry = tw.Element("entry", belong_to=row)
    S = tw.Placeholder("S", ndim=1)
    s = tw.Element("s", belong_to=S)
    data = {"A": [[1, 2], [3, 4]], "S": [2.5, 0.0]}

    c = tw.Constraint("c", x[i] == 1, forall=[(i, i != 1)])
    assert [r[2] for r in constraints(tw.Interpreter(data), c)] == [[0], [2]]

    # The element's set waits for its element; subscripts keep the given order.
    got = constraints(tw.Interpreter({"A": [[0, 1], [2, 1]]}), tw.Constraint("c", x[entry] <= 1, forall=[entry, row]))
    assert [r[3] for r in got] == [
        {"forall.entry": "0", "forall.row": "[0,1]"},
        {"forall.entry": "1", "forall.row": "[0,1]"},
        {"forall.entry": "2", "forall.row": "[2,1]"},
        {"forall.entry": "1", "forall.row": "[2,1]"},
    ]
    assert all(r[2] == [] for r in got)

    got = constraints(tw.Interpreter(data), tw.Constraint("c", x[s] <= 1, forall=[s]))
    assert [(r[2], r[3]) for r in got] == [([2], {"forall.s": "2.5"}), ([0], {"forall.s": "0"})]

    empty = tw.Element("e", belong_to=(N, N))
    assert tw.Interpreter({"N": 0}).eval_constraints(tw.Constraint("c", x[empty] == 1, forall=[empty])) == []

    E = tw.Placeholder("E", ndim=2)
    j = tw.Element("j", belong_to=E[i])
    raises(tw.InterpreterError, "Unbound element 'i' is used",
           lambda: tw.Interpreter({"E": [[0]]}).eval_constraints(tw.Constraint("c", x[j] + x[i] == 1, forall=[j, i])))


def test_borrows():
    interpreter = tw.Interpreter({"a": 1})
    x = tw.BinaryVar("x")
    seen = []

    class Function:
        @staticmethod
        def from_bytes(data):
            for call in (lambda: interpreter.num_decision_variables, lambda: interpreter.eval_scalar(1),
                         lambda: interpreter.insert_instance_data("b", 2)):
                try:
                    call()
                except RuntimeError as e:
                    seen.append(str(e))
            return data

    stand_in = types.ModuleType("qeld.v1")
    stand_in.Function = Function
    saved = sys.modules.get("qeld.v1")
    sys.modules["qeld.v1"] = stand_in
    try:
        assert interpreter.eval_expr(x) == bytes.fromhex("12 0B 0A 09 11 00 00 00 00 00 00 F0 3F")
    finally:
        if saved is None:
            del sys.modules["qeld.v1"]
        else:
            sys.modules["qeld.v1"] = saved
    assert seen == ["Already mutably borrowed", "Already borrowed", "Already borrowed"]
    # Released afterwards, after a failure too.
    with pytest.raises(tw.InterpreterError):
        interpreter.eval_scalar(x)
    interpreter.insert_instance_data("b", 2)
    assert interpreter.num_decision_variables == 1


def test_deep_input_does_not_recurse():
    x = tw.ContinuousVar("x", lower_bound=0, upper_bound=1)
    e = a
    for _ in range(100_000):
        e = (e + 1) * a
    assert tw.Interpreter({"a": 1}).eval_scalar(e) == 100_001.0
    f = tw.Interpreter({"a": 1}).eval_expr(e * x)
    assert linear(f) == ([(0, 100_001.0)], 0.0)
    nested = 1.0
    for _ in range(100_000):
        nested = [nested]
    assert tw.JaggedArray(nested).dim == 100_000
    with pytest.raises(ValueError):
        tw.Interpreter({"a": nested}).get_instance_data("a")


def test_fast_sums_agree_with_the_general_path():
    # A factor that is itself a sum takes the operand off the fast fold;
    # times 1.0 it changes no bit, so both encodings must be equal.
    one = tw.sum(tw.Element("one", belong_to=(0, 1)), 1.0)
    n = 5
    d = tw.Placeholder("d", ndim=2)
    e = tw.Placeholder("e", ndim=2)
    lb = tw.Placeholder("lb", ndim=1)
    ub = tw.Placeholder("ub")
    x = tw.BinaryVar("x", shape=(n, n))
    y = tw.ContinuousVar("y", shape=(n,), lower_bound=lb, upper_bound=ub * 2)
    bodies = [
        lambda s, t: d[s, t],
        lambda s, t: d[s, t] * y[t],
        lambda s, t: y[t] * d[s, t] * 2,
        lambda s, t: d[s, t] * x[s, t] * x[(s + 1) % n, t],
        lambda s, t: x[s, t] * x[s, t] * d[t, s],
        lambda s, t: d[s, t] * y[t] * d[t, s] * x[s, t],
        lambda s, t: x[s, (t + 1) % n] * y[s],
        # Leading factors that the inner element does not reach.
        lambda s, t: d[s, s] * 2 * x[s, t] * x[t, s],
        lambda s, t: -d[s, 0] * y[t],
        # Remainders, whose zeros keep the dividend's sign (seen through a
        # power of -1), of finite numbers: with NaNs of both signs about,
        # which one a sum keeps is the compiler's choice.
        lambda s, t: (e[s, t] % 3) ** -1 * y[t],
        lambda s, t: (e[t, s] % -2) ** -1 * x[s, t] * x[t, s],
    ]
    specials = [0.0, -0.0, 1e-17, -1e-17, 2.220446049250313e-16, 1.0, -2.5, 1e-300, 3.0, -3.0]
    rng = np.random.default_rng(7)
    stand_in = types.ModuleType("qeld.v1")
    stand_in.Function = type("Function", (), {"from_bytes": staticmethod(lambda data: data)})
    saved = sys.modules.get("qeld.v1")
    sys.modules["qeld.v1"] = stand_in
    try:
        for trial in range(30):
            values = rng.choice(specials, size=(n, n))
            if trial % 3 == 0:
                values[rng.integers(n), rng.integers(n)] = math.nan
            if trial % 5 == 0:
                values[rng.integers(n), rng.integers(n)] = math.inf
            data = {"d": values, "e": rng.choice(specials, size=(n, n)), "lb": rng.choice(specials, size=n),
                    "ub": rng.choice(specials)}
            def agree(fast_sum, general_sum, case):
                fast = tw.Interpreter(data)
                slow = tw.Interpreter(data)
                # Same registrations first, so that ids agree.
                fast.eval_expr(x[0, 0] + y[0])
                slow.eval_expr(x[0, 0] + y[0])
                assert fast.eval_expr(fast_sum) == slow.eval_expr(general_sum), (trial, case)
                assert str(fast) == str(slow)

            for body in bodies:
                # One term alone, a sum of several, and sums of sums. An
                # inner sum times one is finished before the sum above
                # takes it: sums of sums merged once must agree with that.
                for s_end, t_end in ((1, 1), (1, n), (n, 1), (n, n)):
                    s = tw.Element("s", belong_to=(0, s_end))
                    t = tw.Element("t", belong_to=(0, t_end))
                    fast = tw.sum(s, tw.sum(t, body(s, t)))
                    agree(fast, tw.sum(s, tw.sum(t, body(s, t) * one)), (body(s, t), s_end, t_end))
                    agree(fast, tw.sum(s, one * tw.sum(t, body(s, t) * one)), (body(s, t), s_end, t_end, "finished"))
                # Three levels, as one list of elements: the middle sum
                # hands its unfinished fold up as well.
                r = tw.Element("r", belong_to=(0, 2))
                s = tw.Element("s", belong_to=(0, n))
                t = tw.Element("t", belong_to=(0, n))
                fast = tw.sum([r, s, t], body(s, t) * (r + 1))
                agree(fast, tw.sum(r, tw.sum(s, tw.sum(t, body(s, t) * (r + 1) * one))), (body(s, t), "three levels"))
                agree(fast, tw.sum(r, one * tw.sum(s, one * tw.sum(t, body(s, t) * (r + 1) * one))),
                      (body(s, t), "three levels finished"))
    finally:
        if saved is None:
            del sys.modules["qeld.v1"]
        else:
            sys.modules["qeld.v1"] = saved


def test_fast_sums_fail_and_read_rows_as_the_general_path_does(monkeypatch):
    # Sums over rows of data, reading the summed row and rows that stay
    # bound; out-of-range and negative indices, and a scalar read as an
    # array, must end as the general path ends.
    one = tw.sum(tw.Element("one", belong_to=(0, 1)), 1.0)
    n = 4
    E = tw.Placeholder("E", ndim=2)
    J = tw.Placeholder("J", ndim=2, jagged=True)
    d = tw.Placeholder("d", ndim=2)
    c = tw.Placeholder("c")
    x = tw.BinaryVar("x", shape=(n, n))
    y = tw.ContinuousVar("y", shape=(n,), lower_bound=-1, upper_bound=c)
    z = tw.BinaryVar("z", shape=(n,))
    e = tw.Element("e", belong_to=E)
    f = tw.Element("f", belong_to=E)
    g = tw.Element("g", belong_to=J)
    k = tw.Element("k", belong_to=(0, n))
    # Rows of jagged data, of unequal lengths, read at a bound row.
    K = tw.Placeholder("K", ndim=2, jagged=True)
    r = tw.Element("r", belong_to=(0, 3))
    beyond = tw.Element("beyond", belong_to=(0, 4))
    along = tw.Element("along", belong_to=(0, K[r].len_at(0)))
    sums = [
        lambda m: tw.sum(r, tw.sum(along, K[r, along] * y[K[r, along]] * m)),
        lambda m: tw.sum(r, tw.sum(k, K[r, k] * x[k, K[r, (k + 1) % n]] * m)),
        lambda m: tw.sum(beyond, tw.sum(k, K[beyond, k % 3] * K[c, k - c] * y[k] * m)),
        lambda m: tw.sum(r, tw.sum(k, K[r, k] * 2.5 * k * y[K[r, k]] * m)),
        lambda m: tw.sum(r, tw.sum(k, K[r, k] * z[K[r, k]] * m)),
        lambda m: tw.sum(e, d[e[0], e[1]] * x[e[1], e[0]] * m),
        lambda m: tw.sum(f, tw.sum(e, x[e[0], f[1]] * y[e[1]] * (f[0] + c) * m)),
        lambda m: tw.sum(g, g[0] * x[g[1], g[0]] * m),
        lambda m: tw.sum(k, d[k, k + c] * y[k] * m),
        lambda m: tw.sum(k, x[k, (k - c) % n] * x[k, k] * m),
        lambda m: tw.sum(k, x[k, k] * (d[k, 0] - c) ** 2 * m),
        lambda m: tw.sum(k, d[(k + 1) % n, k % 2] * x[k, 0] * m),
        lambda m: tw.sum(k, d[k % 3, k] * x[k + 1, 0] * m),
    ]
    rng = np.random.default_rng(5)
    stand_in = types.ModuleType("qeld.v1")
    stand_in.Function = type("Function", (), {"from_bytes": staticmethod(lambda data: data)})
    monkeypatch.setitem(sys.modules, "qeld.v1", stand_in)

    def outcome(interpreter, expression):
        try:
            result = interpreter.eval_expr(expression)
        except Exception as error:
            result = type(error), str(error)
        return result, str(interpreter)

    for trial in range(30):
        # Rows reach past the shapes and below zero now and then.
        data = {"E": rng.integers(-(trial % 5 == 0), n + (trial % 4 == 0), size=(3, 2)),
                "J": [[1, 2], [3, 0, 1], [2, int(rng.integers(0, n + 1))]],
                "d": rng.random((n, n)), "c": float(rng.integers(0, 2)),
                "K": [rng.integers(-(trial % 7 == 0), n + (trial % 3 == 0), size=n - int(rng.random() < 0.4)).tolist()
                      for _ in range(3)]}
        if trial % 5 == 4:
            # A row that holds a list among its numbers.
            data["K"][1] = [1, [], 2, 0]
        for number, build in enumerate(sums):
            fast, slow = tw.Interpreter(data), tw.Interpreter(data)
            fast.eval_expr(x[0, 0] + y[0] + z[0])
            slow.eval_expr(x[0, 0] + y[0] + z[0])
            assert outcome(fast, build(1)) == outcome(slow, build(one)), (trial, number)


def test_a_row_read_at_the_remainder_of_the_shifted_summed_element(monkeypatch):
    # (k + 1) % 2 and k + 1 both stay within the row: a read that dropped
    # the remainder would find a number, only the wrong one.
    one = tw.sum(tw.Element("one", belong_to=(0, 1)), 1.0)
    K = tw.Placeholder("K", ndim=2, jagged=True)
    y = tw.ContinuousVar("y", shape=(3,), lower_bound=0, upper_bound=1)
    k = tw.Element("k", belong_to=(0, 3))
    stand_in = types.ModuleType("qeld.v1")
    stand_in.Function = type("Function", (), {"from_bytes": staticmethod(lambda data: data)})
    monkeypatch.setitem(sys.modules, "qeld.v1", stand_in)
    data = {"K": [[10.0, 20.0, 30.0, 40.0], [5.0]]}
    for body in (lambda m: K[0, (k + 1) % 2] * m, lambda m: K[0, (k + 1) % 2] * y[k] * m):
        fast, slow = tw.Interpreter(data), tw.Interpreter(data)
        assert fast.eval_expr(tw.sum(k, body(1))) == slow.eval_expr(tw.sum(k, body(one)))
        assert str(fast) == str(slow)


def test_short_sums_agree_with_the_general_path():
    # A term times a sum of one 1.0 keeps every bit but takes the whole
    # addition off the fast path; times the literal 1 the term is as built.
    one = tw.sum(tw.Element("one", belong_to=(0, 1)), 1.0)
    n = 4
    E = tw.Placeholder("E", ndim=2)
    d = tw.Placeholder("d", ndim=2)
    w = tw.Placeholder("w", ndim=1)
    c = tw.Placeholder("c")
    x = tw.BinaryVar("x", shape=(n, n))
    y = tw.ContinuousVar("y", shape=(n,), lower_bound=w, upper_bound=c)
    z = tw.IntegerVar("z", lower_bound=-1, upper_bound=c)
    e = tw.Element("e", belong_to=E)
    k = tw.Element("k", belong_to=(0, n))
    bodies = [
        lambda m: x[e[0], k] * m + x[e[1], k] <= y[k],
        lambda m: d[e[0], k] * x[e[0], k] * m - d[k, e[1]] * x[e[1], k] + w[k] >= c,
        lambda m: x[e[0], k] * m + x[e[0], k] - x[e[0], k] == w[k],
        lambda m: 2.5 * y[k] * m + z - c * y[e[1]] + 1e-17 * x[k, k] <= 0,
        lambda m: w[k] + y[k] * m * w[e[0]] - 1e-17 * y[k] == c,
        lambda m: -y[e[0]] * m * w[k] + x[k, e[1]] * 0.5 * d[e[1], e[0]] + w[e[1]] <= x[e[1], e[0]],
    ]
    specials = [0.0, -0.0, 1e-17, -1e-17, 2.220446049250313e-16, 1.0, -2.5, 3.0, math.inf, math.nan]
    rng = np.random.default_rng(18)
    stand_in = types.ModuleType("qeld.v1")
    stand_in.Constraint = type("Constraint", (), {"from_bytes": staticmethod(lambda data: data)})
    saved = sys.modules.get("qeld.v1")
    sys.modules["qeld.v1"] = stand_in

    def outcome(interpreter, constraint):
        # The variables registered, their ids and bounds, also after a
        # failure; the constraint namespace differs in the body kept.
        try:
            result = interpreter.eval_constraints(constraint)
        except Exception as error:
            result = type(error), str(error)
        return result, str(interpreter).split(", constraint_namespaces")[0]

    try:
        for trial in range(40):
            # Edges reach past the variables' shape now and then.
            data = {"E": rng.integers(0, n + (trial % 4 == 0), size=(3, 2)), "d": rng.choice(specials, size=(n, n)),
                    "w": rng.choice(specials, size=n), "c": rng.choice(specials)}
            for number, body in enumerate(bodies):
                fast, slow = tw.Interpreter(data), tw.Interpreter(data)
                got = outcome(fast, tw.Constraint("c", body(1), forall=[e, k]))
                want = outcome(slow, tw.Constraint("c", body(one), forall=[e, k]))
                assert got == want, (trial, number)
    finally:
        if saved is None:
            del sys.modules["qeld.v1"]
        else:
            sys.modules["qeld.v1"] = saved


def test_constraint_lists_decoded_by_the_package():
    x = tw.BinaryVar("x", shape=(3,))
    k = tw.Element("k", belong_to=(0, N))
    constraint = tw.Constraint("c", x[k] <= 1, forall=[k])
    calls = []

    class Constraint:
        @classmethod
        def from_bytes(cls, data):
            calls.append(data)
            return len(calls)

    stand_in = types.ModuleType("qeld.v1")
    stand_in.Constraint = Constraint
    saved = sys.modules.get("qeld.v1")
    try:
        sys.modules["qeld.v1"] = stand_in
        assert tw.Interpreter({"N": 3}).eval_constraints(constraint) == [1, 2, 3]
        assert len(set(calls)) == 3
        # No message, no package needed; a message without it raises.
        sys.modules["qeld.v1"] = None
        assert tw.Interpreter({"N": 0}).eval_constraints(constraint) == []
        with pytest.raises(ModuleNotFoundError):
            tw.Interpreter({"N": 3}).eval_constraints(constraint)
    finally:
        if saved is None:
            del sys.modules["qeld.v1"]
        else:
            sys.modules["qeld.v1"] = saved


def test_a_product_raised_to_a_power_leaves_sums_over_it_intact(monkeypatch):
    # Squaring a product of many factors appends to the term list its node
    # shares; the sum over the same product, met again after the power,
    # still reads the product's terms where they were.
    factors = [tw.Placeholder(name) for name in "abcdefg"]
    x = tw.ContinuousVar("x", lower_bound=0, upper_bound=1)
    i = tw.Element("i", belong_to=(0, 2))

    def product():
        p = factors[0]
        for f in factors[1:]:
            p = p * f
        return p * x

    p = product()
    r = tw.sum(i, p)
    shared = r + p**2 + r
    apart = tw.sum(i, product()) + product() ** 2 + tw.sum(i, product())
    stand_in = types.ModuleType("qeld.v1")
    stand_in.Function = type("Function", (), {"from_bytes": staticmethod(lambda data: data)})
    monkeypatch.setitem(sys.modules, "qeld.v1", stand_in)
    data = {name: 2.0 for name in "abcdefg"}
    got = [tw.Interpreter(data).eval_expr(shared) for _ in range(3)]
    assert got == [tw.Interpreter(data).eval_expr(apart)] * 3


def test_a_large_first_instance_reserves_no_room_for_its_size_in_every_other(monkeypatch):
    # The first instance sums a row of 10^5 ragged values, the others one
    # each: a few megabytes in all, not 10^5 times the first.
    n = 100_000
    stand_in = types.ModuleType("qeld.v1")
    stand_in.Constraint = type("Constraint", (), {"from_bytes": staticmethod(len)})
    monkeypatch.setitem(sys.modules, "qeld.v1", stand_in)
    lengths = tw.Placeholder("L", ndim=1)
    x = tw.BinaryVar("x", shape=(n,))
    i = tw.Element("i", belong_to=(0, n))
    j = tw.Element("j", belong_to=(0, lengths[i]))
    constraint = tw.Constraint("c", tw.sum(j, x[j]) <= 1, forall=[i])
    sizes = tw.Interpreter({"L": [n] + [1] * (n - 1)}).eval_constraints(constraint)
    assert len(sizes) == n
    assert sizes[0] > 10 * n
    assert max(sizes[1:]) < 100
