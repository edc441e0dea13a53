# The legacy Evaluation: its six fields from Python and back as NumPy
# copies, constraint values by forall row, and its text, dict, JSON and
# pandas forms.
import numpy as np
import pytest

import tarnwick as tw

FIELDS = ["energy", "objective", "constraint_violations", "constraint_forall", "constraint_values", "penalty"]


def full():
    return tw.Evaluation(
        energy=[1.0, 2.0],
        objective=[-3.0, 0.5],
        constraint_violations={"c": [0.0, 1.0], "b": [2.0, 0.0]},
        constraint_forall={"c": [[0, 1], [2, 3]], "b": []},
        constraint_values=[{"c": [5.0, 6.0]}, {"c": [1.0, 2.0], "b": []}],
        penalty={"p": [1.0, 2.0]},
    )


def test_texts():
    e = tw.Evaluation(energy=[1.0, 2.5], objective=[-3.0, 0.00001])
    assert str(e) == "Evaluation(energy=[1.0, 2.5], objective=[-3.0, 1e-5], constraint_violations={}, penalty={})"
    assert e.to_json() == (
        '{"energy":[1.0,2.5],"objective":[-3.0,0.00001],"constraint_violations":{},"constraint_forall":{},'
        '"constraint_values":[],"penalty":{}}'
    )
    assert repr(tw.Evaluation()) == (
        "Evaluation(energy=[], objective=[], constraint_violations={}, constraint_forall={}, "
        "constraint_values=[], penalty={})"
    )
    assert str(tw.Evaluation()) == "Evaluation(energy=[], objective=[], constraint_violations={}, penalty={})"
    assert repr(full()) == (
        'Evaluation(energy=[1.0, 2.0], objective=[-3.0, 0.5], constraint_violations={"b": [2.0, 0.0], '
        '"c": [0.0, 1.0]}, constraint_forall={"b": [], "c": [[0, 1], [2, 3]]}, constraint_values=[{"c": [5.0, 6.0]}, '
        '{"b": [], "c": [1.0, 2.0]}], penalty={"p": [1.0, 2.0]})'
    )
    odd = tw.Evaluation(energy=[1e16, 2.5e-7, -0.0, float("nan"), float("-inf")], penalty={'a"\\\n': []})
    assert str(odd) == (
        'Evaluation(energy=[1e16, 2.5e-7, -0.0, NaN, -inf], objective=[], constraint_violations={}, '
        'penalty={"a\\"\\\\\\n": []})'
    )
    assert odd.to_json().startswith('{"energy":[1e16,2.5e-7,-0.0,null,null],')
    assert odd.to_json().endswith('"penalty":{"a\\"\\\\\\n":[]}}')


def test_properties_are_new_numpy_copies():
    e = full()
    energy = e.energy
    assert energy.dtype == np.float64 and energy.shape == (2,)
    energy[0] = 9.0
    violations = e.constraint_violations
    assert list(violations) == ["b", "c"]
    violations["c"][0] = 9.0
    forall = e.constraint_forall
    assert forall["c"].dtype == np.uint64 and forall["c"].tolist() == [[0, 1], [2, 3]]
    assert forall["b"].shape == (0, 0)
    forall["c"][0, 0] = 7
    values = e.constraint_values
    assert [list(v) for v in values] == [["c"], ["b", "c"]]
    values[0]["c"][0] = 9.0
    values.append({})
    assert e == full()
    assert e.energy is not e.energy


@pytest.mark.parametrize(
    "value",
    [
        (1, 2.5),
        np.array([1.0, 2.5]),
        np.array([1, 2.5], dtype=np.float32),
        [np.float64(1.0), 2.5],
        np.array([2.5, 9.0, 1.0])[::-2],
    ],
)
def test_float_lists(value):
    e = tw.Evaluation(energy=value)
    assert e.energy.tolist() == [1.0, 2.5]


def test_forall_from_an_integer_array():
    e = tw.Evaluation(constraint_forall={"c": np.array([[0, 1], [2, 3]], dtype=np.int64)})
    assert e.constraint_forall["c"].tolist() == [[0, 1], [2, 3]]


def test_setters_replace_whole_fields():
    e = tw.Evaluation()
    for name in FIELDS:
        setattr(e, name, getattr(full(), name))
    assert e == full()
    e.energy = []
    assert e.energy.tolist() == []


@pytest.mark.parametrize(
    "name, value, error, message",
    [
        ("energy", "ab", TypeError, "argument 'energy': Can't extract `str` to `Vec`"),
        ("energy", None, TypeError, "argument 'energy': 'NoneType' object cannot be converted to 'Sequence'"),
        ("objective", [1.0, "x"], TypeError, "argument 'objective': "),
        ("constraint_violations", [], TypeError, "argument 'constraint_violations': 'list' object cannot be converted to 'PyDict'"),
        ("penalty", {1: []}, TypeError, "argument 'penalty': 'int' object cannot be converted to 'PyString'"),
        ("penalty", {"p": "ab"}, TypeError, "argument 'penalty': Can't extract `str` to `Vec`"),
        ("constraint_forall", {"c": ["ab"]}, TypeError, "argument 'constraint_forall': Can't extract `str` to `Vec`"),
        ("constraint_forall", {"c": [[-1]]}, OverflowError, ""),
        ("constraint_forall", {"c": [[2**64]]}, OverflowError, ""),
        ("constraint_forall", {"c": [[1.0]]}, TypeError, "argument 'constraint_forall': "),
        ("constraint_values", [1], TypeError, "argument 'constraint_values': 'int' object cannot be converted to 'PyDict'"),
    ],
)
def test_conversion_failures(name, value, error, message):
    if value is None:  # the constructor's default
        assert tw.Evaluation(**{name: value}) == tw.Evaluation()
    else:
        with pytest.raises(error) as info:
            tw.Evaluation(**{name: value})
        assert str(info.value).startswith(message)
    e = full()
    with pytest.raises(error) as info:
        setattr(e, name, value)
    assert str(info.value).startswith(message)
    assert e == full()
    with pytest.raises(error) as info:
        tw.Evaluation.from_dict({name: value})
    assert not str(info.value).startswith("argument")


def test_uneven_forall_rows():
    e = tw.Evaluation(constraint_forall={"c": [[0, 1], [2]]})
    assert repr(e).endswith('constraint_forall={"c": [[0, 1], [2]]}, constraint_values=[], penalty={})')
    for read in (lambda: e.constraint_forall, e.to_dict):
        with pytest.raises(TypeError) as info:
            read()
        assert str(info.value) == "invalid length: 1, but expected 2"


def test_constraint_expr_values():
    e = tw.Evaluation(constraint_forall={"c": [[0], [1], [2]]}, constraint_values=[{"c": [5.0, 6.0]}])
    assert e.constraint_expr_values == [{"c": {(0,): 5.0, (1,): 6.0}}]
    assert tw.Evaluation(constraint_forall={"c": [[0]]}).constraint_expr_values == []
    assert tw.Evaluation(constraint_values=[{"c": [1.0]}, {}]).constraint_expr_values == [{}, {}]
    repeated = tw.Evaluation(constraint_forall={"c": [[0], [0]]}, constraint_values=[{"c": [1.0, 2.0], "d": [3.0]}])
    assert repeated.constraint_expr_values == [{"c": {(0,): 2.0}}]
    lacking = tw.Evaluation(constraint_forall={"c": [[0]]}, constraint_values=[{"d": [1.0]}])
    with pytest.raises(ValueError):
        lacking.constraint_expr_values
    with pytest.raises(AttributeError):
        e.constraint_expr_values = []
    assert tw.Evaluation.constraint_expr_values.__doc__.startswith("Return the values for the each constraint.")


def test_equality():
    assert full() == full()
    assert tw.Evaluation(energy=[float("nan")]) != tw.Evaluation(energy=[float("nan")])
    assert tw.Evaluation(energy=[0.0]) == tw.Evaluation(energy=[-0.0])
    assert tw.Evaluation(penalty={"a": []}) != tw.Evaluation(penalty={"b": []})
    assert tw.Evaluation(constraint_values=[{}]) != tw.Evaluation()
    assert (tw.Evaluation() == 3) is False and (tw.Evaluation() != 3) is True


def test_dict_and_json_forms():
    e = full()
    d = e.to_dict()
    assert list(d) == FIELDS
    assert tw.Evaluation.from_dict(d) == e
    assert tw.Evaluation.from_dict({}) == tw.Evaluation()
    assert tw.Evaluation.from_dict({"energy": [1.0], "extra": None}) == tw.Evaluation(energy=[1.0])
    with pytest.raises(TypeError):
        tw.Evaluation.from_dict({"energy": None})
    assert tw.Evaluation.from_json(e.to_json()) == e
    as_array = '[[1], [2], {"c": [3]}, {"c": [[0]]}, [{"c": [4]}], {}]'
    assert tw.Evaluation.from_json(as_array) == tw.Evaluation(
        [1.0], [2.0], {"c": [3.0]}, {"c": [[0]]}, [{"c": [4.0]}], {}
    )
    refused = [
        ("[[], [], {}, {}, []]", "invalid length 5, expected struct PyEvaluation with 6 elements"),
        ("[[], [], {}, {}, [], {}, 1]", "trailing characters"),
        ('{"energy": []}', "missing field `objective`"),
        ('{"energy": [], "energy": []}', "duplicate field `energy`"),
        (e.to_json().replace('"energy":[1.0', '"energy":[null'), "invalid type: null, expected f64"),
        (e.to_json().replace("[[0,1]", "[[0,-1]"), "invalid value: integer `-1`, expected u64"),
    ]
    for text, message in refused:
        with pytest.raises(ValueError) as info:
            tw.Evaluation.from_json(text)
        assert str(info.value).startswith(message + " at line "), text
    nan = tw.Evaluation(energy=[float("nan")])
    assert '"energy":[null]' in nan.to_json()
    with pytest.raises(ValueError):
        tw.Evaluation.from_json(nan.to_json())


def test_to_pandas():
    frame = tw.Evaluation(energy=[1.0, 2.0], objective=[3.0, 4.0], constraint_violations={"c": [0.0, 1.0]}).to_pandas()
    assert list(frame.columns) == ["energy", "objective", "constraint_forall", "constraint_values", "constraint_violation[c]"]
    assert frame["constraint_forall"].isna().all() and frame["constraint_values"].isna().all()
    frame = full().to_pandas()
    assert list(frame.columns) == [
        "energy", "objective", "constraint_forall", "constraint_values",
        "constraint_violation[b]", "constraint_violation[c]", "penalty[p]",
    ]
    assert frame["constraint_forall"][1] == {"b": [], "c": [[0, 1], [2, 3]]}
    assert frame["constraint_values"][0] == {"c": [5.0, 6.0]}
    with pytest.raises(ValueError):
        tw.Evaluation(energy=[1.0], objective=[]).to_pandas()


def test_class_texts():
    assert tw.Evaluation.__text_signature__ == (
        "(energy=None, objective=None, constraint_violations=None, constraint_forall=None, "
        "constraint_values=None, penalty=None)"
    )
    assert tw.Evaluation.__doc__.startswith("A class for evaluation.")
    assert tw.Evaluation.to_pandas.__text_signature__ == "($self)"
    assert not hasattr(tw.Evaluation, "feasible_positions")
