import re

import numpy as np
import pytest
from conftest import Outer

from tarnwick import _tarnwick as native

E = native.experimental
SampleSet, Sample, SparseVarValues = E.SampleSet, E.Sample, E.SparseVarValues
EvaluationResult, Violation = E.EvaluationResult, E.Violation
MeasuringTime, SolvingTime, SystemTime = E.MeasuringTime, E.SolvingTime, E.SystemTime

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
DEFAULT_TIME = str(MeasuringTime())


def sample(run_id="r", objective=0.0, totals=(), count=1):
    constraints = {f"c{i}": Violation(f"c{i}", t, {(0,): t}) for i, t in enumerate(totals)}
    return Sample(count, run_id, eval=EvaluationResult(objective, constraints))


def test_defaults():
    a, b = SampleSet(), SampleSet()
    assert len(a) == 0 and not a and a.data == []
    assert UUID.match(a.set_id) and a != b
    assert (a.set_info, a.run_info, a.run_times) == ({}, {}, {})
    assert str(a.measuring_time) == DEFAULT_TIME
    assert SampleSet(set_id="s") == SampleSet(set_id="s")
    assert SampleSet(set_id="").set_id == ""
    assert SampleSet(set_info=None, run_info=None).set_info == {}


def test_texts():
    s = SampleSet([sample(totals=[1.0])], set_id="id", set_info={"b": 1, "a\"": [2.5]}, run_info={"r": None},
                  measuring_time=MeasuringTime(SolvingTime(1.0)), run_times={"r": MeasuringTime()})
    text = ('SampleSet(data=[DATA], set_id="id", set_info={"a"": [2.5], "b": 1}, run_info={"r": null}, '
            f'measuring_time={MeasuringTime(SolvingTime(1.0))}, run_times={{"r": {DEFAULT_TIME}}})')
    assert str(s) == text.replace("DATA", str(sample(totals=[1.0])))
    assert repr(s) == text.replace("DATA", repr(sample(totals=[1.0])))
    assert str(s) != repr(s)
    plain = SampleSet([Sample(run_id="r")], set_id="i")
    assert str(plain) == repr(plain)


def test_attributes_and_indexing_copy():
    s = SampleSet([sample("a"), sample("b")], set_id="i", run_times={"a": MeasuringTime()})
    assert s.data is not s.data and s.data == [sample("a"), sample("b")]
    assert s[0] is not s[0] and s[0] == s[0]
    assert s[True].run_id == "b" and s[np.int64(1)].run_id == "b"
    assert [x.run_id for x in reversed(s)] == ["b", "a"]
    s.run_times["x"] = 1
    assert list(s.run_times) == ["a"]
    with pytest.raises(IndexError, match="^SampleSet index out of range$"):
        s[2]
    with pytest.raises(OverflowError):
        s[-1]
    with pytest.raises(TypeError, match="^argument 'idx': "):
        s[0:1]
    with pytest.raises(AttributeError):
        s.set_id = "x"


def test_iteration():
    s = SampleSet([sample("a"), sample("b"), sample("c")])
    it = iter(s)
    assert iter(it) is it
    assert [x.run_id for x in it] == ["a", "b", "c"]
    for _ in range(2):
        with pytest.raises(StopIteration, match="^No more samples$"):
            next(it)
    with pytest.raises(StopIteration, match="^No more samples$"):
        next(iter(SampleSet()))
    with pytest.raises(TypeError, match="^No constructor defined for SampleIter$"):
        type(it)()
    assert not hasattr(E, "SampleIter")


def test_data_takes_sequences_of_samples():
    s = SampleSet([sample("a"), sample("b")])
    assert [x.run_id for x in SampleSet(s).data] == ["a", "b"]
    assert [x.run_id for x in SampleSet((sample("a"),)).data] == ["a"]
    assert len(SampleSet(b"")) == 0


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (("ab",), {}, TypeError, "argument 'data': Can't extract `str` to `Vec`"),
        (("",), {}, TypeError, "argument 'data': Can't extract `str` to `Vec`"),
        (((x for x in []),), {}, TypeError, "argument 'data': 'generator' object cannot be converted to 'Sequence'"),
        (({},), {}, TypeError, "argument 'data': 'dict' object cannot be converted to 'Sequence'"),
        (([1],), {}, TypeError, "argument 'data': 'int' object cannot be converted to 'Sample'"),
        ((), {"set_id": 1}, TypeError, "argument 'set_id': 'int' object cannot be converted to 'PyString'"),
        ((), {"set_info": []}, TypeError, "argument 'set_info': 'list' object cannot be converted to 'PyDict'"),
        ((), {"run_info": {1: 1}}, TypeError, "argument 'run_info': 'int' object cannot be converted to 'PyString'"),
        ((), {"set_info": {"k": {1}}}, TypeError, "argument 'set_info': Unsupported type: set"),
        ((), {"measuring_time": None}, TypeError,
         "argument 'measuring_time': 'NoneType' object cannot be converted to 'MeasuringTime'"),
        ((), {"run_times": None}, TypeError, "argument 'run_times': 'NoneType' object cannot be converted to 'PyDict'"),
        ((), {"run_times": {"r": 1}}, TypeError, "argument 'run_times': 'int' object cannot be converted to 'MeasuringTime'"),
        (([], "id"), {}, TypeError, None),
    ],
)
def test_constructor_errors(args, kwargs, error, message):
    with pytest.raises(error) as info:
        SampleSet(*args, **kwargs)
    if message is not None:
        assert str(info.value) == message


def test_equality():
    s = SampleSet([sample("a", 1.0)], set_id="i", set_info={"k": 1}, run_times={"a": MeasuringTime()})
    same = SampleSet([sample("a", 1.0)], set_id="i", set_info={"k": 1}, run_times={"a": MeasuringTime()})
    assert s == same and not s != same
    assert not s == 1 and s != 1
    assert s != SampleSet([sample("a", 1.0)], set_id="i", set_info={"k": 1},
                          run_times={"a": MeasuringTime(system_time=SystemTime(0.0))})
    with pytest.raises(TypeError):
        s < s
    with pytest.raises(TypeError):
        hash(s)
    with_nan = SampleSet([sample("a", float("nan"))], set_id="i")
    assert with_nan != with_nan


def full_set():
    return SampleSet(
        [sample("a", 1.0, [0.5]), Sample(2, "b", {"x": [1, None]}, {"v": SparseVarValues("v", {(1, 0): 2.0}, [2, 2])})],
        set_id="i", set_info={"s": "t"}, run_info={"a": {"k": 1.5}},
        measuring_time=MeasuringTime(SolvingTime(1, 2, 3, 4, 5, 6), SystemTime(0.0, None, 2.5)),
        run_times={"a": MeasuringTime(SolvingTime(1.0)), "b": MeasuringTime()})


def test_dictionary_form_round_trip():
    s = full_set()
    d = s.to_dict()
    assert list(d) == ["data", "set_id", "set_info", "run_info", "measuring_time", "run_times"]
    assert d["measuring_time"] == {
        "solving_time": dict(zip(["compiling_time", "transpiling_time", "preprocess_time", "solving_time",
                                  "decoding_time", "postprocess_time"], [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])),
        "system_time": {"posting_time": 0.0, "request_queuing_time": None, "fetching_problem_time": 2.5,
                        "fetching_result_time": None, "deserialize_time": None}}
    assert SampleSet.from_dict(d) == s
    assert SampleSet.from_dict({"PySampleSet": d, "data": 5}) == s
    assert SampleSet.from_dict({**d, "extra": 1}) == s


def with_entry(path, value):
    d = full_set().to_dict()
    target = d
    for key in path[:-1]:
        target = target[key]
    if value is None and path[-1] == "DELETE":
        return d
    target[path[-1]] = value
    return d


def without(*keys):
    d = full_set().to_dict()
    for k in keys:
        del d[k]
    return d


MT = ("measuring_time",)


@pytest.mark.parametrize(
    "d, message",
    [
        ({}, "missing field `data`"),
        ({"data": [], "set_id": "i"}, "missing field `set_info`"),
        (with_entry(("data",), 5), "invalid type: integer `5`, expected a sequence"),
        (with_entry(("data",), [["r", 1, {}, {}]]), "invalid length 4, expected struct PySample with 5 elements"),
        (with_entry(MT, None), "invalid type: Option value, expected struct PyMeasuringTime"),
        (with_entry(MT, {}), "missing field `solving_time`"),
        (with_entry(MT, [[1, 2, 3, 4, 5, 6]]), "invalid length 1, expected struct PyMeasuringTime with 2 elements"),
        (with_entry(MT + ("solving_time",), {"compiling_time": 1, "preprocess_time": 1, "solving_time": 1,
                                            "postprocess_time": 1}), "missing field `transpiling_time`"),
        (with_entry(MT + ("solving_time", "compiling_time"), True), "invalid type: boolean `true`, expected f64"),
        (with_entry(MT + ("solving_time", "compiling_time"), None), "invalid type: Option value, expected f64"),
        (with_entry(MT + ("system_time",), [None] * 4), "invalid length 4, expected struct PySystemTime with 5 elements"),
        (with_entry(MT + ("system_time",), "x"), 'invalid type: string "x", expected struct PySystemTime'),
        (with_entry(("run_times",), []), "invalid type: sequence, expected a map"),
        (with_entry(("run_times",), None), "invalid type: Option value, expected a map"),
        (with_entry(("run_times", "a"), 1), "invalid type: integer `1`, expected struct PyMeasuringTime"),
        (with_entry(("set_info",), {"k": True}), "data did not match any variant of untagged enum InfoValue"),
    ],
)
def test_dictionary_form_refusals(d, message):
    with pytest.raises(RuntimeError) as info:
        SampleSet.from_dict(d)
    assert str(info.value) == message


def test_time_records_read_in_every_shape():
    d = with_entry(MT, [[1, 2, 3, 4, 5, 6, 7], [None] * 5])
    t = SampleSet.from_dict(d).measuring_time
    assert t.view_solving_time().postprocess_time == 6.0 and t.view_system_time().posting_time is None
    d = with_entry(MT, {"PyMeasuringTime": {"solving_time": [0] * 6, "system_time": {}}, "solving_time": 5})
    assert str(SampleSet.from_dict(d).measuring_time) == DEFAULT_TIME
    d = with_entry(MT + ("system_time",), {"posting_time": 1, "junk": [1]})
    assert SampleSet.from_dict(d).measuring_time.view_system_time().posting_time == 1.0
    with pytest.raises(OverflowError):
        SampleSet.from_dict(with_entry(MT + ("solving_time", "solving_time"), 2**64))


def test_from_dict_takes_a_dict():
    with pytest.raises(TypeError, match="^argument 'dict': 'list' object cannot be converted to 'PyDict'$"):
        SampleSet.from_dict([])
    with pytest.raises(TypeError):
        SampleSet.from_dict()


def test_from_array():
    assert len(SampleSet.from_array([])) == 0
    s = SampleSet.from_array([{"x": np.array([0.0, 1.0])}, {"x": [2.0, 0.0], "y": np.zeros((1, 1))}])
    other = SampleSet.from_array([{}])
    assert len(s) == 2 and s[0].run_id == s[1].run_id != other[0].run_id and UUID.match(s[0].run_id)
    assert [x.num_occurrences for x in s] == [1, 1]
    assert str(s[1].eval) == "EvaluationResult(objective=0, constraints={}, penalties={})"
    assert s[1].var_values["x"].values == {(0,): 2.0}
    assert (s.run_info, s.run_times) == ({}, {})
    with pytest.raises(TypeError, match="^argument 'samples': Can't extract `str` to `Vec`$"):
        SampleSet.from_array("ab")
    with pytest.raises(TypeError, match="^argument 'samples': 'int' object cannot be converted to 'PyDict'$"):
        SampleSet.from_array([1])
    with pytest.raises(TypeError, match="^argument 'samples': failed to extract enum ArrayUnion"):
        SampleSet.from_array([{"x": np.array([1, 2])}])
    with pytest.raises(TypeError, match="^'ndarray' object cannot be converted to "):
        SampleSet.from_array([{"x": [1, 2]}])


class Unencodable:
    """A class whose qualified name has no UTF-8 form."""


Unencodable.__qualname__ = "Bad\udc80"


@pytest.mark.parametrize(
    "samples, message",
    [
        (Outer.Inner(), "argument 'samples': 'Outer.Inner' object cannot be converted to 'Sequence'"),
        ([Outer.Inner()], "argument 'samples': 'Outer.Inner' object cannot be converted to 'PyDict'"),
        ([{Outer.Inner(): [1.0]}], "argument 'samples': 'Outer.Inner' object cannot be converted to 'PyString'"),
        ([{"x": Outer.Inner()}],
         "argument 'samples': failed to extract enum ArrayUnion ('NdArray | List')\n- variant NdArray (NdArray): "
         "TypeError: failed to extract field ArrayUnion::NdArray.0, caused by TypeError: 'Outer.Inner' object cannot "
         "be converted to 'NDArray[float64]'\n- variant List (List): TypeError: failed to extract field "
         "ArrayUnion::List.0, caused by TypeError: 'Outer.Inner' object cannot be converted to 'PyList'"),
        # Without a UTF-8 form the plain name stands in.
        ([Unencodable()], "argument 'samples': 'Unencodable' object cannot be converted to 'PyDict'"),
    ],
)
def test_from_array_names_the_qualified_class(samples, message):
    with pytest.raises(TypeError) as info:
        SampleSet.from_array(samples)
    assert str(info.value) == message


def run_time(solving, posting=None):
    return MeasuringTime(SolvingTime(solving), SystemTime(posting))


def test_concat():
    a = SampleSet([sample("r", 1.0), sample("s", 2.0)], set_id="a", set_info={"k": 1}, run_info={"r": 1},
                  measuring_time=run_time(9.0), run_times={"r": run_time(1.0, 2.0), "s": run_time(1.0)})
    b = SampleSet([sample("r", 3.0)], set_id="b", run_info={"r": 2},
                  run_times={"r": run_time(0.5), "s": run_time(1.0), "t": run_time(0.0, 3.0)})
    before = (str(a), str(b))
    c = SampleSet.concat([a, b])
    assert [x.eval.objective for x in c] == [1.0, 2.0, 3.0]
    assert c.run_info == {"r": 2} and c.set_info == {} and c.set_id not in ("a", "b") and UUID.match(c.set_id)
    assert str(c.measuring_time) == DEFAULT_TIME
    times = c.run_times
    assert times["r"].view_solving_time().compiling_time == 1.5 and times["r"].view_system_time().posting_time == 2.0
    assert times["s"].view_solving_time().compiling_time == 2.0 and times["s"].view_system_time().posting_time is None
    assert times["t"].view_system_time().posting_time == 3.0
    assert (str(a), str(b)) == before
    doubled = SampleSet.concat((a, a)).run_times["r"]
    assert doubled.view_solving_time().compiling_time == 2.0 and doubled.view_system_time().posting_time == 4.0
    assert len(SampleSet.concat([])) == 0
    with pytest.raises(TypeError, match="cannot be converted to 'SampleSet'$"):
        SampleSet.concat([a, 1])
    # A set is itself a sequence (of samples), so its items are what is refused.
    with pytest.raises(TypeError, match="^argument 'family': 'Sample' object cannot be converted to 'SampleSet'$"):
        SampleSet.concat(a)
    with pytest.raises(TypeError, match="^argument 'family': 'int' object cannot be converted to 'Sequence'$"):
        SampleSet.concat(1)
    with pytest.raises(TypeError, match="^argument 'family': Can't extract `str` to `Vec`$"):
        SampleSet.concat("a")


def test_feasibles():
    s = SampleSet([sample("a", totals=[0.0]), sample("b", totals=[2e-8]), sample("c", totals=[float("nan")])],
                  set_id="i", run_info={"b": 1, "z": 2})
    kept = s.feasibles()
    assert [x.run_id for x in kept] == ["a"] and kept.set_id == "i" and kept.run_info == {"b": 1, "z": 2}
    assert [x.run_id for x in s.feasibles(epsilon=1.0)] == ["a", "b"]
    free = SampleSet([Sample(eval=EvaluationResult(0.0, penalties={"p": Violation("p", 5.0, {})}))])
    assert len(free.feasibles(0.0)) == 1 and len(free.feasibles(-1e-9)) == 0
    with pytest.raises(TypeError, match="^argument 'epsilon': "):
        s.feasibles(None)
    assert len(s) == 3


@pytest.mark.parametrize(
    "objectives, totals, epsilon, expected",
    [
        ([3.0, 1.0, 1.0 + 5e-9, 1.1], None, None, [1, 2]),
        ([float("nan"), 2.0], None, None, [1]),
        ([2.0, 2.0, 2.0], None, None, [0, 1, 2]),
        ([float("nan")] * 2, None, None, []),
        ([1.0, -100.0], [0.0, 1.0], None, [0]),
        ([1.0], [1.0], None, []),
        ([1.0, 1.4, 1.2], [0.0, 0.0, 0.3], 0.5, [0, 1, 2]),
    ],
)
def test_lowest(objectives, totals, epsilon, expected):
    totals = totals or [0.0] * len(objectives)
    s = SampleSet([sample(str(i), o, [t]) for i, (o, t) in enumerate(zip(objectives, totals))])
    got = s.lowest() if epsilon is None else s.lowest(epsilon)
    assert type(got) is list and [x.run_id for x in got] == [str(i) for i in expected]


def test_separate():
    s = SampleSet([sample("r1", 1.0), sample("r2", 2.0), sample("r1", 3.0)], set_id="i", set_info={"k": 1},
                  run_info={"r1": "x"}, measuring_time=run_time(5.0), run_times={"r2": run_time(1.0), "q": run_time(2.0)})
    parts = s.separate()
    assert sorted(parts) == ["r1", "r2"]
    r1, r2 = parts["r1"], parts["r2"]
    assert [x.eval.objective for x in r1] == [1.0, 3.0] and [x.eval.objective for x in r2] == [2.0]
    assert r1.set_id != r2.set_id and UUID.match(r1.set_id) and r1.set_info == r2.set_info == {"k": 1}
    assert (r1.run_info, r2.run_info) == ({"r1": "x"}, {})
    assert (list(r1.run_times), list(r2.run_times)) == ([], ["r2"])
    assert str(r1.measuring_time) == DEFAULT_TIME
    assert SampleSet().separate() == {}
    assert len(s) == 3 and s.set_id == "i"


def test_signatures_and_docs():
    assert SampleSet.__doc__ is None
    assert SampleSet.__text_signature__ == (
        "(data=..., *, set_id=None, set_info=None, run_info=None, measuring_time=..., run_times=...)")
    assert SampleSet.to_dict.__doc__.startswith("Converts this SampleSet into a regular python dictionary.")
    assert SampleSet.from_dict.__doc__.startswith("Converts a python dictionary into a SampleSet.")
    assert SampleSet.from_array.__doc__ == (
        "Builds a SampleSet from a list of dictionaries, where each entry is interpreted as a sample.\n\nArgs\n-----\n"
        "- `samples`(`list[dict[str, list | numpy.ndarray]]`)")
    assert SampleSet.concat.__text_signature__ == "(family)"
    assert SampleSet.feasibles.__text_signature__ == "($self, epsilon=1e-8)"
    assert SampleSet.lowest.__doc__.endswith("with the lowest ojective value in this SampleSet.")
    assert SampleSet.separate.__doc__.startswith("Splits this `SampleSet` based on the `run_id` of the samples.")
    assert SampleSet.__module__ == "tarnwick.experimental"
    with pytest.raises(TypeError):
        type("Sub", (SampleSet,), {})
    with pytest.raises(AttributeError):
        SampleSet().extra = 1
