# replace: rewriting an expression from the root down through a replacer.
import inspect
import math

import pytest

import tarnwick as tw


@pytest.fixture
def m():
    class Model:
        x, y, z = tw.BinaryVar("x"), tw.BinaryVar("y"), tw.BinaryVar("z")
        p, q = tw.Placeholder("p"), tw.Placeholder("q")
        a = tw.Placeholder("a", ndim=1)
        b = tw.Placeholder("b", ndim=2)
        n = tw.Placeholder("n")
        i = tw.Element("i", belong_to=a)
        j = tw.Element("j", belong_to=(0, n))
        v = tw.BinaryVar("v", shape=[n])

    return Model


def keep(node):
    return node


def replacing(cls, name, by):
    """A replacer that puts `by` for the nodes of class `cls` named `name`."""
    return lambda node: by if type(node) is cls and node.name == name else node


def label(node):
    name = type(node).__name__
    if isinstance(node, tw.NumberLit):
        return f"{name}:{node.value}"
    return f"{name}:{node.name}" if hasattr(node, "name") else name


IDENTITY = [
    lambda m: 5,
    lambda m: 2.5,
    lambda m: m.x,
    lambda m: m.x + m.y * 3 + 1,
    lambda m: tw.abs(m.p) ** 2 % m.q,
    lambda m: tw.min(m.p, 1) + tw.max(m.q, 1.5),
    lambda m: m.v[m.j] * m.a[m.i] + m.b[m.i, m.j],
    lambda m: tw.sum((m.j, (m.j != 1) | (m.j > m.p)), m.v[m.j]) * tw.prod(m.i, m.a[m.i]),
    lambda m: m.a.len_at(0) + m.b[m.i].len_at(0),
]


@pytest.mark.parametrize("build", IDENTITY)
def test_keeping_every_node_gives_an_equal_expression(build, m):
    expr = build(m)
    result = tw.replace(expr, keep)
    assert tw.is_same(result, expr)
    assert type(result) is (tw.NumberLit if isinstance(expr, (int, float)) else type(expr))


def test_rebuilt_nodes_lose_their_user_latex_except_unchanged_array_lengths(m):
    length = m.a.len_at(0, latex="L", description="the length")
    total = tw.abs(m.p)
    total.set_latex("A")
    result = tw.replace(total + length, keep)
    kept = tw.extract_nodes(result, tw.ArrayLength)[0]
    assert kept._repr_latex_() == "$$\\displaystyle L$$" and kept.description == "the length"
    assert tw.extract_nodes(result, tw.AbsOp)[0]._repr_latex_() == "$$\\displaystyle \\left| p \\right|$$"
    changed = tw.replace(length, lambda n: tw.Placeholder("c", ndim=1) if isinstance(n, tw.Placeholder) else n)
    assert changed.array.name == "c" and changed.description is None and changed._repr_latex_() != "$$\\displaystyle L$$"


@pytest.mark.parametrize(
    "build",
    [lambda m: m.x + m.y, lambda m: m.x * m.y, lambda m: tw.min(m.p, m.q), lambda m: m.v[m.j], lambda m: m.b[m.i, m.j]],
)
def test_sums_products_and_subscripts_handed_back_lose_their_user_latex(build, m):
    plain = tw.replace(build(m), keep)
    marked = build(m)
    marked.set_latex("T")
    result = tw.replace(marked, keep)
    assert result._repr_latex_() == plain._repr_latex_() != "$$\\displaystyle T$$"
    assert marked._repr_latex_() == "$$\\displaystyle T$$"


def test_a_rebuilt_sum_holds_its_literal_as_a_plain_term(m):
    result = tw.replace(m.x + m.y + 1, keep) + 2
    assert [label(t) for t in result.terms] == ["BinaryVar:x", "BinaryVar:y", "NumberLit:1", "NumberLit:2"]
    result = tw.replace(2 * m.x * m.y, keep) * 3
    assert [label(t) for t in result.terms] == ["NumberLit:3", "NumberLit:2", "BinaryVar:x", "BinaryVar:y"]


def test_terms_are_kept_in_place_unfolded(m):
    result = tw.replace(m.x + m.y + 1, lambda n: m.z if tw.is_same(n, m.y) else n)
    assert [label(t) for t in result.terms] == ["BinaryVar:x", "BinaryVar:z", "NumberLit:1"]
    result = tw.replace(m.x + m.y + 1, lambda n: 2 if tw.is_same(n, m.y) else n)
    assert [label(t) for t in result.terms] == ["BinaryVar:x", "NumberLit:2", "NumberLit:1"]


@pytest.mark.parametrize("target, replacer, expected", [
    (5, keep, 5),
    (tw.BinaryVar("x"), lambda n: 3, 3),
    (tw.Placeholder("p") + 1, lambda n: 7 if isinstance(n, tw.AddOp) else n, 7),
])
def test_results_of_the_class_of_their_top_node(target, replacer, expected):
    result = tw.replace(target, replacer)
    assert type(result) is tw.NumberLit and result.value == expected


def test_calls_follow_a_pre_order(m):
    calls = []

    def record(node):
        calls.append(label(node))
        return node

    tw.replace(tw.sum((m.j, m.j != 2), m.v[m.j] * m.a.len_at(0)) + tw.abs(m.p) ** 2, record)
    assert calls == [
        "AddOp",
        "SumOp", "Element:j", "NotEqualOp", "Element:j", "NumberLit:2",
        "MulOp", "Subscript", "BinaryVar:v", "Element:j", "ArrayLength", "Placeholder:a",
        "PowOp", "AbsOp", "Placeholder:p", "NumberLit:2",
    ]


def test_a_differing_result_is_not_walked_into(m):
    calls = []

    def record(node):
        calls.append(label(node))
        return m.q if isinstance(node, tw.MulOp) else node

    result = tw.replace(m.x + 2 * m.p, record)
    assert calls == ["AddOp", "BinaryVar:x", "MulOp"]
    assert tw.is_same(result, m.x + m.q)


def test_an_equal_result_is_rebuilt_from_its_parts(m):
    calls = []

    def record(node):
        calls.append(label(node))
        return m.x + m.p if isinstance(node, tw.AddOp) else node

    assert tw.is_same(tw.replace(m.x + m.p, record), m.x + m.p)
    assert calls == ["AddOp", "BinaryVar:x", "Placeholder:p"]


class Refused(Exception):
    pass


def raising_for(cls, error=Refused):
    def replacer(node):
        if isinstance(node, cls):
            raise error("refused")
        return node

    return replacer


@pytest.mark.parametrize("cls", [tw.AddOp, tw.MulOp, tw.Subscript, tw.SumOp, tw.LessThanOp, tw.AndOp])
def test_errors_on_composite_nodes_count_as_not_replaced(cls, m):
    expr = tw.sum((m.j, (m.j < 3) & (m.j < m.n)), 2 * m.v[m.j]) + m.x
    assert tw.is_same(tw.replace(expr, raising_for(cls)), expr)
    # The result that does not convert counts as not replaced as well.
    assert tw.is_same(tw.replace(expr, lambda n: "no" if isinstance(n, cls) else n), expr)


@pytest.mark.parametrize("cls, error", [(tw.AddOp, KeyboardInterrupt), (tw.LessThanOp, SystemExit), (tw.MulOp, MemoryError)])
def test_interrupts_on_composite_nodes_reach_the_caller(cls, error, m):
    expr = tw.sum((m.j, m.j < 3), 2 * m.v[m.j]) + m.x
    with pytest.raises(error):
        tw.replace(expr, raising_for(cls, error))


@pytest.mark.parametrize("cls", [tw.Placeholder, tw.BinaryVar, tw.NumberLit, tw.Element])
def test_errors_on_leaves_and_offered_parts_reach_the_caller(cls, m):
    expr = tw.sum(m.j, m.v[m.j]) + m.p + 1
    with pytest.raises(Refused):
        tw.replace(expr, raising_for(cls))


@pytest.mark.parametrize(
    "build, make_replacer, error, message",
    [
        (lambda m: m.x + 1, lambda m: lambda n: None, TypeError, "failed to convert into expression."),
        (lambda m: m.x + 1, lambda m: lambda n: m.v[:] if isinstance(n, tw.BinaryVar) else n, tw.ModelingError,
         "dummy indexed BinaryVar with name 'v' must be called the `sum` or `prod` method to be converted into an expression."),
        (lambda m: tw.Placeholder("ph", ndim=2)[1, 2] + 1, lambda m: replacing(tw.Placeholder, "ph", tw.BinaryVar("w", shape=[2, 3])),
         TypeError, "'BinaryVar' object cannot be converted to 'Placeholder'"),
        (lambda m: m.v[m.j] + 1, lambda m: lambda n: m.p if isinstance(n, tw.BinaryVar) else n,
         TypeError, "failed to convert into decision var"),
        (lambda m: tw.sum(m.j, m.v[m.j]), lambda m: lambda n: m.p if isinstance(n, tw.Element) else n,
         TypeError, "'Placeholder' object cannot be converted to 'Element'"),
        (lambda m: m.a.len_at(0), lambda m: lambda n: m.i if isinstance(n, tw.Placeholder) else n,
         TypeError, "'Element' object cannot be converted to 'Placeholder'"),
        (lambda m: m.b[m.i, m.j], lambda m: replacing(tw.Placeholder, "b", tw.Placeholder("c", ndim=3)), tw.ModelingError,
         "the dimensionality of the subscripted variable `c[i, j]` must be zero, but actually 1"),
        (lambda m: m.b[m.i, m.j], lambda m: replacing(tw.Placeholder, "b", tw.Placeholder("c", ndim=1)), tw.ModelingError,
         "the number of subscripts (= 2) is greater than the dimensionality of the variable `c` (= 1)"),
        (lambda m: m.a[m.i], lambda m: replacing(tw.Placeholder, "a", tw.Placeholder("c")), tw.ModelingError,
         "the scalar `Placeholder { name: c }` is not subscriptable"),
        (lambda m: m.a[m.p], lambda m: replacing(tw.Placeholder, "p", tw.BinaryVar("w")), tw.ModelingError,
         "a subscript contains a decision variable"),
        (lambda m: m.a.len_at(0), lambda m: replacing(tw.Placeholder, "a", tw.Placeholder("c")), tw.ModelingError,
         "the placeholder c is a scalar"),
        (lambda m: m.b.len_at(1), lambda m: replacing(tw.Placeholder, "b", tw.Placeholder("c", ndim=1)), tw.ModelingError,
         "axis 1 is out of bounds for the axis of the array c"),
        (lambda m: tw.abs(m.p), lambda m: replacing(tw.Placeholder, "p", tw.BinaryVar("w")), tw.ModelingError,
         "the operand of the unary op contains a decision variable"),
        (lambda m: tw.sum((m.j, m.j < m.p), m.v[m.j]), lambda m: replacing(tw.Placeholder, "p", tw.BinaryVar("w")), tw.ModelingError,
         "the condition expression contains a decision variable"),
    ],
)
def test_errors_of_results_and_builders(build, make_replacer, error, message, m):
    with pytest.raises(error) as info:
        tw.replace(build(m), make_replacer(m))
    assert str(info.value) == message


def test_offered_parts_take_objects_of_their_class(m):
    ph = tw.Placeholder("ph", ndim=2)
    w = tw.BinaryVar("w", shape=[3, 3])
    # At the subscript itself any expression will do.
    at_subscript = tw.replace(ph[1, 2] + 1, lambda n: w[tuple(n.subscripts)] if isinstance(n, tw.Subscript) else n)
    assert tw.is_same(at_subscript, w[1, 2] + 1)
    # A decision variable may come back of another kind.
    u = tw.IntegerVar("u", shape=[m.n], lower_bound=0, upper_bound=5)
    assert tw.is_same(tw.replace(m.v[m.j] + 1, replacing(tw.BinaryVar, "v", u)), u[m.j] + 1)
    # A new index element serves as the reduction's index.
    k = tw.Element("k", belong_to=4)
    result = tw.replace(tw.sum(m.j, m.v[m.j]), replacing(tw.Element, "j", k))
    assert tw.is_same(result, tw.sum(k, m.v[k]))


def test_conditions_are_replaced_like_composite_nodes(m):
    expr = tw.sum((m.j, (m.j < 3) | (m.j > 5)), m.v[m.j])
    result = tw.replace(expr, lambda n: m.j != 4 if isinstance(n, tw.OrOp) else n)
    assert tw.is_same(result.condition, m.j != 4)
    result = tw.replace(expr, lambda n: 2 if isinstance(n, tw.NumberLit) and n.value == 3 else n)
    assert tw.is_same(result.condition, (m.j < 2) | (m.j > 5))


def test_the_target_and_the_offered_objects_stay_apart(m):
    expr = m.x + tw.abs(m.p)
    seen = []

    def scribble(node):
        if hasattr(node, "set_latex"):
            node.set_latex("changed")
        seen.append(node)
        return node

    result = tw.replace(expr, scribble)
    assert str(result) == str(expr) == "x + |p|"
    assert expr._repr_latex_() == "$$\\displaystyle x + \\left| p \\right|$$"
    assert all(n._repr_latex_() == "$$\\displaystyle changed$$" for n in seen if hasattr(n, "set_latex"))


@pytest.mark.parametrize("n", [2, 3, 4, 8])
def test_a_replacer_that_extends_the_walked_sum_leaves_the_walk_intact(n, m):
    # Adding to the target inside the replacer appends to the term buffer
    # the walk reads; its terms must stay where they are.
    terms = [tw.BinaryVar(f"v{k}") for k in range(n)]
    target = terms[0]
    for t in terms[1:]:
        target = target + t
    grown = []

    def extend(node):
        if type(node) is tw.BinaryVar and node.name == "v0":
            grown.append(target + m.x)
        return node

    result = tw.replace(target, extend)
    assert tw.is_same(result, target)
    assert str(grown[0]) == " + ".join([f"v{k}" for k in range(n)] + ["x"])


def test_a_node_with_a_nan_literal_handed_back_is_unchanged(m):
    result = tw.replace(m.p + math.nan, replacing(tw.Placeholder, "p", m.q))
    assert [label(t) for t in result.terms][0] == "Placeholder:q" and math.isnan(result.terms[1].value)


def test_deep_trees_are_replaced_without_recursion(m):
    expr = m.p
    for _ in range(200_000):
        expr = tw.abs(expr)
    result = tw.replace(expr, replacing(tw.Placeholder, "p", m.q))
    assert len(tw.extract_nodes(result, tw.Placeholder)) == 1 and tw.extract_variables(result)[0].name == "q"


@pytest.mark.parametrize(
    "target, replacer, message",
    [
        (lambda m: m.x <= 1, keep, "argument 'target' must be an expression or a Problem"),
        (lambda m: "abc", keep, "argument 'target' must be an expression or a Problem"),
        (lambda m: m.a, keep, "argument 'target' must be an expression or a Problem"),
        (lambda m: "abc", 3, "argument 'replacer': replacer must be callable"),
        (lambda m: m.x, None, "argument 'replacer': replacer must be callable"),
    ],
)
def test_bad_arguments(target, replacer, message, m):
    with pytest.raises(TypeError) as info:
        tw.replace(target(m), replacer)
    assert str(info.value) == message


def test_signature(m):
    assert str(inspect.signature(tw.replace)) == "(target, replacer)"
    assert tw.replace.__doc__.startswith("Replace expression nodes with the result of calling the replacer function.")
    assert tw.is_same(tw.replace(replacer=keep, target=m.x), m.x)


@pytest.fixture
def problem():
    n = tw.Placeholder("n")
    i = tw.Element("i", belong_to=n)
    x = tw.IntegerVar("x", lower_bound=0, upper_bound=5)
    v = tw.BinaryVar("v", shape=[n])
    problem = tw.Problem("p", sense=tw.ProblemSense.MAXIMIZE)
    problem += x * 2
    problem += tw.Constraint("c", x + 3 <= 10)
    problem += tw.Constraint("b", v[i] >= 1, forall=(i, i != 1))
    problem += tw.CustomPenaltyTerm("t", v[i] * 2, forall=i)
    return problem


def test_a_problem_is_rebuilt_and_the_target_kept(problem):
    y = tw.IntegerVar("y", lower_bound=0, upper_bound=5)
    result = tw.replace(problem, lambda n: y if isinstance(n, tw.IntegerVar) else n)
    assert type(result) is tw.Problem and result is not problem
    assert (result.name, result.sense) == ("p", tw.ProblemSense.MAXIMIZE)
    assert str(result.constraints["c"]) == 'Constraint(name="c", expression=y + 3 <= 10)'
    assert str(problem.constraints["c"]) == 'Constraint(name="c", expression=x + 3 <= 10)'
    assert tw.is_same(result.objective, y * 2)
    assert tw.is_same(tw.replace(problem, keep), problem)


def test_calls_on_a_problem_follow_its_walk(problem):
    calls = []

    def record(node):
        calls.append(label(node))
        return node

    tw.replace(problem, record)
    assert calls == [
        "MulOp", "NumberLit:2", "IntegerVar:x",
        # constraint "b": left, right, forall element, forall condition
        "Subscript", "BinaryVar:v", "Element:i", "NumberLit:1", "Element:i", "NotEqualOp", "Element:i", "NumberLit:1",
        # constraint "c"
        "AddOp", "IntegerVar:x", "NumberLit:3", "NumberLit:10",
        # penalty term "t"
        "MulOp", "NumberLit:2", "Subscript", "BinaryVar:v", "Element:i", "Element:i",
    ]


@pytest.mark.parametrize(
    "make_replacer, error, message",
    [
        (lambda: lambda n: 1 if isinstance(n, tw.IntegerVar) else n, tw.ModelingError,
         "Constraint expression does not contain a decision variable"),
        (lambda: lambda n: 0 if isinstance(n, tw.Subscript) else n, tw.ModelingError,
         "Constraint expression does not contain a decision variable"),
        (lambda: lambda n: tw.Placeholder("q") if isinstance(n, tw.Element) else n, TypeError,
         "'Placeholder' object cannot be converted to 'Element'"),
    ],
)
def test_errors_within_a_problem(make_replacer, error, message, problem):
    with pytest.raises(error) as info:
        tw.replace(problem, make_replacer())
    assert str(info.value) == message


def test_forall_list_and_penalty_term_checks():
    i = tw.Element("i", belong_to=3)
    j = tw.Element("j", belong_to=3)
    v = tw.BinaryVar("v", shape=[3, 3])
    problem = tw.Problem("p")
    problem += tw.Constraint("c", v[i, j] <= 1, forall=[i, j])
    with pytest.raises(tw.ModelingError, match="^forall has duplicated indices$"):
        tw.replace(problem, lambda n: i if isinstance(n, tw.Element) else n)
    term = tw.Problem("p")
    term += tw.CustomPenaltyTerm("t", v[i, j], forall=[i, (j, j != i)])
    undeclared = tw.Element("k", belong_to=3)
    with pytest.raises(tw.ModelingError, match="^forall scope error$"):
        tw.replace(term, lambda n: j != undeclared if isinstance(n, tw.NotEqualOp) else n)
    with pytest.raises(tw.ModelingError, match="^the custom penalty term does not contain a decision variable$"):
        tw.replace(term, lambda n: 1 if isinstance(n, tw.Subscript) else n)


def rich(m, p, q, x, two, unary=tw.abs):
    """An expression of every kind of node over the leaves given, each met more than once."""
    j = m.j
    sum_part = tw.sum((j, (j != 1) & (j < p)), m.v[j] * p + x)
    return sum_part + unary(q) ** two + m.b[m.i, j] * q + tw.min(p, two) + m.a.len_at(0) * x + x * (p % two)


@pytest.mark.parametrize("where", ["p", "q", "x", "two"])
def test_a_change_anywhere_keeps_the_parts_around_it(where, m):
    leaves = {"p": m.p, "q": m.q, "x": m.x, "two": 2}
    others = {"p": tw.Placeholder("r"), "q": tw.Placeholder("s"), "x": m.y, "two": 5}

    def replacer(node):
        if where == "two":
            return 5 if isinstance(node, tw.NumberLit) and node.value == 2 else node
        leaf = leaves[where]
        return others[where] if type(node) is type(leaf) and node.name == leaf.name else node

    target = rich(m, **leaves)
    expected = rich(m, **{**leaves, where: others[where]})
    result = tw.replace(target, replacer)
    assert tw.is_same(result, expected) and str(result) == str(expected)
    assert tw.is_same(target, rich(m, **leaves))


def test_a_composite_replaced_deep_in_the_tree(m):
    target = rich(m, m.p, m.q, m.x, 2)
    result = tw.replace(target, lambda n: tw.floor(m.q) if isinstance(n, tw.AbsOp) else n)
    expected = rich(m, m.p, m.q, m.x, 2, unary=tw.floor)
    assert tw.is_same(result, expected) and str(result) == str(expected) != str(target)


def test_shared_subtrees_are_replaced_on_every_path(m):
    def shared(leaf, depth=4):
        e = leaf + 1
        for _ in range(depth):
            e = tw.abs(e) * tw.floor(e)
        return e

    assert tw.is_same(tw.replace(shared(m.p), replacing(tw.Placeholder, "p", m.q)), shared(m.q))
    assert tw.is_same(tw.replace(shared(m.p), keep), shared(m.p))


def test_objects_handed_back_with_a_new_latex_keep_it(m):
    def relabel(node):
        if isinstance(node, tw.Placeholder):
            node.set_latex("P")
        return node

    target = m.x * m.p + m.p
    result = tw.replace(target, relabel)
    assert [t._repr_latex_() for t in tw.extract_nodes(result, tw.Placeholder)] == ["$$\\displaystyle P$$"] * 2
    assert str(result) == str(target) and target._repr_latex_() == "$$\\displaystyle x \\cdot p + p$$"


def test_objects_the_replacer_keeps_stay_as_given(m):
    # Every other object is kept past its call, the rest dropped at once.
    expr = m.v[m.j] * m.a[m.i] + m.v[m.i] * m.b[m.i, m.j] + 3 * m.x + 4
    held, seen = [], []

    def record(node):
        seen.append(str(node))
        if len(seen) % 2:
            held.append((str(node), node))
        return node

    tw.replace(expr, record)
    assert len(seen) == 20 and all(str(node) == text for text, node in held)
    assert [str(node) for _, node in held] == seen[::2]


def test_repeated_calls_hold_no_memory(m):
    # The objects handed to the replacer are reused within a call and
    # released at its end: a thousand calls hold no more than one.
    import tracemalloc

    expr = m.v[m.j] * m.a[m.i] + tw.abs(m.p) + 3 * m.x + 4
    for _ in range(10):
        tw.replace(expr, keep)
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(1000):
            tw.replace(expr, keep)
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 10_000
