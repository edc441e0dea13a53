import re

import numpy as np
import pytest
from conftest import Outer

from tarnwick import _tarnwick as native

E = native.experimental
Sample, SparseVarValues, VarType = E.Sample, E.SparseVarValues, E.VarType
EvaluationResult, Violation = E.EvaluationResult, E.Violation

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
EMPTY_EVAL = "EvaluationResult(objective=0, constraints={}, penalties={})"


def test_defaults():
    a, b = Sample(), Sample()
    assert UUID.match(a.run_id) and a.run_id != b.run_id
    assert (a.num_occurrences, a.run_info, a.var_values) == (1, {}, {})
    assert str(a.eval) == EMPTY_EVAL
    assert Sample(run_id="").run_id == ""
    assert Sample(True).num_occurrences == 1 and Sample(0).num_occurrences == 0
    assert Sample(2**64 - 1).num_occurrences == 2**64 - 1


def test_text_forms():
    s = Sample(run_id="r")
    assert str(s) == repr(s) == f'Sample(run_id="r", num_occurrences=1, run_info={{}}, var_values={{}}, eval={EMPTY_EVAL})'
    s = Sample(3, "r", {"b": [1, 2.0, None], "ab": "q\"", "a": {"k": 1e21}},
               {"y": SparseVarValues("x", {(1,): 2.0}, [3])},
               EvaluationResult(1.5, {"c": Violation("c", 1, {(0,): 1})}))
    head = ('Sample(run_id="r", num_occurrences=3, run_info={"a": {"k": 1000000000000000000000}, "ab": "q"", '
            '"b": [1, 2, null]}, var_values={"y": SparseVarValues(name="x", values={(1,): 2}, shape=(3,), '
            'var_type=VarType.CONTINUOUS)}, eval=EvaluationResult(objective=1.5, constraints={"c": ')
    assert str(s) == head + 'Violation(name="c", total_violation=1, ... )}, penalties={}))'
    assert repr(s) == head + 'Violation(name="c", total_violation=1, expr_values={(0,): 1})}, penalties={}))'


def test_attributes_are_new_copies():
    v = SparseVarValues("y", {(0,): 1.0}, [1])
    s = Sample(var_values={"x": v}, run_info={"k": [1]})
    first, second = s.var_values, s.var_values
    assert first is not second and first["x"] is not second["x"] and first["x"] is not v
    assert (first["x"].name, first["x"].values) == ("y", {(0,): 1.0})
    first["x"] = 1
    s.run_info["k"].append(2)
    assert s.run_info == {"k": [1]} and s.var_values["x"].name == "y"
    with pytest.raises(AttributeError):
        s.run_id = "x"


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None), ("a", "a"), (5, 5), (2.5, 2.5), ([1, "x", None], [1, "x", None]), ({"k": [1.5]}, {"k": [1.5]}),
        (True, 1), (2**70, float(2**70)), ((1, 2), [1, 2]), (b"ab", [97, 98]), (range(2), [0, 1]),
        (np.int64(3), 3), (np.float32(0.5), 0.5),
    ],
)
def test_info_values(value, expected):
    got = Sample(run_info={"k": value}).run_info["k"]
    assert got == expected and type(got) is type(expected)


class Weird:
    pass


@pytest.mark.parametrize(
    "value, name",
    [({1}, "set"), ([1, {2}], "list"), ((1, [{2}]), "tuple"), ({"k": {1: 2}}, "dict"), (Weird(), "Weird"),
     (10**400, "int")],
)
def test_unsupported_info_values(value, name):
    with pytest.raises(TypeError) as info:
        Sample(run_info={"k": value})
    assert str(info.value) == f"argument 'run_info': Unsupported type: {name}"


def test_info_values_nest_deeply_and_refuse_cycles():
    deep = None
    for _ in range(100000):
        deep = [deep]
    s = Sample(run_id="r", run_info={"d": deep})
    assert s == Sample(run_id="r", run_info={"d": deep})
    assert str(s).count("[") == 100000
    back = s.run_info["d"]
    for _ in range(100000):
        back = back[0]
    assert back is None
    assert Sample.from_dict(s.to_dict()) == s
    cycle = [1]
    cycle.append(cycle)
    with pytest.raises(TypeError, match="Unsupported type: list"):
        Sample(run_info={"c": cycle})


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"num_occurrences": None}, TypeError, "argument 'num_occurrences': "),
        ({"num_occurrences": 1.0}, TypeError, "argument 'num_occurrences': "),
        ({"num_occurrences": -1}, OverflowError, ""),
        ({"run_id": 1}, TypeError, "argument 'run_id': 'int' object cannot be converted to 'PyString'"),
        ({"run_info": []}, TypeError, "argument 'run_info': 'list' object cannot be converted to 'PyDict'"),
        ({"run_info": {1: 1}}, TypeError, "argument 'run_info': 'int' object cannot be converted to 'PyString'"),
        ({"var_values": {"x": 1.0}}, TypeError,
         "argument 'var_values': 'float' object cannot be converted to 'SparseVarValues'"),
        ({"eval": 1}, TypeError, "argument 'eval': 'int' object cannot be converted to 'EvaluationResult'"),
        ({"extra": 1}, TypeError, "Sample() got an unexpected keyword argument 'extra'"),
    ],
)
def test_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        Sample(**kwargs)
    assert str(info.value).startswith(message)
    if error is OverflowError:
        assert not str(info.value).startswith("argument")


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda: Sample(run_id=Outer.Inner()), "argument 'run_id': 'Outer.Inner' object cannot be converted to 'PyString'"),
        (lambda: Sample(run_info=Outer.Inner()), "argument 'run_info': 'Outer.Inner' object cannot be converted to 'PyDict'"),
        (lambda: Sample(var_values={"x": Outer.Inner()}),
         "argument 'var_values': 'Outer.Inner' object cannot be converted to 'SparseVarValues'"),
        (lambda: Sample(eval=Outer.Inner()), "argument 'eval': 'Outer.Inner' object cannot be converted to 'EvaluationResult'"),
        (lambda: Sample.from_dense_arrays(Outer.Inner()),
         "argument 'dict': 'Outer.Inner' object cannot be converted to 'PyDict'"),
        (lambda: Sample.from_dense_arrays({Outer.Inner(): [1.0]}),
         "argument 'dict': 'Outer.Inner' object cannot be converted to 'PyString'"),
        (lambda: Sample.from_dense_arrays({}, var_types={"x": Outer.Inner()}),
         "argument 'var_types': 'Outer.Inner' object cannot be converted to 'VarType'"),
        (lambda: Sample.from_dense_arrays({}, meta_info=Outer.Inner()),
         "argument 'meta_info': 'Outer.Inner' object cannot be converted to 'PyDict'"),
        (lambda: Sample.from_dict(Outer.Inner()), "argument 'dict': 'Outer.Inner' object cannot be converted to 'PyDict'"),
    ],
)
def test_wrong_class_messages_name_the_qualified_class(build, message):
    with pytest.raises(TypeError) as info:
        build()
    assert str(info.value) == message


def test_from_dense_arrays():
    a = np.array([[0, 1, 2], [1, 0, 0]], dtype=float)
    s = Sample.from_dense_arrays({"x": a})
    assert UUID.match(s.run_id) and s.num_occurrences == 1 and s.run_info == {}
    assert str(s.eval) == EMPTY_EVAL
    x = s.var_values["x"]
    assert (x.shape, x.var_type, x.values) == ((2, 3), VarType.CONTINUOUS, {(0, 1): 1.0, (0, 2): 2.0, (1, 0): 1.0})
    dense = s.to_dense()
    assert list(dense) == ["x"] and np.array_equal(dense["x"], a)
    s = Sample.from_dense_arrays({"x": [0.0, -0.0, float("nan"), float("inf")], "y": [1, 2.5]}, 3,
                                 {"x": VarType.BINARY, "z": VarType.INTEGER}, "r", {"solver": "a"})
    assert set(s.var_values["x"].values) == {(2,), (3,)}
    assert s.var_values["x"].var_type == VarType.BINARY and s.var_values["y"].var_type == VarType.CONTINUOUS
    assert (s.num_occurrences, s.run_id, s.run_info) == (3, "r", {"solver": "a"})
    assert Sample.from_dense_arrays({}).var_values == {}


def test_from_dense_arrays_errors():
    with pytest.raises(TypeError, match=r"^'ndarray' object cannot be converted to "):
        Sample.from_dense_arrays({"x": [1, 2, 3]})
    with pytest.raises(ValueError):
        Sample.from_dense_arrays({"x": [[1.0], [1.0, 2.0]]})
    with pytest.raises(TypeError) as info:
        Sample.from_dense_arrays({"x": (1.0,)})
    assert str(info.value).startswith("argument 'dict': failed to extract enum ArrayUnion ('NdArray | List')\n"
                                      "- variant NdArray (NdArray): TypeError: failed to extract field "
                                      "ArrayUnion::NdArray.0, caused by TypeError: 'tuple' object cannot be "
                                      "converted to '")
    assert str(info.value).endswith("\n- variant List (List): TypeError: failed to extract field ArrayUnion::List.0, "
                                    "caused by TypeError: 'tuple' object cannot be converted to 'PyList'")
    with pytest.raises(TypeError, match="^argument 'var_types': 'int' object cannot be converted to 'VarType'"):
        Sample.from_dense_arrays({}, var_types={"x": 1})
    with pytest.raises(TypeError, match="^argument 'meta_info': Unsupported type: set"):
        Sample.from_dense_arrays({}, meta_info={"x": {1}})
    with pytest.raises(TypeError, match="^argument 'num_occurrences': "):
        Sample.from_dense_arrays({}, None)
    with pytest.raises(TypeError):
        Sample.from_dense_arrays()


def test_to_dense_uses_map_keys_and_reports_bad_keys():
    s = Sample(var_values={"k": SparseVarValues("x", {(1,): 1.0}, [2])})
    assert list(s.to_dense()) == ["k"]
    bad = Sample(var_values={"k": SparseVarValues("x", {(5,): 1.0}, [2])})
    with pytest.raises(IndexError, match=r"TupleKey\(\[5\]\)"):
        bad.to_dense()


def test_equality():
    v = SparseVarValues("x", {(0,): 1.0}, [2])
    s = Sample(2, "r", {"a": 1}, {"x": v}, EvaluationResult(1.0, {"c": Violation("c", 0.0, {(0,): -0.0})}))
    same = Sample(2, "r", {"a": 1}, {"x": SparseVarValues("x", {(0,): 1.0}, [2])},
                  EvaluationResult(1.0, {"c": Violation("c", -0.0, {(0,): 0.0})}))
    assert s == same and not s != same
    assert s == Sample.from_dict(s.to_dict())
    assert not s == 1 and s != 1 and not 1 == s
    assert s != Sample(3, "r", {"a": 1}, {"x": v}, s.eval)
    assert s != Sample(2, "r", {"a": 1}, {"y": v}, s.eval)
    assert s != Sample(2, "r", {"a": 1.0}, {"x": v}, s.eval)
    with pytest.raises(TypeError):
        s < s
    with pytest.raises(TypeError):
        hash(s)
    nan = Sample(run_id="r", eval=EvaluationResult(float("nan")))
    assert nan != nan
    nan_value = Sample(run_id="r", var_values={"x": SparseVarValues.from_array("x", np.array([np.nan]))})
    assert nan_value != nan_value


def test_signatures_and_docs():
    assert Sample.__text_signature__ == "(num_occurrences=1, run_id=None, run_info=None, var_values=None, eval=None)"
    assert Sample.__doc__.startswith(
        "A Sample representing an individual solution found by running the mathematical optimization model.")
    assert Sample.from_dense_arrays.__text_signature__ == (
        "(dict, num_occurrences=1, var_types=None, run_id=None, meta_info=None)")
    assert Sample.is_feasible.__text_signature__ == "($self, epsilon=1e-8)"
    assert Sample.to_dense.__text_signature__ == "($self)"
    assert Sample.to_dict.__text_signature__ == "($self)"
    assert Sample.from_dict.__text_signature__ == "(dict)"
    assert Sample.__module__ == "tarnwick.experimental"
    assert E.__all__ == ["Violation", "EvaluationResult", "VarType", "SparseVarValues", "SolvingTime", "SystemTime",
                         "MeasuringTime", "Sample", "SampleSet", "from_old_sampleset"]
