# Constraints and custom penalty terms: their checks in order, their forall
# lists, properties, texts and LaTeX rows.
import pytest

import tarnwick as tw

N = tw.Placeholder("N")
i = tw.Element("i", belong_to=N)
j = tw.Element("j", belong_to=N)
x = tw.BinaryVar("x")
y = tw.BinaryVar("y")
xs = tw.BinaryVar("xs", shape=(N, N))
v = tw.BinaryVar("v", shape=(N,))

INVALID_CONSTRAINT = (
    "Invalid constraint -- conditional must be a valid equality or non-strict inequality (==, >=, or <= only)"
)
UNLISTED = "Invalid forall:\nExpression contained elements not used in the forall list or any operator: "
UNUSED = "Invalid forall:\nForall list contained elements not in expression or already associated with operators: "
BOUND = "Invalid forall -- Elements in forall list are already associated with operators in the expression: "
NO_LIST = "argument 'forall': failed to create a forall list object"


def raises(exc, message, build):
    with pytest.raises(exc) as info:
        build()
    assert type(info.value) is exc and str(info.value) == message


@pytest.mark.parametrize(
    "relation, sense, cls, equality",
    [
        (lambda: x == 1, tw.ConstraintSense.EQUAL, tw.EqualOp, True),
        (lambda: x <= 1, tw.ConstraintSense.LESS_THAN_EQUAL, tw.LessThanEqualOp, False),
        (lambda: x >= 1, tw.ConstraintSense.GREATER_THAN_EQUAL, tw.GreaterThanEqualOp, False),
    ],
)
def test_a_relation_is_kept_as_written(relation, sense, cls, equality, shape_of):
    c = tw.Constraint("c", relation())
    assert c.name == "c" and c.sense == sense and c.sense is not sense and c.sense is not c.sense
    assert shape_of(c.left) == shape_of(x) and shape_of(c.right) == ("NumberLit", 1, "int")
    assert type(c.expression) is cls
    assert (shape_of(c.expression.left), shape_of(c.expression.right)) == (shape_of(c.left), shape_of(c.right))
    assert c.is_equality() is equality and c.is_inequality() is not equality
    assert c.forall == []
    # The decision variable may stand on either side.
    assert tw.Constraint("c", 1 == x).sense == tw.ConstraintSense.EQUAL


@pytest.mark.parametrize(
    "build, exc, message",
    [
        (lambda: tw.Constraint("c", x != 1), tw.ModelingError, INVALID_CONSTRAINT),
        (lambda: tw.Constraint("c", x < 1), tw.ModelingError, INVALID_CONSTRAINT),
        (lambda: tw.Constraint("c", x > 1), tw.ModelingError, INVALID_CONSTRAINT),
        (lambda: tw.Constraint("c", (x == 1) & (y == 1)), tw.ModelingError, INVALID_CONSTRAINT),
        (lambda: tw.Constraint("c", N == 1), tw.ModelingError, "Constraint expression does not contain a decision variable"),
        # The forall check comes before the kind of the relation.
        (lambda: tw.Constraint("c", v[i] != 1), tw.ModelingError, UNLISTED + "i"),
        (lambda: tw.Constraint("c", v[i] <= 1, forall=[i, j]), tw.ModelingError, UNUSED + "j"),
        (lambda: tw.Constraint("c", tw.sum(i, v[i]) == 1, forall=i), tw.ModelingError, BOUND + "i"),
        (lambda: tw.Constraint("c", x + 1), TypeError,
         "argument 'expression': failed to convert into a conditional expression."),
        (lambda: tw.Constraint(3, x == 1), TypeError, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda: tw.Constraint("c", x == 1, forall="i"), TypeError, NO_LIST),
        (lambda: tw.Constraint("c", x == 1, i), TypeError, "Constraint() takes at most 2 positional arguments (3 given)"),
        (lambda: tw.Constraint("c"), TypeError, "Constraint() missing required argument 'expression'"),
        (lambda: tw.Constraint("c", x == 1, sense=1), TypeError, "Constraint() got an unexpected keyword argument 'sense'"),
        (lambda: tw.CustomPenaltyTerm("p", N), tw.ModelingError, "the custom penalty term does not contain a decision variable"),
        (lambda: tw.CustomPenaltyTerm("p", 3), tw.ModelingError, "the custom penalty term does not contain a decision variable"),
        # The forall check comes before the decision-variable check.
        (lambda: tw.CustomPenaltyTerm("p", N * i), tw.ModelingError, UNLISTED + "i"),
        (lambda: tw.CustomPenaltyTerm("p", v[i]), tw.ModelingError, UNLISTED + "i"),
        (lambda: tw.CustomPenaltyTerm("p", tw.sum(i, v[i]), forall=i), tw.ModelingError, BOUND + "i"),
        (lambda: tw.CustomPenaltyTerm("p", x == 1), TypeError, "argument 'expression': failed to convert into expression."),
        (lambda: tw.CustomPenaltyTerm("p", v[:]), tw.ModelingError,
         "dummy indexed BinaryVar with name 'v' must be called the `sum` or `prod` method to be converted into an expression."),
        (lambda: tw.CustomPenaltyTerm(b"p", x), TypeError, "argument 'name': 'bytes' object cannot be converted to 'PyString'"),
        (lambda: tw.CustomPenaltyTerm("p", x, forall=3), TypeError, NO_LIST),
    ],
)
def test_constructor_errors(build, exc, message):
    raises(exc, message, build)


def test_validation_names_every_mismatch():
    k = tw.Element("k", belong_to=N)
    with pytest.raises(tw.ModelingError) as info:
        tw.Constraint("c", xs[i, j] <= 1, forall=k)
    head, unlisted, unused = str(info.value).split("\n")
    assert head == "Invalid forall:"
    assert unlisted.startswith("Expression contained elements not used in the forall list or any operator: ")
    assert sorted(unlisted.split(": ")[1].split(", ")) == ["i", "j"]
    assert unused == "Forall list contained elements not in expression or already associated with operators: k"


@pytest.mark.parametrize(
    "forall, text, entries",
    [
        (i, "[i]", [("i", None)]),
        ([i], "[i]", [("i", None)]),
        ((i, None), "[i]", [("i", None)]),
        ((i, j), "[i, j]", [("i", None), ("j", None)]),
        ([(i, None), j], "[i, j]", [("i", None), ("j", None)]),
        ([i, (j, j != i)], "[i, (j, j != i)]", [("i", None), ("j", "j != i")]),
        ((j, (j != i) | (j == 0)), None, None),  # i is not declared: no one-entry list, and no sequence of entries
    ],
)
def test_forall_forms(forall, text, entries):
    if text is None:
        raises(TypeError, NO_LIST, lambda: tw.Constraint("c", xs[i, j] <= 2, forall=forall))
        return
    c = tw.Constraint("c", (xs[i, j] if "j" in text else v[i]) <= 2, forall=forall)
    assert str(c).endswith(f", forall={text})")
    got = c.forall
    assert [(type(e), type(cond)) for e, cond in got] == [(tw.Element, type(None) if s is None else tw.NotEqualOp)
                                                          for _, s in entries]
    assert [(e.name, None if cond is None else str(cond)) for e, cond in got] == entries


@pytest.mark.parametrize(
    "forall",
    [
        [(j, j != i), i],  # a condition may only use elements declared at or before its entry
        [i, i],
        [i, tw.Element("i", belong_to=N)],  # equal elements, distinct objects
        "i",
        [[i, j < 3]],
        [i, 3],
        {"i": i},
        (i, j, 3),
        (i, j, j < 1),
    ],
)
def test_forall_refusals(forall):
    raises(TypeError, NO_LIST, lambda: tw.Constraint("c", xs[i, j] <= 2, forall=forall))


class Entries:
    """A sequence whose second item raises."""

    def __init__(self, exc):
        self.exc = exc

    def __len__(self):
        return 2

    def __getitem__(self, k):
        if k == 0:
            return i
        raise self.exc


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError])
def test_forall_reading_lets_fatal_exceptions_through(exc):
    with pytest.raises(exc):
        tw.Constraint("c", v[i] <= 2, forall=Entries(exc()))


def test_forall_reading_drops_other_exceptions():
    raises(TypeError, NO_LIST, lambda: tw.Constraint("c", v[i] <= 2, forall=Entries(ValueError("no"))))


@pytest.mark.parametrize("forall", [None, [], ()])
def test_an_empty_forall_list_leaves_no_trace(forall):
    c = tw.Constraint("c", x <= 1, forall=forall)
    assert str(c) == repr(c) == 'Constraint(name="c", expression=x <= 1)'
    assert c.forall == []
    assert c._repr_latex_() == "\\begin{array}{cccc}\n & \\text{c} & \\displaystyle x \\leq 1 &  \\\\\n\\end{array}"
    t = tw.CustomPenaltyTerm("p", x, forall=forall)
    assert str(t) == repr(t) == 'CustomPenaltyTerm(name="p", expression=x)'
    assert t._repr_latex_() == "\\begin{array}{cccc}\n & \\text{p} & \\displaystyle x &  \\\\\n\\end{array}"


def test_texts_of_the_class_docstring_examples():
    c = tw.Constraint("constraint", tw.sum(i, v[i]) == 1)
    assert str(c) == 'Constraint(name="constraint", expression=sum(i in [0..N), v[i]) == 1)'
    c = tw.Constraint("constraint", xs[i, j] <= 2, forall=[i, (j, j != i)])
    assert str(c) == 'Constraint(name="constraint", expression=xs[i, j] <= 2, forall=[i, (j, j != i)])'
    t = tw.CustomPenaltyTerm("custom penalty term", (tw.sum(i, v[i]) - 1) ** 2)
    assert str(t) == 'CustomPenaltyTerm(name="custom penalty term", expression=((sum(i in [0..N), v[i]) - 1) ** 2))'
    t = tw.CustomPenaltyTerm("custom penalty term", (xs[i, j] - 2) ** 2, forall=[i, (j, j != i)])
    assert str(t) == (
        'CustomPenaltyTerm(name="custom penalty term", expression=((xs[i, j] - 2) ** 2), forall=[i, (j, j != i)])'
    )


def test_names_are_escaped_only_in_latex():
    c = tw.Constraint('a_b "%', x <= 1)
    assert str(c) == 'Constraint(name="a_b "%", expression=x <= 1)'
    assert "\\text{a\\_b \"\\%}" in c._repr_latex_()
    t = tw.CustomPenaltyTerm("a~b", x)
    assert str(t) == 'CustomPenaltyTerm(name="a~b", expression=x)' and "\\text{a\\textasciitilde{}b}" in t._repr_latex_()


K = tw.Placeholder("K", latex="\\mathcal{K}")
A = tw.Placeholder("A", ndim=1)
FORALL_LATEX = [
    (tw.Element("i", belong_to=10), None, "\\forall i \\in \\left\\{0,\\ldots,9\\right\\}"),
    (tw.Element("i", belong_to=(1, N)), None, "\\forall i \\in \\left\\{1,\\ldots,N - 1\\right\\}"),
    (tw.Element("i", belong_to=K), None, "\\forall i \\in \\left\\{0,\\ldots,\\mathcal{K} - 1\\right\\}"),
    (tw.Element("i", belong_to=(N ** 2, N ** 3)), None, "\\forall i \\in \\left\\{\\left(N^{2}\\right),\\ldots,N^{3} - 1\\right\\}"),
    (tw.Element("i", belong_to=A, latex="\\iota"), None, "\\forall \\iota \\in A"),
    (tw.Element("i", belong_to=tw.Placeholder("B", ndim=1, latex="\\mathbb{B}")), None, "\\forall i \\in \\mathbb{B}"),
    (tw.Element("k", belong_to=tw.Placeholder("C", ndim=2)[0]), None, "\\forall k \\in C_{0}"),
    (tw.Element("i", belong_to=10), lambda e: e != 2,
     "\\forall i \\in \\left\\{i \\in \\left\\{0,\\ldots,9\\right\\} \\mid i \\neq 2 \\right\\}"),
    (tw.Element("i", belong_to=10), lambda e: (e != 2) & (e <= 5),
     "\\forall i \\in \\left\\{i \\in \\left\\{0,\\ldots,9\\right\\} \\mid i \\neq 2 \\land i \\leq 5 \\right\\}"),
]


@pytest.mark.parametrize("element, condition, latex", FORALL_LATEX)
def test_forall_latex(element, condition, latex):
    entry = element if condition is None else (element, condition(element))
    t = tw.CustomPenaltyTerm("p", tw.BinaryVar("w", shape=(20,))[element], forall=entry)
    shown = latex.split(" ")[1]  # the element as the row shows it
    assert t._repr_latex_().split("\n")[1] == f" & \\text{{p}} & \\displaystyle w_{{{shown}}} & {latex} \\\\"


def test_forall_latex_of_a_condition_with_its_own_latex_and_of_two_entries():
    cond = j != i
    cond.set_latex("j \\ne i")
    c = tw.Constraint("c", xs[i, j] <= 2, forall=[i, (j, cond)])
    row = c._repr_latex_().split("\n")[1]
    assert row == (
        " & \\text{c} & \\displaystyle xs_{i, j} \\leq 2 & \\forall i \\in \\left\\{0,\\ldots,N - 1\\right\\} "
        "\\forall j \\in \\left\\{j \\in \\left\\{0,\\ldots,N - 1\\right\\} \\mid j \\ne i \\right\\} \\\\"
    )
    # The condition keeps its LaTeX in the forall list it came back from.
    assert c.forall[1][1]._repr_latex_() == "$$\\displaystyle j \\ne i$$"


def test_latex_of_a_relation_is_dropped_and_of_a_penalty_expression_kept():
    relation = x <= 1
    relation.set_latex("\\text{own}")
    c = tw.Constraint("c", relation)
    assert "own" not in c._repr_latex_() and "own" not in c.expression._repr_latex_()
    body = x + y
    body.set_latex("\\text{own}")
    t = tw.CustomPenaltyTerm("p", body)
    assert t._repr_latex_() == "\\begin{array}{cccc}\n & \\text{p} & \\displaystyle \\text{own} &  \\\\\n\\end{array}"
    assert t.expression._repr_latex_() == "$$\\displaystyle \\text{own}$$"


def test_properties_are_copies():
    c = tw.Constraint("c", v[i] + y >= 1, forall=i)
    assert c.left is not c.left and c.forall is not c.forall and c.expression is not c.expression
    c.left.set_latex("changed")
    c.forall[0][0].set_latex("changed")
    assert "changed" not in c._repr_latex_()


@pytest.mark.parametrize("cls, build", [(tw.Constraint, lambda: tw.Constraint("c", x == 1)),
                                        (tw.CustomPenaltyTerm, lambda: tw.CustomPenaltyTerm("p", x))])
def test_class_properties(cls, build):
    assert cls.__module__ == "tarnwick"
    assert cls.__doc__.startswith(f"A class for creating a {'constraint' if cls is tw.Constraint else 'custom penalty term'}")
    assert cls.__text_signature__ == "(name, expression, *, forall)"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    a, b = build(), build()
    assert a == a and a != b and len({a, b}) == 2  # identity
    with pytest.raises(AttributeError):
        a.extra = 1
    with pytest.raises(AttributeError):
        a.name = "other"
    assert cls._repr_latex_.__text_signature__ == "($self)"
