# is_linear, is_quadratic, is_higher_order and is_dynamic_degree: the
# polynomial degree in the decision variables, from the tree alone.
import inspect

import pytest

import tarnwick as tw

FUNCTIONS = [tw.is_linear, tw.is_quadratic, tw.is_higher_order, tw.is_dynamic_degree]


@pytest.fixture
def m():
    class Model:
        x, y, z = tw.BinaryVar("x"), tw.BinaryVar("y"), tw.BinaryVar("z")
        a = tw.Placeholder("a", ndim=1)
        p, q = tw.Placeholder("p"), tw.Placeholder("q")
        i = tw.Element("i", belong_to=a)
        k3 = tw.Element("k", belong_to=3)
        k2 = tw.Element("k", belong_to=2)
        kp = tw.Element("k", belong_to=(1, p))
        v = tw.BinaryVar("v", shape=[3])
        w = tw.BinaryVar("w", shape=[a.len_at(0)])

    return Model


def swap(expr, for_p, for_q):
    """The expression with the placeholders p and q replaced."""
    table = {"p": for_p, "q": for_q}
    return tw.replace(expr, lambda n: table.get(n.name, n) if isinstance(n, tw.Placeholder) else n)


# The expected answers of is_linear, is_quadratic, is_higher_order and
# is_dynamic_degree, in that order.
LINEAR = (True, False, False, False)
QUADRATIC = (False, True, False, False)
HIGHER = (False, False, True, False)
CONSTANT = (False, False, False, False)
DYNAMIC = (False, False, False, True)

CASES = [
    ("an integer", lambda m: 3, CONSTANT),
    ("a float", lambda m: 3.5, CONSTANT),
    ("placeholders only", lambda m: m.p + 1, CONSTANT),
    ("a subscripted placeholder", lambda m: m.a[m.i], CONSTANT),
    ("a variable", lambda m: m.x, LINEAR),
    ("a sum", lambda m: m.x + 1, LINEAR),
    ("a scaled variable", lambda m: 2 * m.x, LINEAR),
    ("data times a subscripted variable", lambda m: m.a[m.i] * m.w[m.i], LINEAR),
    ("a product", lambda m: m.x * m.y, QUADRATIC),
    ("a square", lambda m: m.x ** 2, QUADRATIC),
    ("a sum of a product and a variable", lambda m: m.x * m.y + m.z, QUADRATIC),
    ("a triple product", lambda m: m.x * m.y * m.z, HIGHER),
    ("a fractional power", lambda m: m.x ** 2.5, HIGHER),
    ("the highest degree anywhere counts", lambda m: (m.x * m.y) ** 0.5, QUADRATIC),
    # The operators refuse the next three; replace builds them unchecked.
    ("a modulo has its right side's degree", lambda m: swap(m.p % m.q, m.x * m.y, m.x), QUADRATIC),
    ("minimum and maximum take the largest", lambda m: swap(tw.min(m.p, 1) + tw.max(m.q, 2), m.x * m.y, m.x), QUADRATIC),
    ("a power by data", lambda m: swap(m.p ** m.q, m.x, m.y), DYNAMIC),
    ("a function has degree 0", lambda m: tw.abs(m.p) + m.x, LINEAR),
    ("a sum reduction", lambda m: tw.sum(m.k3, m.v[m.k3]), LINEAR),
    ("a product over three values", lambda m: tw.prod(m.k3, m.v[m.k3]), HIGHER),
    ("a product over two values", lambda m: tw.prod(m.k2, m.v[m.k2]), QUADRATIC),
    ("a product over data", lambda m: tw.prod(m.i, m.w[m.i]), DYNAMIC),
    ("a product over a range with a data bound", lambda m: tw.prod(m.kp, m.x), DYNAMIC),
    ("dynamic inside a sum", lambda m: tw.prod(m.i, m.w[m.i]) + 1, DYNAMIC),
    ("dynamic inside a product", lambda m: 2 * tw.prod(m.i, m.w[m.i]), DYNAMIC),
    ("a reduction's condition is not classified", lambda m: tw.sum((m.k3, m.k3 != 1), m.v[m.k3]), LINEAR),
]


@pytest.mark.parametrize("case, build, expected", CASES, ids=[c[0] for c in CASES])
def test_degree(case, build, expected, m):
    expr = build(m)
    assert tuple(f(expr) for f in FUNCTIONS) == expected


@pytest.mark.parametrize("function", FUNCTIONS)
def test_arguments(function, m):
    assert str(inspect.signature(function)) == "(expr)"
    assert function(expr=m.x * m.y) is (function is tw.is_quadratic)
    for obj in (m.x <= 1, "x", [m.x]):
        with pytest.raises(TypeError) as info:
            function(obj)
        assert str(info.value) == "argument 'expr': failed to convert into expression."
    with pytest.raises(tw.ModelingError, match="must be called the `sum` or `prod` method"):
        function(m.v[:])


def test_deep_trees_are_classified_without_recursion(m):
    expr = m.x
    for _ in range(200_000):
        expr = (expr + 1) * m.y
    assert tw.is_higher_order(expr) and not tw.is_dynamic_degree(expr)


def test_docstrings():
    assert tw.is_linear.__doc__.startswith("Return true if the given expression is linear.")
    assert tw.is_quadratic.__doc__.startswith("Return true if the given expression is quadratic.")
    assert tw.is_higher_order.__doc__.startswith("Return true if the degree of the given expression is higher than 2.")
    assert tw.is_dynamic_degree.__doc__.startswith("Return true if degree of the expression is not determined statically.")
