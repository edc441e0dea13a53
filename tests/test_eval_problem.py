import sys
from types import SimpleNamespace

import pytest

import tarnwick as tw
from child_interrupt import SECOND, seconds_to_interrupt

N = 3
x = tw.BinaryVar("x", shape=(N,))
i = tw.Element("i", belong_to=(0, N))
ONE_HOT = tw.sum(i, x[i])
DERIVED = "tarnwick.interpreter.one_hot.derived_zero"
# Families sized by data, beside x sized by a literal. A literal size puts
# more numbers into the term (the shape, the range's end) for the rules to
# combine; both kinds must be found alike.
n = tw.Placeholder("n")
m = tw.Placeholder("m")
xn = tw.BinaryVar("x", shape=(n,))
SIZES = {"n": N, "m": 2}
q = tw.Placeholder("q")


def raises(exc, message, call):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == message


def problem(*constraints, sense=None, objective=ONE_HOT):
    p = tw.Problem("p") if sense is None else tw.Problem("p", sense=sense)
    p += objective
    for c in constraints:
        p += c
    return p


def hints(instance):
    return [(h.constraint_id, list(h.decision_variables)) for h in instance.constraint_hints.one_hot_constraints]


def by_name(instance, name):
    return [c for c in instance.constraints if c.name == name]


def var_id(instance, name, *subscripts):
    (v,) = [v for v in instance.decision_variables if v.name == name and list(v.subscripts) == list(subscripts)]
    return v.id


def family(size):
    """x of shape (size,), its index i over (0, size) and their sum s."""
    v = tw.BinaryVar("x", shape=(size,))
    k = tw.Element("i", belong_to=(0, size))
    return SimpleNamespace(size=size, x=v, i=k, s=tw.sum(k, v[k]))


SIZED_BY = [pytest.param(N, id="literal"), pytest.param(n, id="placeholder")]
COEFFICIENTS = [3, 6, 7, 0.5, 0.1, 2, 4, 5, 8, 10, 1.5, -1, -2, -3]

# Each of these says that s is exactly one, whatever numbers it is written
# with: the detector's folds of constants must not round.
ONE_HOT_FORMS = [
    pytest.param(lambda f: f.s == 1, id="s == 1"),
    pytest.param(lambda f: tw.NumberLit(1) == f.s, id="1 == s"),
    pytest.param(lambda f: f.s - 1 == 0, id="s - 1 == 0"),
    pytest.param(lambda f: f.s + q == 1 + q, id="s + q == 1 + q"),
    pytest.param(lambda f: f.s + 1 == 2, id="s + 1 == 2"),
    pytest.param(lambda f: tw.NumberLit(2) == f.s + 1, id="2 == s + 1"),
    pytest.param(lambda f: f.s + 4 == 5, id="s + 4 == 5"),
    pytest.param(lambda f: f.s + 0.5 == 1.5, id="s + 0.5 == 1.5"),
    pytest.param(lambda f: f.s + 10 == 11, id="s + 10 == 11"),
    pytest.param(lambda f: f.s / 4 == tw.NumberLit(1) / 4, id="s / 4 == 1 / 4"),
    *[pytest.param(lambda f, c=c: tw.sum(f.i, c * f.x[f.i]) == c, id=f"sum {c} * x == {c}") for c in COEFFICIENTS],
    *[pytest.param(lambda f, c=c: c * f.s == c, id=f"{c} * s == {c}") for c in COEFFICIENTS],
    pytest.param(lambda f: f.s + tw.abs(-1) == 2, id="s + abs(-1) == 2"),
    pytest.param(lambda f: f.s + tw.log2(2) == 2, id="s + log2(2) == 2"),
    pytest.param(lambda f: f.s + tw.floor(0.5) == 1, id="s + floor(0.5) == 1"),
    pytest.param(lambda f: f.s + tw.ceil(0.5) == 2, id="s + ceil(0.5) == 2"),
    pytest.param(lambda f: f.s + tw.NumberLit(7) % -3 == 2, id="s + 7 % -3 == 2"),
    pytest.param(lambda f: f.s + 4 * tw.NumberLit(4) ** -1 == 2, id="s + 4 * 4 ** -1 == 2"),
]


@pytest.mark.parametrize("size", SIZED_BY)
@pytest.mark.parametrize("form", ONE_HOT_FORMS)
def test_one_hot_constraint_gives_one_hint(form, size):
    f = family(size)
    instance = tw.Interpreter({"q": 5, **SIZES}).eval_problem(problem(tw.Constraint("onehot", form(f)), objective=f.s))
    (c,) = instance.constraints
    assert hints(instance) == [(c.id, [0, 1, 2])]
    assert by_name(instance, DERIVED) == []


@pytest.mark.parametrize("size", SIZED_BY)
@pytest.mark.parametrize("form", [
    pytest.param(lambda f: f.s <= 1, id="<="),
    pytest.param(lambda f: f.s >= 1, id=">="),
    pytest.param(lambda f: tw.sum(f.i, tw.IntegerVar("y", shape=(f.size,), lower_bound=0, upper_bound=1)[f.i]) == 1,
                 id="integer"),
    pytest.param(lambda f: f.s == 2, id="== 2"),
    pytest.param(lambda f: tw.sum(f.i, tw.sum(j := tw.Element("j", belong_to=(0, f.size)),
                                              tw.BinaryVar("y", shape=(f.size, f.size))[f.i, j])) == 1,
                 id="double sum"),
    pytest.param(lambda f: tw.sum(f.i, tw.BinaryVar("z")) == 1, id="scalar variable"),
])
def test_not_one_hot(form, size):
    f = family(size)
    instance = tw.Interpreter(SIZES).eval_problem(problem(tw.Constraint("c", form(f)), objective=f.s))
    assert hints(instance) == []


def test_condition_and_forall():
    cond = tw.sum((i, i != 0), x[i]) == 1
    instance = tw.Interpreter({}).eval_problem(problem(tw.Constraint("c", cond)))
    assert hints(instance) == [(instance.constraints[0].id, [1, 2])]

    y = tw.BinaryVar("y", shape=(m, n))
    k = tw.Element("k", belong_to=(0, m))
    j = tw.Element("j", belong_to=(0, n))
    instance = tw.Interpreter(SIZES).eval_problem(problem(tw.Constraint("rows", tw.sum(j, y[k, j]) == 1, forall=[k])))
    rows = by_name(instance, "rows")
    assert hints(instance) == [(rows[0].id, [var_id(instance, "y", 0, j) for j in range(N)]),
                               (rows[1].id, [var_id(instance, "y", 1, j) for j in range(N)])]


@pytest.mark.parametrize("shape, rows, count", [
    ((2, 3), (0, 2), 2),
    ((2, 3), (0, m), 2),
    ((2, 3), tw.Placeholder("R", ndim=1), 2),
    ((n, 3), (0, n), 3),  # a graph colouring with three colours
    ((m, n), (0, m), 2),
])
def test_one_hot_rows(shape, rows, count):
    y = tw.BinaryVar("y", shape=shape)
    r = tw.Element("r", belong_to=rows)
    c = tw.Element("c", belong_to=(0, shape[1]))
    p = problem(tw.Constraint("rows", tw.sum(c, y[r, c]) == 1, forall=[r]),
                tw.Constraint("first", tw.sum(c, y[0, c]) == 1))
    instance = tw.Interpreter({**SIZES, "R": [0, 1]}).eval_problem(p)
    users = by_name(instance, "rows")
    (first,) = by_name(instance, "first")
    assert len(users) == count

    def row(k):
        return [var_id(instance, "y", k, col) for col in range(3)]

    assert hints(instance) == [(first.id, row(0))] + [(u.id, row(k)) for k, u in enumerate(users)]


def test_hint_names():
    c = tw.Constraint("onehot", ONE_HOT == 1)
    for given in [None, ["OneHot"], ["OneHot", "OneHot"], [{"OneHot": 3}], ("OneHot",)]:
        instance = tw.Interpreter({}).eval_problem(problem(c), hints=given)
        assert len(hints(instance)) == 1, given
    assert len(hints(tw.Interpreter({}).eval_problem(problem(c)))) == 1
    assert hints(tw.Interpreter({}).eval_problem(problem(c), hints=[])) == []

    interpreter = tw.Interpreter({})
    for given, exc, message in [
        (["Foo"], RuntimeError, "unknown variant `Foo`, expected `OneHot`"),
        ([{"Foo": None}], RuntimeError, "unknown variant `Foo`, expected `OneHot`"),
        ("OneHot", TypeError, "argument 'hints': Can't extract `str` to `Vec`"),
        (5, TypeError, "argument 'hints': 'int' object cannot be converted to 'Sequence'"),
        ([1], TypeError, "argument 'hints': 'int' object cannot be converted to 'HintName'"),
        ([{}], TypeError, "argument 'hints': 'dict' object cannot be converted to 'HintName'"),
    ]:
        raises(exc, message, lambda: interpreter.eval_problem(problem(c), hints=given))
    # Nothing was evaluated.
    assert interpreter.num_decision_variables == 0
    raises(TypeError, "argument 'problem': 'int' object cannot be converted to 'Problem'",
           lambda: interpreter.eval_problem(1))


def test_instance_fields():
    instance = tw.Interpreter({}).eval_problem(problem(sense=tw.ProblemSense.MAXIMIZE))
    assert instance.description.name == "p"
    assert instance.description.created_by == "tarnwick-1.11.0"
    assert not instance.description.HasField("description") and list(instance.description.authors) == []
    assert instance.sense == 2
    assert tw.Interpreter({}).eval_problem(problem()).sense == 1
    assert list(instance.constraints) == []
    assert instance.HasField("constraint_hints") and hints(instance) == []
    assert not instance.HasField("parameters")
    assert [v.id for v in instance.decision_variables] == [0, 1, 2]


def test_constraints_as_evaluated_one_by_one():
    # The instance writes its constraints as it evaluates them; they are
    # those that evaluating each constraint alone, in name order, gives.
    E = tw.Placeholder("E", ndim=2)
    e = tw.Element("e", belong_to=E)
    j = tw.Element("j", belong_to=(0, n))
    s = tw.Element("s", belong_to=E[j])
    t = tw.Element("t", belong_to=(0, n))
    y = tw.ContinuousVar("y", shape=(n,), lower_bound=-1, upper_bound=q)
    constraints = [
        tw.Constraint("edge", xn[e[0]] + xn[e[1]] <= y[e[0]], forall=[e]),
        tw.Constraint("rows", tw.sum(t, y[t]) + xn[j] - y[s] >= 1.5, forall=[j, s]),
        tw.Constraint("alone", xn[0] - 2 * y[1] == q),
    ]
    data = {**SIZES, "q": 2.5, "E": [[0, 1], [1, 2], [2, 0]]}
    objective = tw.sum(t, xn[t])
    instance = tw.Interpreter(data).eval_problem(problem(*constraints, objective=objective), hints=[])
    one_by_one = tw.Interpreter(data)
    one_by_one.eval_expr(objective)
    expected = [c for constraint in sorted(constraints, key=lambda c: c.name)
                for c in one_by_one.eval_constraints(constraint)]
    assert [c.SerializeToString(deterministic=True) for c in instance.constraints] == \
        [c.SerializeToString(deterministic=True) for c in expected]
    assert len(expected) == 3 + 3 * 2 + 1


def test_variables_registered_before_are_listed():
    interpreter = tw.Interpreter({})
    interpreter.eval_expr(tw.ContinuousVar("z", lower_bound=0, upper_bound=2))
    instance = interpreter.eval_problem(problem())
    assert sorted(v.name for v in instance.decision_variables) == ["x", "x", "x", "z"]
    assert var_id(instance, "z") == 0


@pytest.mark.parametrize("size", SIZED_BY)
def test_repeated_variables_are_forced_to_zero(size):
    v = family(size).x
    S = tw.Placeholder("S", ndim=1)
    s = tw.Element("s", belong_to=S)
    c = tw.Constraint("c", tw.sum(s, v[s]) == 1)
    instance = tw.Interpreter({"S": [0, 1, 1], **SIZES}).eval_problem(problem(c, objective=v[0]))
    (user,) = by_name(instance, "c")
    assert hints(instance) == [(user.id, [0])]
    (derived,) = by_name(instance, DERIVED)
    assert derived.equality == 1
    assert [(t.id, t.coefficient) for t in derived.function.linear.terms] == [(1, 1.0)]
    assert list(derived.subscripts) == [user.id, 1]
    assert dict(derived.parameters) == {"one_hot_constraint_name": "c", "one_hot_constraint_id": str(user.id),
                                        "one_hot_constraint_forall": "{}"}
    assert derived.id != user.id
    assert instance.constraints[-1].name == DERIVED

    raises(tw.InterpreterError,
           "Infeasible constraint 'c': Determined to be empty one-hot contraint; all variable(s) occur more than "
           "once: {1}",
           lambda: tw.Interpreter({"S": [1, 1], **SIZES}).eval_problem(problem(c, objective=v[0])))
    raises(tw.InterpreterError, "Infeasible constraint 'c': Empty one-hot constraint detected",
           lambda: tw.Interpreter({"S": [], **SIZES}).eval_problem(problem(c, objective=v[0])))


@pytest.mark.parametrize("size", SIZED_BY)
def test_repeated_variables_under_a_forall(size):
    v = family(size).x
    S = tw.Placeholder("S", ndim=2)
    k = tw.Element("k", belong_to=(0, m))
    s = tw.Element("s", belong_to=S[k])
    c = tw.Constraint("c", tw.sum(s, v[s]) == 1, forall=[k])
    raises(tw.InterpreterError,
           "Infeasible constraint 'c': Determined to be empty one-hot contraint; all variable(s) occur more than "
           "once: {2} (forall: \"k = 1\")",
           lambda: tw.Interpreter({"S": [[0, 1], [2, 2]], **SIZES}).eval_problem(problem(c, objective=v[0])))
    instance = tw.Interpreter({"S": [[0, 0, 1], [2, 1]], **SIZES}).eval_problem(problem(c, objective=v[0]))
    users = by_name(instance, "c")
    assert hints(instance) == [(users[0].id, [1]), (users[1].id, [2, 1])]
    (derived,) = by_name(instance, DERIVED)
    assert list(derived.subscripts) == [users[0].id, 0]
    assert derived.parameters["one_hot_constraint_forall"] == '{"k":0}'


def test_penalty_terms_are_refused_after_the_constraints():
    p = problem(tw.Constraint("c", ONE_HOT == 1))
    p += tw.CustomPenaltyTerm("t", x[0])
    raises(tw.InterpreterError, "Custom penalty term is not supported yet", lambda: tw.Interpreter({}).eval_problem(p))
    p += tw.Constraint("d", x[0] <= q)
    raises(tw.InterpreterError, "Instance data 'q' not found", lambda: tw.Interpreter({}).eval_problem(p))


def test_re_evaluation():
    S = tw.Placeholder("S", ndim=1)
    s = tw.Element("s", belong_to=S)
    y = tw.BinaryVar("y", shape=(m, n))
    j = tw.Element("j", belong_to=(0, n))
    p = problem(tw.Constraint("rows", tw.sum(j, y[s, j]) == 1, forall=[s]))
    interpreter = tw.Interpreter({"S": [0, 1, 2], "n": N, "m": 5})
    first = interpreter.eval_problem(p)
    assert interpreter.eval_problem(p).SerializeToString() == first.SerializeToString()
    # New data: the hints speak only of the constraints of this instance.
    interpreter.insert_instance_data("S", [3, 4])
    second = interpreter.eval_problem(p)
    ids = [c.id for c in second.constraints]
    assert len(ids) == 2
    assert [h[0] for h in hints(second)] == ids


def test_without_the_qeld_package(monkeypatch):
    monkeypatch.setitem(sys.modules, "qeld.v1", None)
    with pytest.raises(ModuleNotFoundError):
        tw.Interpreter({}).eval_problem(problem())


def test_deep_constraints_do_not_recurse():
    p = tw.Placeholder("p")
    chain = p
    for _ in range(100_000):
        chain = chain * p + 1
    instance = tw.Interpreter({"p": 0}).eval_problem(problem(tw.Constraint("deep", x[0] + chain <= 2)))
    assert [c.name for c in instance.constraints] == ["deep"]


def test_variables_beyond_memory_say_what_they_could_not_allocate():
    wide = tw.BinaryVar("wide", shape=(2**62,))
    interpreter = tw.Interpreter({})
    with pytest.raises(MemoryError) as info:
        interpreter.eval_problem(problem(objective=wide[0]))
    assert str(info.value) == "Cannot allocate memory for the 4611686018427387904 decision variables of the instance"


# Problems whose evaluation takes seconds past the sum itself: merging 6
# million quadratic entries, listing and encoding 6 million variables. Ctrl-C
# stops each within a second, at its start and further in, and the
# interpreter works on: the variables met stay registered, nothing is bound.
LONG_PROBLEMS = {
    "quadratic objective": ("tw.sum([i, j], x[i, j] * x[j, i])", (0.3, 1.2)),
    "many variables": ("x[0, 0]", (0.3, 0.9)),
}


@pytest.mark.parametrize("objective, delay", [
    pytest.param(objective, delay, id=f"{name}-{delay}")
    for name, (objective, delays) in LONG_PROBLEMS.items() for delay in delays
])
def test_ctrl_c_stops_a_long_problem(objective, delay):
    lag = seconds_to_interrupt("interpreter.eval_problem(problem)", f"""
N = 2500
x = tw.BinaryVar("x", shape=(N, N))
i, j = tw.Element("i", belong_to=N), tw.Element("j", belong_to=N)
problem = tw.Problem("p")
problem += {objective}
interpreter = tw.Interpreter({{}})
""", """
assert interpreter.num_decision_variables == N * N
small = tw.Problem("small")
small += tw.BinaryVar("w") + x[1, 2]
instance = interpreter.eval_problem(small)
assert sorted(t.id for t in instance.objective.linear.terms) == [N + 2, N * N]
assert len(instance.decision_variables) == N * N + 1
assert str(interpreter).endswith("element_stack: {} }")
""", delay=delay)
    assert lag < SECOND
