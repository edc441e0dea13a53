import sys

import pytest

import tarnwick as tw
from child_interrupt import SANITIZED, SECOND, seconds_to_interrupt

WRAP = "$$\\displaystyle {}$$"

x = tw.Placeholder("x")
y = tw.Placeholder("y")
z = tw.Placeholder("z")
N = tw.Placeholder("N")
a = tw.Placeholder("a", ndim=2)
i = tw.Element("i", (0, N))
v = tw.BinaryVar("v", shape=[N])
V = tw.Placeholder("V", ndim=1, latex="\\mathcal{V}")
k = tw.Element("k", V)

OPERATOR_CLASSES = [
    tw.AbsOp,
    tw.CeilOp,
    tw.FloorOp,
    tw.LnOp,
    tw.Log10Op,
    tw.Log2Op,
    tw.AddOp,
    tw.MulOp,
    tw.MinOp,
    tw.MaxOp,
    tw.PowOp,
    tw.ModOp,
]


@pytest.mark.parametrize(
    "build, text, representation, latex",
    [
        (lambda: tw.abs(-2.5), "|-2.5|", "abs(NumberLit(value=-2.5))", "\\left| (-2.5) \\right|"),
        (lambda: tw.ceil(1), "ceil(1)", "ceil(NumberLit(value=1))", "\\left\\lceil 1 \\right\\rceil"),
        (lambda: tw.floor(0.5), "floor(0.5)", "floor(NumberLit(value=0.5))", "\\left\\lfloor 0.5 \\right\\rfloor"),
        (lambda: tw.ln(tw.abs(3)), "ln(|3|)", "ln(abs(NumberLit(value=3)))", "\\ln \\left| 3 \\right|"),
        (lambda: tw.log10(1e20), "log10(100000000000000000000)", "log10(NumberLit(value=100000000000000000000))",
         "\\log_{10} 100000000000000000000"),
        (lambda: tw.log2(-0.0), "log2(-0)", "log2(NumberLit(value=-0))", "\\log_{2} (-0)"),
        (lambda: tw.min(1, tw.abs(2), 3.5), "min(1, |2|, 3.5)",
         "min(NumberLit(value=1), abs(NumberLit(value=2)), NumberLit(value=3.5))",
         "\\min\\left(1, \\left| 2 \\right|, 3.5\\right)"),
        (lambda: tw.max(-1, tw.min(2, 3)), "max(-1, min(2, 3))",
         "max(NumberLit(value=-1), min(NumberLit(value=2), NumberLit(value=3)))",
         "\\max\\left((-1), \\min\\left(2, 3\\right)\\right)"),
    ],
)
def test_texts_of_operator_objects(build, text, representation, latex):
    node = build()
    assert str(node) == text
    assert repr(node) == representation
    assert node._repr_latex_() == WRAP.format(latex)


# (expression, str, LaTeX inside the wrapper)
ARITHMETIC = [
    (lambda: x**2, "x ** 2", "x^{2}"),
    (lambda: (x + y) ** 2, "(x + y) ** 2", "\\left(x + y\\right)^{2}"),
    (lambda: x ** (y + z), "x ** (y + z)", "x^{y + z}"),
    (lambda: (x + y) * z, "(x + y) * z", "\\left(x + y\\right) \\cdot z"),
    (lambda: x * y + z, "x * y + z", "x \\cdot y + z"),
    (lambda: (x % 3) * y, "(x % 3) * y", "\\left(x \\bmod 3\\right) \\cdot y"),
    (lambda: x % 3 + y, "x % 3 + y", "x \\bmod 3 + y"),
    (lambda: x * y**-1, "x * y ** -1", "x \\cdot y^{(-1)}"),
    (lambda: x / y, "x * y ** -1", "x \\cdot y^{(-1)}"),
    (lambda: x - y, "x - y", "x - y"),
    (lambda: x + y - 3, "x + y - 3", "x + y - 3"),
    (lambda: x - 2.5, "x - 2.5", "x - 2.5"),
    (lambda: x - 2 * y, "x - 2 * y", "x - 2 \\cdot y"),
    (lambda: -2 * x + y, "- 2 * x + y", "- 2 \\cdot x + y"),
    (lambda: -x, "- x", "- x"),
    (lambda: tw.ln(x + 1), "ln(x + 1)", "\\ln \\left(x + 1\\right)"),
    (lambda: tw.abs(x + y), "|x + y|", "\\left| x + y \\right|"),
    (lambda: a[i, i + 1] * 2, "2 * a[i, i + 1]", "2 \\cdot a_{i, i + 1}"),
    (lambda: a.len_at(1) + 1, "len(a, 1) + 1", "\\mathrm{len}\\left(a, 1\\right) + 1"),
]


def test_reprs_of_operands_and_arithmetic():
    assert repr(x - y) == "Placeholder(name='x', ndim=0) - Placeholder(name='y', ndim=0)"
    assert repr(x + -3) == "Placeholder(name='x', ndim=0) + NumberLit(value=-3)"
    assert repr(x**2) == "Placeholder(name='x', ndim=0) ** NumberLit(value=2)"
    assert repr(tw.Placeholder("p", ndim=1, latex="\\alpha", description="d")) == (
        "Placeholder(name='p', ndim=1, latex='\\alpha', description='d')"
    )
    assert str(i) == "i"
    assert repr(i) == "Element(name='i', belong_to=(NumberLit(value=0), Placeholder(name='N', ndim=0)))"
    assert repr(tw.Element("j", a, latex="J")) == (
        "Element(name='j', belong_to=Placeholder(name='a', ndim=2), latex='J')"
    )
    assert repr(a[i]) == (
        "Placeholder(name='a', ndim=2)[Element(name='i', belong_to=(NumberLit(value=0), "
        "Placeholder(name='N', ndim=0)))]"
    )
    assert repr(a.len_at(0, latex="n", description="rows")) == (
        "ArrayLength(array=Placeholder(name='a', ndim=2), axis=0, latex='n', description='rows')"
    )
    assert (str(i.belong_to), repr(i.belong_to)) == ("[0..N)", "(NumberLit(value=0), Placeholder(name='N', ndim=0))")


def test_user_latex_of_operands():
    p = tw.Placeholder("p")
    p.set_latex("\\alpha")
    assert p._repr_latex_() == WRAP.format("\\alpha")
    assert (p + 1)._repr_latex_() == WRAP.format("\\alpha + 1")
    p.set_latex()
    assert p._repr_latex_() == WRAP.format("p")
    sub = a[i, i]
    sub.set_latex("\\hat{a}")
    assert sub._repr_latex_() == WRAP.format("\\hat{a}")
    assert str(sub) == "a[i, i]"
    assert (sub * x)._repr_latex_() == WRAP.format("\\hat{a} \\cdot x")
    # A user LaTeX text stands for its whole node, parentheses included.
    s = x + y
    s.set_latex("S")
    assert (s * z)._repr_latex_() == WRAP.format("S \\cdot z")
    assert str(s * z) == "(x + y) * z"


def test_set_latex_sets_and_clears_in_place():
    node = tw.abs(2)
    assert node.set_latex("\\alpha") is None
    assert node._repr_latex_() == WRAP.format("\\alpha")
    # The user LaTeX shows in LaTeX only.
    assert str(node) == "|2|"
    assert repr(node) == "abs(NumberLit(value=2))"
    node.set_latex()
    assert node._repr_latex_() == WRAP.format("\\left| 2 \\right|")
    node.set_latex(latex="A")
    node.set_latex(None)
    assert node._repr_latex_() == WRAP.format("\\left| 2 \\right|")


def test_user_latex_of_a_nested_node_and_independent_copies():
    inner = tw.abs(2)
    inner.set_latex("A")
    outer = tw.min(inner, 1)
    assert outer._repr_latex_() == WRAP.format("\\min\\left(A, 1\\right)")
    assert outer.terms[0]._repr_latex_() == WRAP.format("A")
    # A later change of the source, or of the copy a getter returns, leaves
    # the other holders alone.
    inner.set_latex("B")
    outer.terms[0].set_latex("C")
    assert outer._repr_latex_() == WRAP.format("\\min\\left(A, 1\\right)")
    wrapper = tw.ceil(tw.floor(1))
    wrapper.operand.set_latex("F")
    assert wrapper._repr_latex_() == WRAP.format("\\left\\lceil \\left\\lfloor 1 \\right\\rfloor \\right\\rceil")


@pytest.mark.parametrize("latex", [3, b"x", ["a"], 1.5])
def test_set_latex_refuses_non_strings(latex):
    node = tw.abs(2)
    node.set_latex("keep")
    with pytest.raises(TypeError) as info:
        node.set_latex(latex)
    assert str(info.value).startswith("argument 'latex': ")
    assert node._repr_latex_() == WRAP.format("keep")
    for call in (lambda: node.set_latex("a", "b"), lambda: node.set_latex(text="a")):
        with pytest.raises(TypeError):
            call()


OTHER_CLASSES = [
    tw.Placeholder,
    tw.Element,
    tw.Subscript,
    tw.ArrayLength,
    tw.BinaryVar,
    tw.IntegerVar,
    tw.ContinuousVar,
    tw.SemiIntegerVar,
    tw.SemiContinuousVar,
    tw.SumOp,
    tw.ProdOp,
    tw.EqualOp,
    tw.NotEqualOp,
    tw.LessThanOp,
    tw.LessThanEqualOp,
    tw.GreaterThanOp,
    tw.GreaterThanEqualOp,
    tw.AndOp,
    tw.OrOp,
    tw.XorOp,
]


@pytest.mark.parametrize("cls", OPERATOR_CLASSES + OTHER_CLASSES)
def test_common_members_of_every_expression_class(cls):
    assert cls.set_latex.__text_signature__ == "($self, latex=None)"
    assert cls._repr_latex_.__text_signature__ == "($self)"
    assert cls.__str__ is not object.__str__
    assert cls.__repr__ is not object.__repr__


def test_number_lit_keeps_its_own_texts():
    lit = tw.NumberLit(-2.5)
    assert not hasattr(lit, "set_latex")
    assert str(lit) == "-2.5"
    assert repr(lit) == "NumberLit(value=-2.5)"
    assert lit._repr_latex_() == "(-2.5)"
    assert tw.abs(lit).operand._repr_latex_() == "(-2.5)"



# (expression, str, LaTeX inside the wrapper)
REDUCTIONS_AND_CONDITIONS = [
    (lambda: tw.sum(i, v[i]), "sum(i in [0..N), v[i])", "\\sum_{i = 0}^{N - 1} v_{i}"),
    (lambda: tw.sum((i, i != 2), v[i]), "sum(i in [0..N) s.t. i != 2, v[i])",
     "\\sum_{\\substack{i = 0\\\\i \\neq 2}}^{N - 1} v_{i}"),
    (lambda: tw.sum(i, v[i] + a[i, i]), "sum(i in [0..N), (v[i] + a[i, i]))",
     "\\sum_{i = 0}^{N - 1} \\left(v_{i} + a_{i, i}\\right)"),
    (lambda: tw.prod((i, a[i, i] + 1 == 2), x), "prod(i in [0..N) s.t. (a[i, i] + 1) == 2, x)",
     "\\prod_{\\substack{i = 0\\\\\\left(a_{i, i} + 1\\right) = 2}}^{N - 1} x"),
    (lambda: tw.sum(k, k), "sum(k in V, k)", "\\sum_{k \\in V} k"),
    (lambda: tw.sum(i, v[i]) ** 2, "(sum(i in [0..N), v[i])) ** 2", "\\left(\\sum_{i = 0}^{N - 1} v_{i}\\right)^{2}"),
    (lambda: x <= y, "x <= y", "x \\leq y"),
    (lambda: x + 1 != y, "x + 1 != y", "x + 1 \\neq y"),
    (lambda: (x > 1) & (y >= 2), "x > 1 and y >= 2", "x > 1 \\land y \\geq 2"),
    (lambda: ((x < 1) | (y == 2)) ^ (x < y), "x < 1 or y == 2 xor x < y", "x < 1 \\lor y = 2 \\oplus x < y"),
]


@pytest.mark.parametrize("build, text, latex", ARITHMETIC + REDUCTIONS_AND_CONDITIONS)
def test_str_and_latex(build, text, latex):
    node = build()
    assert str(node) == text
    assert node._repr_latex_() == WRAP.format(latex)


def test_reprs_of_decision_variables_and_conditions():
    assert repr(tw.BinaryVar("b", latex="\\beta", description="d")) == (
        "BinaryVar(name='b', shape=[], latex='\\beta', description='d')"
    )
    assert repr(tw.IntegerVar("x", shape=[N], lower_bound=0, upper_bound=10)) == (
        "IntegerVar(name='x', shape=[Placeholder(name='N', ndim=0)], lower_bound=NumberLit(value=0), "
        "upper_bound=NumberLit(value=10))"
    )
    assert repr(v[i]) == (
        "BinaryVar(name='v', shape=[Placeholder(name='N', ndim=0)])[Element(name='i', "
        "belong_to=(NumberLit(value=0), Placeholder(name='N', ndim=0)))]"
    )
    assert repr((x < 1) | (x == y)) == (
        "Placeholder(name='x', ndim=0) < NumberLit(value=1) | "
        "Placeholder(name='x', ndim=0) == Placeholder(name='y', ndim=0)"
    )
    assert repr(tw.prod(i, x)) == (
        "prod(Element(name='i', belong_to=(NumberLit(value=0), Placeholder(name='N', ndim=0))), "
        "Placeholder(name='x', ndim=0))"
    )


def test_user_latex_of_variables_reductions_and_conditions():
    w = tw.ContinuousVar("w", lower_bound=0, upper_bound=1)
    w.set_latex("\\omega")
    assert (2 * w)._repr_latex_() == WRAP.format("2 \\cdot \\omega")
    total = tw.sum(i, v[i])
    total.set_latex("T")
    assert (total * x)._repr_latex_() == WRAP.format("T \\cdot x")
    # A condition's own user LaTeX shows only when it is displayed itself.
    c = x < y
    c.set_latex("\\phi")
    assert c._repr_latex_() == WRAP.format("\\phi")
    assert str(c) == "x < y"
    assert (c & (y < 1))._repr_latex_() == WRAP.format("x < y \\land y < 1")
    c.set_latex()
    assert c._repr_latex_() == WRAP.format("x < y")


# 2^60 paths over 180 nodes: its text would fill any memory.
SHARED_60 = """
e, r = tw.Placeholder("x"), tw.Placeholder("r")
for _ in range(60):
    e = tw.abs(e) + tw.floor(e) * r
"""
RENDERINGS = ["str(e)", "repr(e)", "e._repr_latex_()"]


@pytest.mark.parametrize("render", RENDERINGS)
def test_ctrl_c_stops_printing(render):
    late = seconds_to_interrupt(render, SHARED_60 + "before = written(e)", "assert written(e) == before")
    assert late < SECOND


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the memory in use from /proc")
@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer ends the process where operator new runs out of memory")
@pytest.mark.parametrize("render", RENDERINGS)
def test_printing_past_the_memory_limit_raises_memory_error(in_child, render):
    in_child(SHARED_60 + f"""
import resource, sys
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
in_use = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
limit = in_use + 2**28
resource.setrlimit(resource.RLIMIT_AS, (limit if hard == resource.RLIM_INFINITY else min(limit, hard), hard))
try:
    {render}
except MemoryError:
    pass
else:
    sys.exit("printed in full")
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
assert str(tw.Placeholder("p") + 1) == "p + 1"
""")
