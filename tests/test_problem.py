# Problems and the two senses: construction, `+=` with its name checks,
# the order of named entries, properties, used placeholders and LaTeX.
import re

import pytest

import tarnwick as tw

N = tw.Placeholder("N")
i = tw.Element("i", belong_to=N)
x = tw.BinaryVar("x")
y = tw.ContinuousVar("y", lower_bound=0, upper_bound=N)
v = tw.BinaryVar("v", shape=(N,))

DUPLICATED = "Duplicated name -- different variables share the same name(s): "
UNSUPPORTED = "unsupported operand type(s) for +="


# --- senses ---

SENSES = [
    (tw.ProblemSense, "MINIMIZE", 0),
    (tw.ProblemSense, "MAXIMIZE", 1),
    (tw.ConstraintSense, "EQUAL", 0),
    (tw.ConstraintSense, "LESS_THAN_EQUAL", 1),
    (tw.ConstraintSense, "GREATER_THAN_EQUAL", 2),
]


@pytest.mark.parametrize("cls, attribute, value", SENSES)
def test_sense_members(cls, attribute, value):
    member = getattr(cls, attribute)
    assert member is getattr(cls, attribute)
    assert repr(member) == str(member) == f"{cls.__name__}.{attribute}"
    assert int(member) == value and member == member and not member != member
    # Only members of the same class compare; everything else by identity.
    for other in (value, bool(value), attribute, None, 0.0):
        assert member != other and not member == other
    assert bool(member) is True
    with pytest.raises(TypeError):
        hash(member)
    with pytest.raises(TypeError):
        [0, 1, 2][member]
    with pytest.raises(TypeError):
        float(member)
    with pytest.raises(TypeError):
        member < member
    with pytest.raises(AttributeError):
        member.extra = 1


@pytest.mark.parametrize("cls, doc", [(tw.ProblemSense, "An optimization sense"),
                                      (tw.ConstraintSense, "Equality of a constraint")])
def test_sense_classes(cls, doc):
    assert cls.__module__ == "tarnwick" and cls.__doc__ == doc
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"No constructor defined for {cls.__name__}"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        {cls.__dict__[name] for name in cls.__dict__ if name.isupper()}


def test_senses_of_two_classes_never_compare_equal():
    assert tw.ConstraintSense.EQUAL != tw.ProblemSense.MINIMIZE
    assert not tw.ConstraintSense.EQUAL == tw.ProblemSense.MINIMIZE
    assert tw.ProblemSense.MINIMIZE != tw.ProblemSense.MAXIMIZE


# --- construction and properties ---


def test_a_new_problem(shape_of):
    p = tw.Problem("p")
    assert p.name == "p" and p.sense == tw.ProblemSense.MINIMIZE and p.sense is not tw.ProblemSense.MINIMIZE
    assert p.sense is not p.sense
    assert shape_of(p.objective) == ("NumberLit", 0, "int")
    assert p.constraints == {} and p.custom_penalty_terms == {} and p.used_placeholders() == []
    assert tw.Problem(name="").name == ""
    assert tw.Problem("p", sense=tw.ProblemSense.MAXIMIZE).sense == tw.ProblemSense.MAXIMIZE


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda: tw.Problem(1), "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda: tw.Problem("p", sense=1), "argument 'sense': 'int' object cannot be converted to 'ProblemSense'"),
        (lambda: tw.Problem("p", sense=tw.ConstraintSense.EQUAL),
         "argument 'sense': 'ConstraintSense' object cannot be converted to 'ProblemSense'"),
        (lambda: tw.Problem("p", tw.ProblemSense.MAXIMIZE), "Problem() takes at most 1 positional argument (2 given)"),
        (lambda: tw.Problem(), "Problem() missing required argument 'name'"),
    ],
)
def test_constructor_errors(build, message):
    with pytest.raises(TypeError) as info:
        build()
    assert str(info.value) == message


def test_sense_setter():
    p = tw.Problem("p")
    p.sense = tw.ProblemSense.MAXIMIZE
    assert p.sense == tw.ProblemSense.MAXIMIZE
    with pytest.raises(TypeError) as info:
        p.sense = 1
    assert str(info.value) == "argument 'sense': 'int' object cannot be converted to 'ProblemSense'"
    with pytest.raises(AttributeError) as info:
        del p.sense
    assert str(info.value) == "can't delete attribute"
    assert p.sense == tw.ProblemSense.MAXIMIZE


@pytest.mark.parametrize("attribute", ["name", "objective", "constraints", "custom_penalty_terms", "other"])
def test_other_attributes_cannot_be_set(attribute):
    p = tw.Problem("p")
    with pytest.raises(AttributeError):
        setattr(p, attribute, None)


def test_class_properties():
    assert tw.Problem.__module__ == "tarnwick" and tw.Problem.__text_signature__ == "(name, *, sense)"
    assert tw.Problem.__doc__.startswith("A class for creating an optimization problem")
    with pytest.raises(TypeError):
        type("Sub", (tw.Problem,), {})
    p, q = tw.Problem("p"), tw.Problem("p")
    assert p == p and p != q and len({p, q}) == 2
    assert repr(p).startswith("<tarnwick.Problem object at ") and str(p) == repr(p)
    with pytest.raises(TypeError):
        p + x


def test_properties_are_copies():
    p = tw.Problem("p")
    p += tw.Constraint("c", x <= 1)
    p += tw.CustomPenaltyTerm("t", x)
    p += x + y
    p.constraints.clear()
    p.custom_penalty_terms.clear()
    assert list(p.constraints) == ["c"] and list(p.custom_penalty_terms) == ["t"]
    assert p.constraints["c"] is not p.constraints["c"]
    p.objective.set_latex("changed")
    assert "changed" not in p._repr_latex_()


# --- += ---


def test_the_objective_grows_by_addition(shape_of):
    p = tw.Problem("p")
    r = p
    p += x
    assert p is r
    assert shape_of(p.objective) == shape_of(x)
    p += y
    assert shape_of(p.objective) == shape_of(x + y)
    p += 0
    p += 2.5
    assert shape_of(p.objective) == shape_of(x + y + 2.5)


@pytest.mark.parametrize("item", [x == 1, "x", None, [x], 1j, v[:], v, tw.Problem("q"), tw.ProblemSense.MINIMIZE])
def test_unsupported_items(item):
    p = tw.Problem("p")
    with pytest.raises(TypeError) as info:
        p += item
    assert str(info.value) == UNSUPPORTED
    assert p.objective.value == 0


def test_an_item_whose_number_conversion_raises_is_no_expression():
    class Odd:
        def __index__(self):
            raise ValueError("no")

    class Interrupting:
        def __index__(self):
            raise KeyboardInterrupt

    p = tw.Problem("p")
    with pytest.raises(TypeError, match=r"^unsupported operand type\(s\) for \+=$"):
        p += Odd()
    with pytest.raises(KeyboardInterrupt):
        p += Interrupting()


def test_named_entries_in_byte_order():
    p = tw.Problem("p")
    for name in ["c2", "c10", "a", "B", "é", "z"]:
        p += tw.Constraint(name, x <= 1)
        p += tw.CustomPenaltyTerm(name, x)
    order = ["B", "a", "c10", "c2", "z", "é"]
    assert list(p.constraints) == order and list(p.custom_penalty_terms) == order
    assert [c.name for c in p.constraints.values()] == order
    rows = p._repr_latex_().split("\\text{{penalty terms}}")
    assert [rows[0].index(f"\\text{{{n}}}") for n in order] == sorted(rows[0].index(f"\\text{{{n}}}") for n in order)


def test_entries_in_byte_order_whatever_order_they_come_in():
    # Runs in order, against it, names between two held, prefixes of held
    # names, replacements of the last entry and of older ones.
    names = ["c1", "c2", "c3", "c9", "c10", "c11", "c0", "b", "c", "c1", "c11", "c2", "c20", "c19", "c190", "c1",
             "d", "d", "", "c110", "c111", "a" * 20, "a" * 19 + "b", "a" * 21]
    p = tw.Problem("p")
    for k, name in enumerate(names):
        p += tw.Constraint(name, x <= k)
        p += tw.CustomPenaltyTerm(name, (k + 1) * x)
    order = sorted(set(names), key=lambda n: n.encode())
    assert list(p.constraints) == order and list(p.custom_penalty_terms) == order
    last = {name: k for k, name in enumerate(names)}
    assert {n: str(c.expression) for n, c in p.constraints.items()} == {n: str(x <= k) for n, k in last.items()}
    assert {n: str(t.expression) for n, t in p.custom_penalty_terms.items()} == {n: str((k + 1) * x) for n, k in last.items()}


def test_replacement_and_separate_maps():
    p = tw.Problem("p")
    p += tw.Constraint("c", x <= 1)
    p += tw.Constraint("c", x >= 0)
    assert len(p.constraints) == 1 and p.constraints["c"].sense == tw.ConstraintSense.GREATER_THAN_EQUAL
    p += tw.CustomPenaltyTerm("c", x)
    assert list(p.constraints) == ["c"] and list(p.custom_penalty_terms) == ["c"]


Z_INT = tw.IntegerVar("z", lower_bound=0, upper_bound=3)
Z_BIN = tw.BinaryVar("z")


def constraint(name, body):
    return tw.Constraint(name, body <= 1)


NAME_CASES = [
    # (items already added, the new item, the names reported or None)
    ([x], tw.IntegerVar("x", lower_bound=0, upper_bound=1) + 1, ["x"]),
    ([x], tw.BinaryVar("x", shape=(N,))[0], ["x"]),
    ([x], tw.BinaryVar("x", latex="X", description="other"), None),
    ([N * x], constraint("c", tw.Placeholder("N", ndim=1)[0] * x), ["N"]),
    ([N * x], constraint("c", tw.Placeholder("N", ndim=0, description="d") * x), None),
    ([N * x], tw.BinaryVar("N"), ["N"]),
    ([x], tw.Placeholder("x"), ["x"]),
    ([x], tw.Element("x", belong_to=3) * Z_BIN, None),
    ([], tw.Element("i", belong_to=3) * tw.Element("i", belong_to=4) * x, ["i"]),
    ([], tw.Placeholder("a") * tw.BinaryVar("a"), ["a"]),
    # A constraint is checked against the objective, other constraints and penalty terms.
    ([constraint("c", Z_INT)], constraint("d", Z_BIN), ["z"]),
    ([tw.CustomPenaltyTerm("t", Z_INT)], constraint("d", Z_BIN), ["z"]),
    ([tw.CustomPenaltyTerm("t", Z_INT)], tw.CustomPenaltyTerm("u", Z_BIN), ["z"]),
    ([constraint("c", Z_INT)], Z_BIN, ["z"]),
    # The entry being replaced takes no part; the same name in the other map does.
    ([constraint("c", Z_INT)], constraint("c", Z_BIN), None),
    ([tw.CustomPenaltyTerm("t", Z_INT)], tw.CustomPenaltyTerm("t", Z_BIN), None),
    ([constraint("c", Z_INT), constraint("d", Z_INT)], constraint("c", Z_BIN), ["z"]),
    ([constraint("c", Z_INT)], tw.CustomPenaltyTerm("c", Z_BIN), ["z"]),
    ([tw.CustomPenaltyTerm("c", Z_INT)], constraint("c", Z_BIN), ["z"]),
    # Names in bounds, shapes and element sets count; forall lists do not.
    ([tw.IntegerVar("u", lower_bound=0, upper_bound=N)], tw.BinaryVar("N"), ["N"]),
    ([tw.BinaryVar("w", shape=(N,))[0]], constraint("c", tw.Placeholder("N", ndim=1)[0] * x), ["N"]),
    ([x], tw.sum(tw.Element("k", belong_to=tw.Placeholder("x")), v[0]), ["x"]),
    ([tw.Constraint("c", v[i] <= 1, forall=(i, i < tw.Placeholder("Q")))], tw.BinaryVar("Q"), None),
]


@pytest.mark.parametrize("existing, item, names", NAME_CASES)
def test_name_checks(existing, item, names, shape_of):
    p = tw.Problem("p")
    for e in existing:
        p += e
    before = (shape_of(p.objective), {k: str(c) for k, c in p.constraints.items()},
              {k: str(t) for k, t in p.custom_penalty_terms.items()})
    if names is None:
        p += item
        return
    with pytest.raises(tw.ModelingError) as info:
        p += item
    assert str(info.value).startswith(DUPLICATED)
    assert sorted(str(info.value)[len(DUPLICATED):].split(", ")) == names
    after = (shape_of(p.objective), {k: str(c) for k, c in p.constraints.items()},
             {k: str(t) for k, t in p.custom_penalty_terms.items()})
    assert after == before


def test_a_constraint_reports_its_left_side_alone_when_it_disagrees():
    p = tw.Problem("p")
    p += tw.Placeholder("a") * x + tw.Placeholder("b") * x
    with pytest.raises(tw.ModelingError) as info:
        p += tw.Constraint("c", tw.BinaryVar("a") <= tw.BinaryVar("b"))
    assert str(info.value) == DUPLICATED + "a"


def test_a_replaced_constraint_frees_its_names_for_later_items():
    p = tw.Problem("p")
    p += tw.Constraint("c", Z_INT <= 1)
    p += tw.Constraint("c", x <= 1)
    p += Z_BIN  # no constraint holds the integer z any more
    with pytest.raises(tw.ModelingError):
        p += Z_INT


def test_a_rebuilt_problem_that_shares_a_name_checks_against_its_first_holder():
    # A rebuilt problem is not checked: constraint "c1" holds the placeholder
    # p and "c2" a binary variable p. An item is checked against the first
    # constraint in name order that holds p, the one it replaces left out.
    p_ph, p_bin, y = tw.Placeholder("p"), tw.BinaryVar("p"), tw.BinaryVar("y")
    p = tw.Problem("p")
    p += tw.Constraint("c1", p_ph + y <= 1)
    p += tw.Constraint("c2", tw.Placeholder("q") + y <= 1)
    p = tw.replace(p, lambda n: p_bin if isinstance(n, tw.Placeholder) and n.name == "q" else n)
    steps = [("c0", p_bin, False), ("c3", p_ph, True), ("c1", p_ph, False), ("c1", p_bin, True),
             ("c0", p_ph, False), ("c2", p_ph, False), ("c0", p_bin, True)]
    for name, operand, passes in steps:
        item = tw.Constraint(name, operand + y <= 2)
        if passes:
            p += item
        else:
            with pytest.raises(tw.ModelingError, match="^" + re.escape(DUPLICATED + "p") + "$"):
                p += item


W_NAN = tw.ContinuousVar("w", lower_bound=float("nan"), upper_bound=1)

REPEAT_CASES = [
    # (constraints added one by one, each a name and a body, and the names
    # reported for each or None); most reuse the objects of earlier ones.
    ([("c0", v[0] + x), ("c1", v[1] + x), ("c2", v[2] + x + N), ("c3", tw.Placeholder("N") + x),
      ("d", tw.Placeholder("N", ndim=1)[0] + x), ("e", tw.IntegerVar("x", lower_bound=0, upper_bound=1)),
      ("f", tw.BinaryVar("x") + v[3])],
     [None, None, None, None, ["N"], ["x"], None]),
    # Counts kept for repeated objects drop with every replacement.
    ([("c0", Z_INT), ("c1", Z_INT), ("c2", Z_INT), ("c0", x), ("c1", x), ("d", Z_BIN), ("c2", x), ("d", Z_BIN),
      ("e", Z_INT)],
     [None, None, None, None, None, ["z"], None, None, ["z"]]),
    # A NaN bound equals nothing, the variable itself included.
    ([("a", W_NAN), ("b", W_NAN), ("c", W_NAN + x), ("a", W_NAN)], [None, ["w"], ["w"], None]),
    # Elements are checked against the elements of their own item.
    ([("a", tw.sum(i, v[i])), ("b", tw.sum(i, v[i])), ("c", tw.sum(i, v[i]) + tw.sum(tw.Element("i", belong_to=3), v[0]))],
     [None, None, ["i"]]),
]


@pytest.mark.parametrize("steps, reported", REPEAT_CASES)
def test_items_over_objects_the_problem_holds(steps, reported):
    p = tw.Problem("p")
    kept = {}
    for (name, body), names in zip(steps, reported, strict=True):
        if names is None:
            p += constraint(name, body)
            kept[name] = str(body <= 1)
            continue
        with pytest.raises(tw.ModelingError) as info:
            p += constraint(name, body)
        assert sorted(str(info.value)[len(DUPLICATED):].split(", ")) == names
    assert {k: str(c.expression) for k, c in p.constraints.items()} == kept


# --- used placeholders ---


def names_of(p):
    return [(q.name, q.ndim) for q in p.used_placeholders()]


def test_used_placeholders():
    d = tw.Placeholder("d", shape=(N,))
    k = tw.Element("k", belong_to=tw.Placeholder("M"))
    L = tw.Placeholder("L")
    U = tw.Placeholder("U")
    p = tw.Problem("p")
    p += d[0] * x
    assert names_of(p) == [("N", 0), ("d", 1)]
    p += tw.Constraint("c", v[k] <= 1, forall=k)
    p += tw.CustomPenaltyTerm("t", tw.IntegerVar("w", lower_bound=L, upper_bound=U))
    assert names_of(p) == [("L", 0), ("M", 0), ("N", 0), ("U", 0), ("d", 1)]
    assert all(type(q) is tw.Placeholder for q in p.used_placeholders())


def test_used_placeholders_keep_the_last_met():
    p = tw.Problem("p")
    p += tw.Placeholder("A", ndim=1, description="first")[0] * x
    p += tw.Constraint("c", tw.Placeholder("A", ndim=1, description="last")[1] * x <= 1)
    assert [q.description for q in p.used_placeholders()] == ["last"]


# --- LaTeX ---

OPEN = "$$\\begin{array}{cccc}"
CLOSE = "\\end{array}$$"


def test_latex_of_a_new_problem():
    assert tw.Problem("p")._repr_latex_() == (
        "$$\\begin{array}{cccc}\\text{Problem:} & \\text{p} & & \\\\& & \\min \\quad \\displaystyle 0 & \\\\\\end{array}$$"
    )


@pytest.mark.parametrize(
    "build, title, objective",
    [
        (lambda: tw.Problem("a_b\\c"), "a\\_b\\textbackslash{}c", "\\min \\quad \\displaystyle 0"),
        (lambda: tw.Problem("p", sense=tw.ProblemSense.MAXIMIZE), "p", "\\max \\quad \\displaystyle 0"),
    ],
)
def test_latex_title_and_sense(build, title, objective):
    assert build()._repr_latex_() == (
        f"{OPEN}\\text{{Problem:}} & \\text{{{title}}} & & \\\\& & {objective} & \\\\{CLOSE}"
    )


def test_latex_of_an_objective_with_its_own_latex():
    p = tw.Problem("p")
    objective = N * N + 1
    objective.set_latex("\\Omega")
    p += objective
    assert p._repr_latex_() == (
        f"{OPEN}\\text{{Problem:}} & \\text{{p}} & & \\\\& & \\min \\quad \\displaystyle \\Omega & \\\\{CLOSE}"
    )


def test_latex_of_a_whole_problem():
    p = tw.Problem("p")
    a = tw.BinaryVar("a", shape=(N,))
    z = tw.BinaryVar("z")
    p += y + z
    p += tw.Constraint("c2", a[i] + y <= 1, forall=i)
    p += tw.Constraint("c10", z + y == 1)
    p += tw.CustomPenaltyTerm("t", (z - 1) ** 2)
    assert p._repr_latex_() == (
        OPEN
        + "\\text{Problem:} & \\text{p} & & \\\\& & \\min \\quad \\displaystyle y + z & \\\\"
        + "\\text{{s.t.}} & & & \\\\"
        + " & \\text{c10} & \\displaystyle z + y = 1 &  \\\\"
        + " & \\text{c2} & \\displaystyle a_{i} + y \\leq 1 & \\forall i \\in \\left\\{0,\\ldots,N - 1\\right\\} \\\\"
        + "\\text{{penalty terms}} & & & \\\\"
        + " & \\text{t} & \\displaystyle \\left(\\left(z - 1\\right)^{2}\\right) &  \\\\"
        + "\\text{{where}} & & & \\\\"
        + "& z & 0\\text{-dim binary variable}\\\\"
        + "& a & 1\\text{-dim binary variable}\\\\"
        + "& y & 0\\text{-dim continuous variable}"
        + "\\\\ & & \\text{lower bound: }0 & \\\\ & & \\text{upper bound: }N & \\\\"
        + CLOSE
    )


def test_latex_blocks_appear_only_when_filled():
    p = tw.Problem("p")
    p += N
    assert "{where}" not in p._repr_latex_()
    p += tw.CustomPenaltyTerm("t", x)
    text = p._repr_latex_()
    assert "{penalty terms}" in text and "{s.t.}" not in text and text.count("{where}") == 1


def test_a_problem_being_changed_is_not_read_or_changed_again():
    p = tw.Problem("p")
    x = tw.BinaryVar("x")
    seen = []

    class Number:
        def __float__(self):
            for step in (lambda: p.objective, lambda: setattr(p, "sense", tw.ProblemSense.MAXIMIZE),
                         lambda: tw.extract_variables(p), lambda: tw.is_same(p, p)):
                try:
                    step()
                except RuntimeError as e:
                    seen.append(str(e))
            try:
                p_again = p
                p_again += tw.Constraint("c", x == 1)
            except TypeError as e:
                seen.append(str(e).split(":")[0])
            return 2.5

    p += Number()
    assert seen == ["Already mutably borrowed", "Already borrowed", "Already mutably borrowed",
                    "Already mutably borrowed", "unsupported operand type(s) for +="]
    assert p.objective.value == 2.5
    assert p.sense == tw.ProblemSense.MINIMIZE
    p += x
    p.sense = tw.ProblemSense.MAXIMIZE
    assert p.sense == tw.ProblemSense.MAXIMIZE


def test_readers_refuse_a_problem_being_changed():
    p = tw.Problem("p")
    n = tw.Placeholder("n", dtype=tw.DataType.INTEGER)
    p += n * tw.BinaryVar("x")
    readers = [p.get_problem_schema, lambda: p.generate_random_dataset(seed=1),
               lambda: p.generate_random_instance(seed=1), lambda: tw.Interpreter({"n": 2}).eval_problem(p)]
    seen = []

    class Number:
        def __float__(self):
            for read in readers:
                try:
                    read()
                except RuntimeError as e:
                    seen.append(str(e))
            return 1.0

    p += Number()
    assert seen == ["Already mutably borrowed"] * len(readers)
