# is_same: structural sameness of two model objects, or of two iterables of
# them item by item.
import inspect

import pytest

import tarnwick as tw

P = tw.Placeholder


def element_over(n):
    return tw.Element("i", belong_to=n)


SAME = [
    ("placeholders by name", lambda: (P("name"), P("name"))),
    ("latex and description do not count", lambda: (P("n", latex="src", description="a"), P("n", latex="dst"))),
    ("placeholder shapes do not count", lambda: (P("a", shape=[3]), P("a", shape=[P("n")]))),
    ("an integer and a float", lambda: (1, 1.0)),
    ("a literal object and a number", lambda: (tw.NumberLit(2), 2)),
    ("expressions", lambda: (P("p") * 2 + 1, P("p") * 2 + 1)),
    ("user latex of operators does not count", lambda: (with_latex(tw.abs(P("p")), "A"), tw.abs(P("p")))),
    ("comparisons", lambda: (tw.IntegerVar("x", lower_bound=0, upper_bound=2) == 1,
                             tw.IntegerVar("x", lower_bound=0, upper_bound=2) == 1)),
    ("logical conditions", lambda: ((P("p") < 1) & (P("q") > 2), (P("p") < 1) & (P("q") > 2))),
    ("ranges", lambda: (tw.Element("i", (1, P("n"))).belong_to, tw.Element("j", (1, P("n"))).belong_to)),
    ("elements with dimensions", lambda: (tw.Element("i", P("a", ndim=2)), tw.Element("i", P("a", ndim=2)))),
    ("decision variables with dimensions", lambda: (tw.BinaryVar("x", shape=[2, 3]), tw.BinaryVar("x", shape=[2, 3]))),
    ("subscripts with dimensions", lambda: (P("a", ndim=2)[0], P("a", ndim=2)[0])),
    ("lists", lambda: ([P("a"), P("b")], [P("a"), P("b")])),
    ("a tuple and a list", lambda: ((P("a"),), [P("a")])),
    ("empty lists", lambda: ([], [])),
    ("iterables are walked in step", lambda: (iter([1, 2]), (x for x in [1.0, 2.0]))),
]

DIFFERENT = [
    ("dimensionality", lambda: (P("name"), P("name", ndim=2))),
    ("a placeholder and a number", lambda: (P("x"), 1)),
    ("names", lambda: (P("a"), P("b"))),
    ("term order", lambda: (P("a") + P("b"), P("b") + P("a"))),
    ("comparison kinds", lambda: (tw.IntegerVar("x", lower_bound=0, upper_bound=2) == 1,
                                  tw.IntegerVar("x", lower_bound=0, upper_bound=2) <= 1)),
    ("a comparison and a logical condition", lambda: (P("p") < 1, (P("p") < 1) & (P("p") < 1))),
    ("ranges", lambda: (tw.Element("i", 3).belong_to, tw.Element("i", 4).belong_to)),
    ("decision variable bounds", lambda: (tw.IntegerVar("x", shape=[2], lower_bound=0, upper_bound=1),
                                          tw.IntegerVar("x", shape=[2], lower_bound=0, upper_bound=2))),
    ("subscript user latex counts", lambda: (with_latex(P("a", ndim=2)[0], "A_0"), P("a", ndim=2)[0])),
    ("an early difference ends the walk before the lengths", lambda: ([P("a"), P("b")], [P("c")])),
    ("a NaN literal is not equal to itself", lambda: (float("nan"), float("nan"))),
]


def with_latex(obj, latex):
    obj.set_latex(latex)
    return obj


@pytest.mark.parametrize("case, pair", SAME, ids=[c[0] for c in SAME])
def test_same(case, pair):
    src, dst = pair()
    assert tw.is_same(src, dst) is True


@pytest.mark.parametrize("case, pair", DIFFERENT, ids=[c[0] for c in DIFFERENT])
def test_different(case, pair):
    src, dst = pair()
    assert tw.is_same(src, dst) is False


def unsupported_items(position, src, dst):
    return f"type at position {position} of src, dst iterables (src[{position}] = {src},  dst[i] = {dst}) differ or are unsupported"


ERRORS = [
    (lambda: (["a"], ["a"]), unsupported_items(0, "str", "str")),
    (lambda: ("a", "a"), unsupported_items(0, "str", "str")),
    (lambda: ([P("a"), [P("b")]], [P("a"), [P("b")]]), unsupported_items(1, "list", "list")),
    (lambda: ([P("a"), P("a", ndim=1)], [P("a"), 2]), unsupported_items(1, "Placeholder", "int")),
    (lambda: ([P("a"), P("b")], [P("a")]), "Iterables were not of the same size, src is longer"),
    (lambda: ([P("a")], (P("a"), P("b"))), "Iterables were not of the same size, dst is longer"),
    (lambda: (None, None), "Type of src (=NoneType) and/or dst (=NoneType) not supported"),
    (lambda: (P("a", ndim=1), 3), "the type of src (= Placeholder) is different from the type of dst (= int)"),
    (lambda: (tw.Element("i", 3).belong_to, [1]), "the type of src (= Range) is different from the type of dst (= list)"),
    (lambda: (tw.BinaryVar("x", shape=[2]), tw.IntegerVar("x", shape=[2], lower_bound=0, upper_bound=1)),
     "the type of src (= BinaryVar) is different from the type of dst (= IntegerVar)"),
]


@pytest.mark.parametrize("pair, message", ERRORS)
def test_errors(pair, message):
    src, dst = pair()
    with pytest.raises(TypeError) as info:
        tw.is_same(src, dst)
    assert str(info.value) == message


class Failing:
    def __init__(self, error):
        self.error = error

    def __iter__(self):
        raise self.error


def test_errors_of_the_iterables():
    def items():
        yield P("a")
        raise ValueError("broken iterator")

    with pytest.raises(ValueError, match="broken iterator"):
        tw.is_same(items(), [P("a"), P("b")])
    # An object whose iteration fails counts as not iterable, unless the
    # failure must reach the user.
    with pytest.raises(TypeError, match="Type of src"):
        tw.is_same(Failing(ValueError()), Failing(ValueError()))
    with pytest.raises(KeyboardInterrupt):
        tw.is_same(Failing(KeyboardInterrupt()), [])


def test_interrupts_of_a_conversion_are_not_swallowed():
    class Index:
        def __index__(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        tw.is_same(Index(), 1)


def test_signature():
    assert str(inspect.signature(tw.is_same)) == "(src, dst)"
    assert tw.is_same.__doc__.startswith("Return `true` if `src` and `dst` are the same object defined by Tarnwick.")
    assert tw.is_same(dst=1, src=1) is True


@pytest.fixture
def model():
    class Model:
        n = tw.Placeholder("n")
        i = tw.Element("i", belong_to=n)
        x = tw.BinaryVar("x", shape=[n])
        y = tw.IntegerVar("y", lower_bound=0, upper_bound=3)

    return Model


def problem_of(m, order, sense=tw.ProblemSense.MINIMIZE):
    items = {
        "objective": tw.sum(m.i, m.x[m.i]),
        "c1": tw.Constraint("c1", m.x[m.i] <= 1, forall=m.i),
        "c2": tw.Constraint("c2", m.y >= 1),
        "t": tw.CustomPenaltyTerm("t", m.y * 2),
    }
    problem = tw.Problem("p", sense=sense)
    for key in order:
        problem += items[key]
    return problem


def test_problems(model):
    built = problem_of(model, ["objective", "c1", "c2", "t"])
    assert tw.is_same(built, problem_of(model, ["t", "c2", "c1", "objective"])) is True
    assert tw.is_same(built, problem_of(model, ["objective", "c1", "c2", "t"], tw.ProblemSense.MAXIMIZE)) is False
    assert tw.is_same(built, problem_of(model, ["objective", "c1", "t"])) is False
    assert tw.is_same([built], [problem_of(model, ["c1", "c2", "t", "objective"])]) is True


@pytest.mark.parametrize(
    "pair, same",
    [
        (lambda m: (tw.Constraint("c", m.y <= 1), tw.Constraint("c", m.y <= 1)), True),
        (lambda m: (tw.Constraint("c", m.y <= 1), tw.Constraint("d", m.y <= 1)), False),
        (lambda m: (tw.Constraint("c", m.y <= 1), tw.Constraint("c", m.y >= 1)), False),
        (lambda m: (tw.Constraint("c", m.x[m.i] <= 1, forall=m.i), tw.Constraint("c", m.x[m.i] <= 1, forall=(m.i, m.i != 0))), False),
        (lambda m: (tw.CustomPenaltyTerm("t", m.y), tw.CustomPenaltyTerm("t", m.y)), True),
        (lambda m: (tw.CustomPenaltyTerm("t", m.y), tw.CustomPenaltyTerm("t", m.y * 2)), False),
    ],
)
def test_constraints_and_penalty_terms(pair, same, model):
    assert tw.is_same(*pair(model)) is same


def test_different_containers_are_an_error(model):
    with pytest.raises(TypeError) as info:
        tw.is_same(tw.Problem("p"), tw.Constraint("c", model.y <= 1))
    assert str(info.value) == "the type of src (= Problem) is different from the type of dst (= Constraint)"
