import pytest
from conftest import Outer, Raising

from tarnwick import _tarnwick as native

E = native.experimental
Violation, EvaluationResult, Sample = E.Violation, E.EvaluationResult, E.Sample


@pytest.mark.parametrize(
    "build, text, representation",
    [
        (lambda: Violation("c", 0.5, {}), 'Violation(name="c", total_violation=0.5, ... )',
         'Violation(name="c", total_violation=0.5, expr_values={})'),
        (lambda: Violation("c", 2.0, {(1,): 1.0, (0,): 1.0, (): -0.0}),
         'Violation(name="c", total_violation=2, ... )',
         'Violation(name="c", total_violation=2, expr_values={(): -0, (0,): 1, (1,): 1})'),
        (lambda: EvaluationResult(), "EvaluationResult(objective=0, constraints={}, penalties={})",
         "EvaluationResult(objective=0, constraints={}, penalties={})"),
        (lambda: EvaluationResult(-2.5, {"b": Violation("b", 1, {(0,): 1}), "a": Violation("a", 0, {})}),
         'EvaluationResult(objective=-2.5, constraints={"a": Violation(name="a", total_violation=0, ... ), '
         '"b": Violation(name="b", total_violation=1, ... )}, penalties={})',
         'EvaluationResult(objective=-2.5, constraints={"a": Violation(name="a", total_violation=0, expr_values={}), '
         '"b": Violation(name="b", total_violation=1, expr_values={(0,): 1})}, penalties={})'),
        (lambda: EvaluationResult(1e-7, penalties={"x": Violation("y", float("nan"), {}),
                                                   "ab": Violation("ab", 1, {}), "a": Violation("a", 2, {})}),
         'EvaluationResult(objective=0.0000001, constraints={}, penalties={"a": Violation(name="a", '
         'total_violation=2, ... ), "ab": Violation(name="ab", total_violation=1, ... ), '
         '"x": Violation(name="y", total_violation=NaN, ... )})', None),
    ],
)
def test_texts(build, text, representation):
    obj = build()
    assert str(obj) == text
    if representation is not None:
        assert repr(obj) == representation


def test_attributes():
    v = Violation("c", 1, {(0, 1): 2})
    assert (v.name, v.total_violation, v.expr_values) == ("c", 1.0, {(0, 1): 2.0})
    e = EvaluationResult(objective=True, constraints={"x": v})
    assert e.objective == 1.0 and e.penalties == {}
    first, second = e.constraints, e.constraints
    assert first is not second and first["x"] is not second["x"] and first != second
    assert (first["x"].name, first["x"].expr_values) == ("c", {(0, 1): 2.0})
    first["x"] = None
    assert e.constraints["x"].name == "c"
    with pytest.raises(AttributeError):
        e.objective = 2.0
    with pytest.raises(AttributeError):
        v.name = "d"
    assert v != Violation("c", 1, {(0, 1): 2})
    hash(v), hash(e)


@pytest.mark.parametrize(
    "build, error, message",
    [
        (lambda: EvaluationResult(objective="a"), TypeError, "argument 'objective': "),
        (lambda: EvaluationResult(objective=None), TypeError, "argument 'objective': "),
        (lambda: EvaluationResult(constraints=None), TypeError,
         "argument 'constraints': 'NoneType' object cannot be converted to 'PyDict'"),
        (lambda: EvaluationResult(constraints={1: Violation("c", 0, {})}), TypeError,
         "argument 'constraints': 'int' object cannot be converted to 'PyString'"),
        (lambda: EvaluationResult(penalties={"c": 1.0}), TypeError,
         "argument 'penalties': 'float' object cannot be converted to 'Violation'"),
        (lambda: EvaluationResult(1, {}, {}, 4), TypeError, None),
        (lambda: Violation("c", 0), TypeError, None),
        (lambda: Violation(1, 0, {}), TypeError, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda: Violation("c", [], {}), TypeError, "argument 'total_violation': "),
        (lambda: Violation("c", 0, [((0,), 1.0)]), TypeError, "argument 'expr_values': failed to extract field TupleMap.0"),
    ],
)
def test_constructor_errors(build, error, message):
    with pytest.raises(error) as info:
        build()
    if message is not None:
        assert str(info.value).startswith(message)


def local_object():
    class Local:
        pass

    return Local()


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda: EvaluationResult(constraints=Outer.Inner()),
         "argument 'constraints': 'Outer.Inner' object cannot be converted to 'PyDict'"),
        (lambda: EvaluationResult(penalties={Outer.Inner(): Violation("c", 0, {})}),
         "argument 'penalties': 'Outer.Inner' object cannot be converted to 'PyString'"),
        (lambda: EvaluationResult(constraints={"c": Outer.Inner()}),
         "argument 'constraints': 'Outer.Inner' object cannot be converted to 'Violation'"),
        (lambda: EvaluationResult(penalties=local_object()),
         "argument 'penalties': 'local_object.<locals>.Local' object cannot be converted to 'PyDict'"),
        (lambda: Violation(Outer.Inner(), 0, {}),
         "argument 'name': 'Outer.Inner' object cannot be converted to 'PyString'"),
    ],
)
def test_wrong_class_messages_name_the_qualified_class(build, message):
    with pytest.raises(TypeError) as info:
        build()
    assert str(info.value) == message


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError])
@pytest.mark.parametrize(
    "build",
    [
        lambda bad: Violation("c", 0, {(bad,): 1.0}),
        lambda bad: Violation("c", 0, {bad: 1.0}),
        lambda bad: Violation("c", 0, {(0,): bad}),
        lambda bad: Violation("c", bad, {}),
        lambda bad: EvaluationResult(objective=bad),
    ],
    ids=["expr_values key index", "expr_values key sequence", "expr_values value", "total_violation", "objective"],
)
def test_interrupts_pass_through_the_conversion_unchanged(build, exc):
    with pytest.raises(exc) as info:
        build(Raising(exc()))
    assert type(info.value) is exc and info.value.__cause__ is None


def sample_with(constraints, penalties=()):
    return Sample(eval=EvaluationResult(
        0.0,
        {f"c{i}": Violation(f"c{i}", t, {}) for i, t in enumerate(constraints)},
        {f"p{i}": Violation(f"p{i}", t, {}) for i, t in enumerate(penalties)}))


nan = float("nan")


@pytest.mark.parametrize(
    "constraints, penalties, epsilon, feasible",
    [
        ([5e-9, 5e-9], [], None, True),
        ([1e-8, 1e-9], [], None, False),
        ([1.0, -1.0], [], None, True),
        ([nan], [], None, False),
        ([], [100.0, nan], None, True),
        ([], [], 0.0, True),
        ([], [], -1e-9, False),
        ([], [], nan, False),
        ([0.0], [], nan, False),
        ([0.3], [], 0.5, True),
        ([0.3], [], 1, True),
    ],
)
def test_feasibility(constraints, penalties, epsilon, feasible):
    s = sample_with(constraints, penalties)
    assert (s.is_feasible() if epsilon is None else s.is_feasible(epsilon)) is feasible


def test_feasibility_epsilon_must_convert():
    with pytest.raises(TypeError, match="^argument 'epsilon': "):
        Sample().is_feasible("x")
    with pytest.raises(TypeError, match="^argument 'epsilon': "):
        Sample().is_feasible(epsilon=None)


def test_signatures():
    assert Violation.__text_signature__ == "(name, total_violation, expr_values)"
    assert EvaluationResult.__text_signature__ == "(objective=0.0, constraints=..., penalties=...)"
    assert Violation.__doc__ is None and EvaluationResult.__doc__ is None
    assert EvaluationResult.__module__ == "tarnwick.experimental"
