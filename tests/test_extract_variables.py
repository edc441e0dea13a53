# extract_variables: placeholders, elements, array lengths and decision
# variables, each once, in first-visit order.
import inspect

import pytest

import tarnwick as tw


def names(variables):
    return [(type(v).__name__, getattr(v, "name", None)) for v in variables]


@pytest.fixture
def m():
    class Model:
        n = tw.Placeholder("n")
        a = tw.Placeholder("a", ndim=1)
        i = tw.Element("i", belong_to=a)
        j = tw.Element("j", belong_to=10)
        x = tw.BinaryVar("x", shape=[10])
        y = tw.BinaryVar("y")
        z = tw.BinaryVar("z")
        lo, hi = tw.Placeholder("lo"), tw.Placeholder("hi")

    return Model


CASES = [
    ("a number", lambda m: 3, []),
    ("a float", lambda m: 2.5, []),
    ("repeats are left out", lambda m: m.y + m.y, [("BinaryVar", "y")]),
    ("first visit decides the order", lambda m: m.y * m.z + m.z * m.y, [("BinaryVar", "y"), ("BinaryVar", "z")]),
    ("the variable, then its upper bound, then its lower",
     lambda m: tw.IntegerVar("v", lower_bound=m.lo, upper_bound=m.hi),
     [("IntegerVar", "v"), ("Placeholder", "hi"), ("Placeholder", "lo")]),
    ("a decision variable's shape is walked", lambda m: tw.BinaryVar("w", shape=(m.n,))[0],
     [("BinaryVar", "w"), ("Placeholder", "n")]),
    ("a placeholder's shape is not", lambda m: tw.Placeholder("b", shape=(m.n,))[0], [("Placeholder", "b")]),
    ("an element, then its set", lambda m: m.i, [("Element", "i"), ("Placeholder", "a")]),
    ("an array length, then its array", lambda m: m.a.len_at(0), [("ArrayLength", None), ("Placeholder", "a")]),
    ("the subscripted variable before the subscripts", lambda m: m.x[m.j], [("BinaryVar", "x"), ("Element", "j")]),
    ("a comparison", lambda m: m.x[m.i] <= m.a[m.i], [("BinaryVar", "x"), ("Element", "i"), ("Placeholder", "a")]),
    ("a reduction: index, condition, operand",
     lambda m: tw.sum((m.j, m.j != m.n), m.x[m.j] * m.lo),
     [("Element", "j"), ("Placeholder", "n"), ("BinaryVar", "x"), ("Placeholder", "lo")]),
    ("literals are never recorded", lambda m: tw.abs(m.n) + 2 * m.n ** 3, [("Placeholder", "n")]),
]


@pytest.mark.parametrize("case, build, expected", CASES, ids=[c[0] for c in CASES])
def test_variables_in_first_visit_order(case, build, expected, m):
    assert names(tw.extract_variables(build(m))) == expected


def test_equality_of_variables(m):
    # Placeholders count by name and dimensionality; the first met is kept.
    first = tw.Placeholder("c", shape=[m.n], latex="c_1")
    second = tw.Placeholder("c", shape=[m.hi], latex="c_2")
    found = tw.extract_variables(first[0] + second[1])
    assert len(found) == 1 and found[0].shape[0].name == "n" and found[0]._repr_latex_() == "$$\\displaystyle c_1$$"
    # Decision variables by kind, name, shape and bounds.
    v1 = tw.IntegerVar("v", lower_bound=0, upper_bound=3)
    v2 = tw.IntegerVar("v", lower_bound=0, upper_bound=4)
    assert names(tw.extract_variables(v1 + v2 + v1)) == [("IntegerVar", "v"), ("IntegerVar", "v")]
    # Array lengths by axis and array.
    b = tw.Placeholder("b", ndim=2)
    lengths = [v for v in tw.extract_variables(b.len_at(0) + b.len_at(1) + b.len_at(0)) if isinstance(v, tw.ArrayLength)]
    assert [v.axis for v in lengths] == [0, 1]


def test_the_result_is_a_copy(m):
    found = tw.extract_variables(m.y + 1)[0]
    found.set_latex("Y")
    assert m.y._repr_latex_() == "$$\\displaystyle y$$"


@pytest.mark.parametrize(
    "obj, name",
    [
        (lambda m: "x", "str"),
        (lambda m: None, "NoneType"),
        (lambda m: [m.y, m.z], "list"),
        (lambda m: m.x[:], "DummyIndexedVar"),
        (lambda m: m.a, "Placeholder"),
    ],
)
def test_unsupported_objects(obj, name, m):
    with pytest.raises(TypeError) as info:
        tw.extract_variables(obj(m))
    assert str(info.value) == f"the type of obj (= {name}) is unsupported"


def test_signature():
    assert str(inspect.signature(tw.extract_variables)) == "(obj)"
    assert tw.extract_variables.__doc__.startswith("Extract all variables from the given object without duplication.")
    assert tw.extract_variables(obj=2) == []


def test_a_problem_constraints_terms_and_forall_lists(m):
    n = tw.Placeholder("n")
    i = tw.Element("i", belong_to=n)
    x = tw.BinaryVar("x", shape=[10])
    y = tw.IntegerVar("y", shape=[10], lower_bound=0, upper_bound=5)
    z = tw.ContinuousVar("z", shape=[10], lower_bound=0, upper_bound=5)
    problem = tw.Problem("problem")
    problem += tw.sum(i, x[i])
    problem += tw.Constraint("c", y[i] == 1, forall=i)
    problem += tw.CustomPenaltyTerm("p", z[i], forall=i)
    assert names(tw.extract_variables(problem)) == [
        ("Element", "i"), ("Placeholder", "n"), ("BinaryVar", "x"), ("IntegerVar", "y"), ("ContinuousVar", "z")]
    assert names(tw.extract_variables(tw.Constraint("c", y[i] == m.lo, forall=(i, i != m.hi)))) == [
        ("IntegerVar", "y"), ("Element", "i"), ("Placeholder", "n"), ("Placeholder", "lo"), ("Placeholder", "hi")]
    assert names(tw.extract_variables(tw.CustomPenaltyTerm("p", z[i] * m.lo, forall=i))) == [
        ("ContinuousVar", "z"), ("Element", "i"), ("Placeholder", "n"), ("Placeholder", "lo")]
    assert names(tw.extract_variables([(i, i < m.hi)])) == [("Element", "i"), ("Placeholder", "n"), ("Placeholder", "hi")]
