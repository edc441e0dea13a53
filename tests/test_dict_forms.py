import copy

import numpy as np
import pytest

from tarnwick import _tarnwick as native

E = native.experimental
Sample, SparseVarValues, VarType = E.Sample, E.SparseVarValues, E.VarType
EvaluationResult, Violation = E.EvaluationResult, E.Violation

F64, U64 = "f64", "u64"


def full_sample():
    return Sample(
        2, "r", {"s": "a", "i": -3, "f": 0.5, "n": None, "l": [1, [2.5]], "m": {"k": {}}},
        {"x": SparseVarValues("x", {(1, 2): 3.0}, [4, 5], VarType.INTEGER), "e": SparseVarValues("e", {}, [])},
        EvaluationResult(-1.5, {"c": Violation("c", 1.0, {(0,): 1.0, (): 2.0})}, {"p": Violation("q", 0.0, {})}))


def test_written_form():
    d = full_sample().to_dict()
    assert list(d) == ["run_id", "num_occurrences", "run_info", "var_values", "eval"]
    assert (d["run_id"], d["num_occurrences"]) == ("r", 2)
    assert d["run_info"] == {"s": "a", "i": -3, "f": 0.5, "n": None, "l": [1, [2.5]], "m": {"k": {}}}
    x = d["var_values"]["x"]
    assert list(x) == ["name", "values", "shape", "var_type"]
    assert x == {"name": "x", "values": [((1, 2), 3.0)], "shape": (4, 5), "var_type": "INTEGER"}
    assert d["var_values"]["e"] == {"name": "e", "values": [], "shape": (), "var_type": "CONTINUOUS"}
    ev = d["eval"]
    assert list(ev) == ["objective", "constraints", "penalties"]
    c = ev["constraints"]["c"]
    assert list(c) == ["name", "total_violation", "expr_values"]
    assert c["name"] == "c" and c["total_violation"] == 1.0 and sorted(c["expr_values"]) == [((), 2.0), ((0,), 1.0)]
    assert ev["penalties"] == {"p": {"name": "q", "total_violation": 0.0, "expr_values": []}}


def test_round_trip():
    s = full_sample()
    assert Sample.from_dict(s.to_dict()) == s
    big = Sample(2**64 - 1, "r")
    with pytest.raises(OverflowError):
        Sample.from_dict(big.to_dict())


def base():
    return Sample(run_id="r").to_dict()


def with_entry(path, value):
    d = base()
    d["var_values"] = {"x": {"name": "x", "values": [], "shape": [], "var_type": "BINARY"}}
    d["eval"]["constraints"] = {"c": {"name": "c", "total_violation": 0.0, "expr_values": []}}
    target = d
    for key in path[:-1]:
        target = target[key]
    if value is DELETE:
        del target[path[-1]]
    else:
        target[path[-1]] = value
    return d


DELETE = object()
X = ("var_values", "x")
C = ("eval", "constraints", "c")


@pytest.mark.parametrize(
    "path, value, message",
    [
        (("run_id",), DELETE, "missing field `run_id`"),
        (("eval",), DELETE, "missing field `eval`"),
        (("run_id",), 1, "invalid type: integer `1`, expected a string"),
        (("num_occurrences",), -1, f"invalid value: integer `-1`, expected {U64}"),
        (("num_occurrences",), 2.0, f"invalid type: floating point `2.0`, expected {U64}"),
        (("num_occurrences",), True, f"invalid type: boolean `true`, expected {U64}"),
        (("run_info",), [], "invalid type: sequence, expected a map"),
        (("run_info",), {1: 1}, "invalid type: integer `1`, expected a string"),
        (("run_info", "k"), True, "data did not match any variant of untagged enum InfoValue"),
        (("run_info", "k"), [1, [False]], "data did not match any variant of untagged enum InfoValue"),
        (("run_info", "k"), {"a": {1: 2}}, "data did not match any variant of untagged enum InfoValue"),
        (("var_values",), ("a",), "invalid type: sequence, expected a map"),
        (X + ("shape",), DELETE, "missing field `shape`"),
        (X + ("var_type",), "binary", "unknown variant `binary`, expected one of `CONTINUOUS`, `INTEGER`, `BINARY`"),
        (X + ("var_type",), 2, "invalid type: integer `2`, expected enum PyVarType"),
        (X + ("shape",), [-1], f"invalid value: integer `-1`, expected {U64}"),
        (X + ("shape",), "ab", 'invalid type: string "ab", expected a sequence'),
        (X + ("values",), {(0, 1): 1.0},
         "invalid type: map, expected failed to parse sparse var values -- key must be a tuple of unsigned integers"),
        (X + ("values",), "a\"b\\",
         'invalid type: string "a\\"b\\\\", expected failed to parse sparse var values -- key must be a tuple of '
         'unsigned integers'),
        (X + ("values",), [((0,),)], "invalid length 1, expected a tuple of size 2"),
        (X + ("values",), [[]], "invalid length 0, expected a tuple of size 2"),
        (X + ("values",), [1], "invalid type: integer `1`, expected a tuple of size 2"),
        (X + ("values",), [((-1,), 1.0)], f"invalid value: integer `-1`, expected {U64}"),
        (X + ("values",), [((True,), 1.0)], f"invalid type: boolean `true`, expected {U64}"),
        (X + ("values",), [(0, 1.0)], "invalid type: integer `0`, expected a sequence"),
        (X + ("values",), [((0,), None)], f"invalid type: Option value, expected {F64}"),
        (X + ("values",), [((0,), float("nan"))], None),
        (X, ["x", [], [2]], "invalid length 3, expected struct PyVarValue with 4 elements"),
        (X, "x", 'invalid type: string "x", expected struct PyVarValue'),
        (X, {1: 1}, "invalid type: integer `1`, expected field identifier"),
        (("eval",), None, "invalid type: Option value, expected struct PyEvaluation"),
        (("eval",), [2.0, {}], "invalid length 2, expected struct PyEvaluation with 3 elements"),
        (("eval", "penalties"), DELETE, "missing field `penalties`"),
        (("eval", "objective"), True, f"invalid type: boolean `true`, expected {F64}"),
        (("eval", "constraints"), [], "invalid type: sequence, expected a map"),
        (("eval", "constraints", 1), {}, "invalid type: integer `1`, expected a string"),
        (C + ("total_violation",), None, f"invalid type: Option value, expected {F64}"),
        (C + ("name",), 1.5, "invalid type: floating point `1.5`, expected a string"),
        (C + ("expr_values",), DELETE, "missing field `expr_values`"),
        (C + ("expr_values",), {}, "invalid type: map, expected failed to parse sparse var values -- key must be a "
                                    "tuple of unsigned integers"),
        (C, ["c", 1.0], "invalid length 2, expected struct PyViolation with 3 elements"),
        (C, 3, "invalid type: integer `3`, expected struct PyViolation"),
    ],
)
def test_reading_refusals(path, value, message):
    d = with_entry(path, value)
    snapshot = copy.deepcopy(d)
    if message is None:
        Sample.from_dict(d)
        return
    with pytest.raises(RuntimeError) as info:
        Sample.from_dict(d)
    assert type(info.value) is RuntimeError and str(info.value) == message
    assert d == snapshot


@pytest.mark.parametrize(
    "path, value",
    [(("num_occurrences",), 2**63), (X + ("shape",), [2**63]), (X + ("values",), [((2**64,), 1.0)]),
     (("run_info", "k"), [2**64]), (("eval", "objective"), 2**64), (("unknown",), [2**64])],
)
def test_integers_beyond_64_bits_overflow(path, value):
    with pytest.raises(OverflowError):
        Sample.from_dict(with_entry(path, value))


def test_shapes_and_values_read_back():
    d = with_entry(X + ("values",), [([0, 1], 1), ((0, 1), 2.0, 7), ((2,), -1)])
    d["var_values"]["x"]["shape"] = (3, 3)
    v = Sample.from_dict(d).var_values["x"]
    assert v.values == {(0, 1): 2.0, (2,): -1.0} and v.shape == (3, 3) and v.var_type == VarType.BINARY
    d["var_values"]["x"]["var_type"] = {"INTEGER": [1, 2]}
    assert Sample.from_dict(d).var_values["x"].var_type == VarType.INTEGER
    d["var_values"]["x"] = ["y", [], [1], "CONTINUOUS", "ignored"]
    assert str(Sample.from_dict(d).var_values["x"]) == (
        'SparseVarValues(name="y", values={}, shape=(1,), var_type=VarType.CONTINUOUS)')


def test_record_shapes():
    inner = base()
    assert Sample.from_dict({"PySample": inner, "run_id": 5}).run_id == "r"
    assert Sample.from_dict({**inner, "extra": [1, {"a": None}]}).run_id == "r"
    d = base()
    d["eval"] = {"PyEvaluation": {"objective": 1, "constraints": {}, "penalties": {}}}
    assert Sample.from_dict(d).eval.objective == 1.0
    d["eval"] = [2.0, {}, {"p": ["p", 1, [((0,), 1)]]}, "ignored"]
    e = Sample.from_dict(d).eval
    assert e.objective == 2.0 and e.penalties["p"].expr_values == {(0,): 1.0}
    d["eval"] = {"objective": 1, "constraints": {"c": {"PyViolation": {"name": "v", "total_violation": 1,
                                                                       "expr_values": []}}}, "penalties": {}}
    assert Sample.from_dict(d).eval.constraints["c"].name == "v"


def test_entries_are_read_from_last_to_first():
    d = base()
    d = {"run_id": 1, **{k: v for k, v in d.items() if k != "run_id"}}
    d["eval"] = None
    with pytest.raises(RuntimeError, match="^invalid type: Option value, expected struct PyEvaluation$"):
        Sample.from_dict(d)


@pytest.mark.parametrize("value", [{1, 2}, b"x", np.int64(1), object()])
def test_values_of_unknown_types_are_refused_even_when_skipped(value):
    for d in (with_entry(("skipped",), [value]), with_entry(("run_info", "k"), {"a": value})):
        with pytest.raises(Exception) as info:
            Sample.from_dict(d)
        assert type(value).__name__ in str(info.value)


def test_values_holding_themselves_are_refused():
    loop = []
    loop.append(loop)
    for path in (("skipped",), ("run_info", "k")):
        with pytest.raises(RuntimeError):
            Sample.from_dict(with_entry(path, loop))


def test_from_dict_takes_a_dict():
    with pytest.raises(TypeError) as info:
        Sample.from_dict([])
    assert str(info.value) == "argument 'dict': 'list' object cannot be converted to 'PyDict'"
    with pytest.raises(RuntimeError, match="^missing field `run_id`$"):
        Sample.from_dict({})


class Lying(list):
    """A list whose own length and iteration disagree with its storage."""

    def __len__(self):
        return 5

    def __iter__(self):
        return iter([(0,), 1.0])


def test_list_subclasses_are_read_by_their_iteration():
    d = with_entry(X + ("values",), [Lying([(0,)])])
    v = Sample.from_dict(d).var_values["x"]
    assert v.values == {(0,): 1.0}
    with pytest.raises(RuntimeError, match="^invalid type: sequence, expected u64$"):
        Sample.from_dict(with_entry(X + ("shape",), Lying([1])))
