# extract_nodes: the nodes of the requested classes, in walk order, each
# node before its children.
import inspect

import pytest

import tarnwick as tw

VARIABLE_CLASSES = [tw.BinaryVar, tw.IntegerVar, tw.ContinuousVar, tw.SemiIntegerVar, tw.SemiContinuousVar]
NODE_CLASSES = [
    tw.NumberLit, tw.Placeholder, tw.Element, *VARIABLE_CLASSES, tw.Subscript, tw.ArrayLength,
    tw.AbsOp, tw.CeilOp, tw.FloorOp, tw.LnOp, tw.Log10Op, tw.Log2Op, tw.PowOp, tw.ModOp,
    tw.AddOp, tw.MulOp, tw.MinOp, tw.MaxOp, tw.SumOp, tw.ProdOp,
    tw.EqualOp, tw.NotEqualOp, tw.LessThanOp, tw.LessThanEqualOp, tw.GreaterThanOp, tw.GreaterThanEqualOp,
    tw.AndOp, tw.OrOp, tw.XorOp,
]


def label(node):
    """The class name, with the name or value of a named node or literal."""
    name = type(node).__name__
    if isinstance(node, tw.NumberLit):
        return f"{name}:{node.value}"
    if hasattr(node, "name"):
        return f"{name}:{node.name}"
    return name


@pytest.fixture
def m():
    class Model:
        N = tw.Placeholder("N")
        p, q = tw.Placeholder("p"), tw.Placeholder("q")
        a = tw.Placeholder("a", ndim=1)
        i = tw.Element("i", belong_to=(0, N))
        j = tw.Element("j", belong_to=a)
        x = tw.BinaryVar("x", shape=[N])
        y = tw.IntegerVar("y", lower_bound=p, upper_bound=q)

    return Model


# Every node of each object, in walk order, when all 33 classes are asked for.
WALKS = [
    ("literal", lambda m: 3, ["NumberLit:3"]),
    ("scalar binary variable: upper bound before lower", lambda m: tw.BinaryVar("b"),
     ["BinaryVar:b", "NumberLit:1", "NumberLit:0"]),
    ("bounds by placeholders", lambda m: m.y, ["IntegerVar:y", "Placeholder:q", "Placeholder:p"]),
    ("sum keeps its literal last", lambda m: m.p + 1 + m.q, ["AddOp", "Placeholder:p", "Placeholder:q", "NumberLit:1"]),
    ("product keeps its literal first", lambda m: m.p * m.q * 2, ["MulOp", "NumberLit:2", "Placeholder:p", "Placeholder:q"]),
    ("modulo of a power: left then right", lambda m: (m.p ** 2) % 3,
     ["ModOp", "PowOp", "Placeholder:p", "NumberLit:2", "NumberLit:3"]),
    ("functions, minimum and maximum", lambda m: tw.min(tw.abs(m.p), tw.ceil(m.q)) + tw.max(tw.floor(m.p), tw.ln(m.q), tw.log2(1), tw.log10(2)),
     ["AddOp", "MinOp", "AbsOp", "Placeholder:p", "CeilOp", "Placeholder:q", "MaxOp", "FloorOp", "Placeholder:p",
      "LnOp", "Placeholder:q", "Log2Op", "NumberLit:1", "Log10Op", "NumberLit:2"]),
    ("subscript: variable with its shape and bounds, then the subscripts", lambda m: m.x[m.i],
     ["Subscript", "BinaryVar:x", "Placeholder:N", "NumberLit:1", "NumberLit:0", "Element:i", "NumberLit:0",
      "Placeholder:N"]),
    ("array length of an element's set", lambda m: m.j + m.a.len_at(0),
     ["AddOp", "Element:j", "Placeholder:a", "ArrayLength", "Placeholder:a"]),
    ("reduction: index, condition, operand", lambda m: tw.prod((m.i, m.i != 2), m.p),
     ["ProdOp", "Element:i", "NumberLit:0", "Placeholder:N", "NotEqualOp", "Element:i", "NumberLit:0",
      "Placeholder:N", "NumberLit:2", "Placeholder:p"]),
    ("conditions", lambda m: ((m.p < 1) | (m.q >= 2)) ^ ((m.p == m.q) & (m.p <= 0) & (m.q > m.p)),
     ["XorOp", "OrOp", "LessThanOp", "Placeholder:p", "NumberLit:1", "GreaterThanEqualOp", "Placeholder:q",
      "NumberLit:2", "AndOp", "AndOp", "EqualOp", "Placeholder:p", "Placeholder:q", "LessThanEqualOp",
      "Placeholder:p", "NumberLit:0", "GreaterThanOp", "Placeholder:q", "Placeholder:p"]),
]


@pytest.mark.parametrize("case, build, expected", WALKS, ids=[w[0] for w in WALKS])
def test_walk_order_over_every_class(case, build, expected, m):
    assert [label(n) for n in tw.extract_nodes(build(m), tuple(NODE_CLASSES))] == expected


def test_each_class_matches_its_own_nodes_only(m):
    expr = tw.sum(m.i, m.x[m.i] * m.y) + tw.abs(m.p) + (m.q ** 2) % 3
    every = tw.extract_nodes(expr, tuple(NODE_CLASSES))
    for cls in NODE_CLASSES:
        assert [label(n) for n in tw.extract_nodes(expr, cls)] == [label(n) for n in every if type(n) is cls]


@pytest.mark.parametrize("classes", [(), object, int, tw.Range, tw.DummyIndexedVar, tw.Problem, (object, int, tw.Range, tw.Constraint)])
def test_classes_that_show_no_node_match_nothing(classes, m):
    assert tw.extract_nodes(tw.sum(m.i, m.x[m.i]) + 1, classes) == []


def test_the_binary_bounds_come_upper_first():
    assert [n.value for n in tw.extract_nodes(tw.BinaryVar("x"), tw.NumberLit)] == [1, 0]


def test_a_node_met_twice_is_listed_twice_as_a_fresh_object():
    x = tw.BinaryVar("x")
    found = tw.extract_nodes(x + x, tw.BinaryVar)
    assert len(found) == 2 and all(tw.is_same(n, x) and n is not x for n in found)
    # A class named twice still gives one entry per node.
    p = tw.Placeholder("p")
    assert len(tw.extract_nodes(p * p + p, (tw.Placeholder, tw.Placeholder))) == 3


def test_indices_and_their_sets_are_walked(m):
    s = tw.sum(m.i, m.x[m.i])
    assert [e.name for e in tw.extract_nodes(s, tw.Element)] == ["i", "i"]
    # From the index's range, from the shape of x, from the subscript's range.
    assert [p.name for p in tw.extract_nodes(s, tw.Placeholder)] == ["N", "N", "N"]
    # A placeholder's shape is not walked: the N comes from i's range alone.
    A = tw.Placeholder("A", shape=[m.N])
    assert [p.name for p in tw.extract_nodes(A[m.i], tw.Placeholder)] == ["A", "N"]


def test_the_copies_are_independent_of_the_object(m):
    expr = tw.abs(m.p) + m.q
    found = tw.extract_nodes(expr, tw.AbsOp)[0]
    found.set_latex(r"\lvert p \rvert")
    assert tw.extract_nodes(expr, tw.AbsOp)[0]._repr_latex_() == r"$$\displaystyle \left| p \right|$$"
    assert found._repr_latex_() == r"$$\displaystyle \lvert p \rvert$$"


@pytest.mark.parametrize(
    "obj, name",
    [
        (lambda m: tw.Placeholder("a", ndim=1), "Placeholder"),
        (lambda m: m.x[:], "DummyIndexedVar"),
        (lambda m: "abc", "str"),
        (lambda m: None, "NoneType"),
        (lambda m: m.x, "BinaryVar"),
    ],
)
def test_unsupported_objects(obj, name, m):
    with pytest.raises(TypeError) as info:
        tw.extract_nodes(obj(m), tw.Element)
    assert str(info.value) == f"the type of obj (= {name}) is unsupported"
    # An empty tuple of classes does not spare the object its check.
    with pytest.raises(TypeError, match="is unsupported"):
        tw.extract_nodes(obj(m), ())


@pytest.mark.parametrize(
    "classes, message",
    [
        ([tw.Placeholder], "2nd arg of extract_node() must be a type or tuple of types, but the given type is list"),
        (tw.Placeholder("p"), "2nd arg of extract_node() must be a type or tuple of types, but the given type is Placeholder"),
        ((tw.Placeholder, 1), "the type of obj (= int) is unsupported"),
        ((1, "a"), "the type of obj (= int) is unsupported"),
    ],
)
def test_bad_classes_are_reported_before_the_object(classes, message):
    for obj in (tw.Placeholder("p"), "unsupported"):
        with pytest.raises(TypeError) as info:
            tw.extract_nodes(obj, classes)
        assert str(info.value) == f"argument 'class_or_tuple': {message}"


def test_arguments_by_keyword(m):
    assert [label(n) for n in tw.extract_nodes(class_or_tuple=tw.Placeholder, obj=m.p + 1)] == ["Placeholder:p"]
    with pytest.raises(TypeError, match="missing required argument 'class_or_tuple'"):
        tw.extract_nodes(m.p)


def test_docstring_example():
    a, b = tw.Placeholder("a"), tw.Placeholder("b")
    x = tw.BinaryVar("x")
    y = tw.ContinuousVar("y", lower_bound=0, upper_bound=1)
    # y is a ContinuousVar, a class not asked for.
    found = tw.extract_nodes(a * x + b * y + 123, (tw.BinaryVar, tw.Placeholder))
    assert [label(n) for n in found] == ["Placeholder:a", "BinaryVar:x", "Placeholder:b"]
    assert str(inspect.signature(tw.extract_nodes)) == "(obj, class_or_tuple)"
    assert tw.extract_nodes.__doc__.startswith("Extract all nodes from the given object.\n")


@pytest.fixture
def model():
    class Model:
        n = tw.Placeholder("n")
        lo, hi = tw.Placeholder("lo"), tw.Placeholder("hi")
        i = tw.Element("i", belong_to=n)
        k = tw.Element("k", belong_to=5)
        x = tw.IntegerVar("x", shape=[10], lower_bound=lo, upper_bound=hi)
        s = tw.IntegerVar("s", lower_bound=lo, upper_bound=hi)

    return Model


def test_a_fresh_problem_has_its_literal_objective():
    found = tw.extract_nodes(tw.Problem("p"), tw.NumberLit)
    assert [n.value for n in found] == [0]
    # Containers are never listed themselves.
    assert tw.extract_nodes(tw.Problem("p"), (tw.Problem, tw.Constraint)) == []


def test_a_problem_is_walked_objective_constraints_terms_by_name(model):
    problem = tw.Problem("p")
    problem += model.s * model.n
    for name in ("b", "a", "Z"):
        problem += tw.Constraint(name, model.s <= tw.Placeholder(name))
    for name in ("t2", "t1"):
        problem += tw.CustomPenaltyTerm(name, model.x[model.i] * tw.Placeholder(name), forall=model.i)
    found = [n.name for n in tw.extract_nodes(problem, tw.Placeholder)]
    assert found == ["hi", "lo", "n", "hi", "lo", "Z", "hi", "lo", "a", "hi", "lo", "b",
                     "hi", "lo", "n", "t1", "n", "hi", "lo", "n", "t2", "n"]


def test_a_constraint_is_walked_by_its_sides_then_its_forall_entries(model):
    c = tw.Constraint("c", model.s <= 1)
    # The relation is a sense, not a comparison node.
    assert tw.extract_nodes(c, tw.LessThanEqualOp) == []
    assert [n.value for n in tw.extract_nodes(c, tw.NumberLit)] == [1]
    c = tw.Constraint("c", model.x[model.i] >= model.k, forall=[model.k, (model.i, model.i != model.k)])
    found = tw.extract_nodes(c, (tw.Element, tw.NotEqualOp, tw.Placeholder))
    assert [label(n) for n in found] == [
        "Placeholder:hi", "Placeholder:lo", "Element:i", "Placeholder:n", "Element:k",
        "Element:k", "Element:i", "Placeholder:n", "NotEqualOp", "Element:i", "Placeholder:n", "Element:k",
    ]


def test_a_penalty_term_is_walked_by_its_expression_then_its_forall_entries(model):
    term = tw.CustomPenaltyTerm("t", model.x[model.i] * 3, forall=model.i)
    assert [label(n) for n in tw.extract_nodes(term, (tw.Element, tw.Placeholder, tw.MulOp))] == [
        "MulOp", "Placeholder:hi", "Placeholder:lo", "Element:i", "Placeholder:n", "Element:i", "Placeholder:n"]


@pytest.mark.parametrize(
    "forall, expected",
    [
        (lambda m: (m.k, m.k < 3), ["Element:k", "LessThanOp", "Element:k"]),
        (lambda m: [m.k, (m.i, None)], ["Element:k", "Element:i"]),
        (lambda m: m.k, ["Element:k"]),
        # An element with dimensions is no expression: it is walked as a
        # one-entry forall list.
        (lambda m: tw.Element("e", belong_to=tw.Placeholder("a", ndim=2)), ["Element:e"]),
        (lambda m: [], []),
    ],
)
def test_forall_lists(forall, expected, model):
    assert [label(n) for n in tw.extract_nodes(forall(model), (tw.Element, tw.LessThanOp))] == expected


@pytest.mark.parametrize("obj", [lambda m: [m.k, m.k], lambda m: [(m.k, m.i < 2)], lambda m: (m.k, 3)])
def test_lists_that_make_no_forall_list_are_unsupported(obj, model):
    with pytest.raises(TypeError) as info:
        tw.extract_nodes(obj(model), tw.Element)
    assert str(info.value) in ("the type of obj (= list) is unsupported", "the type of obj (= tuple) is unsupported")


def test_nodes_listed_while_a_finalizer_grows_the_walked_sum(during_collection):
    # Allocating the result list collects garbage whose finalizer adds to the
    # sum that was walked: the append moves its full, shared term buffer.
    xs = [tw.BinaryVar(f"x{k}") for k in range(4)]
    total = xs[0] + xs[1] + xs[2] + xs[3]
    grown, spare = [], [(object(), object())]

    def read():
        spare.clear()  # the call's argument tuple reuses this one
        return tw.extract_nodes(total, tw.BinaryVar)

    nodes = during_collection(lambda: grown.append(total + tw.Placeholder("p")), read)
    assert [n.name for n in nodes] == ["x0", "x1", "x2", "x3"] and len(grown) == 1
