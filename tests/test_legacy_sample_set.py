# The legacy SampleSet: members held by value, metadata, the dict, JSON,
# pandas and text forms, the selections, concatenate and the backend timing
# report.
import json

import numpy as np
import pandas as pd
import pytest
from conftest import of_unreadable_class_name

import tarnwick as tw

NAN = float("nan")


def sparse_record(n=2, name="x"):
    return tw.Record({name: [(([k],), [float(k + 1)], (3,)) for k in range(n)]}, list(range(1, n + 1)))


def dense_record():
    return tw.Record({"x": [np.array([[0.0, 1.0], [2.0, 0.0]]), np.array([[1.0, 0.0], [0.0, 3.0]])]}, [1, 2])


def evaluation(n=2, violations=None, objective=None, **more):
    objective = [float(k) for k in range(n)] if objective is None else objective
    violations = {"c": [0.0] * n} if violations is None else violations
    forall = {name: [[0], [1]] for name in violations}
    values = [{name: [0.0, 1.0] for name in violations} for _ in range(n)]
    fields = dict(energy=list(objective), objective=objective, constraint_violations=violations,
                  constraint_forall=forall, constraint_values=values, penalty={"p": [0.5] * n})
    fields.update(more)
    return tw.Evaluation(**fields)


def sample_set(record=None, ev=None, metadata=None):
    return tw.SampleSet(record or sparse_record(), ev or evaluation(), tw.MeasuringTime(total=1.5), metadata)


def test_members_are_held_by_value():
    s = sample_set()
    record = s.record
    record.num_occurrences = [7, 7]
    assert s.record.num_occurrences == [1, 2]
    s.record = record
    assert s.record.num_occurrences == [7, 7]
    assert s.measuring_time == tw.MeasuringTime(total=1.5)
    s.evaluation = tw.Evaluation(objective=[1.0])
    assert list(s.evaluation.objective) == [1.0]
    for prop in ("record", "evaluation", "measuring_time", "metadata"):
        with pytest.raises(AttributeError) as info:
            delattr(s, prop)
        assert str(info.value) == "can't delete attribute"
    with pytest.raises(TypeError) as info:
        s.record = s.evaluation
    assert str(info.value).startswith("argument 'record': ")
    assert s.record.num_occurrences == [7, 7]


def test_constructor():
    assert tw.SampleSet.__text_signature__ == "(record, evaluation, measuring_time, metadata=None)"
    s = tw.SampleSet(record=sparse_record(), evaluation=evaluation(), measuring_time=tw.MeasuringTime())
    assert s.metadata == {} and s.to_dict()["metadata"] == {}
    assert tw.SampleSet(sparse_record(), evaluation(), tw.MeasuringTime(), None).metadata == {}
    for args, name in [
        ((evaluation(), evaluation(), tw.MeasuringTime()), "record"),
        ((sparse_record(), sparse_record(), tw.MeasuringTime()), "evaluation"),
        ((sparse_record(), evaluation(), None), "measuring_time"),
        ((sparse_record(), evaluation(), tw.MeasuringTime(), [1]), "metadata"),
    ]:
        with pytest.raises(TypeError) as info:
            tw.SampleSet(*args)
        assert str(info.value).startswith(f"argument '{name}': ")
    with pytest.raises(TypeError) as info:
        tw.SampleSet(sparse_record(), evaluation(), tw.MeasuringTime(), ["a"])
    assert str(info.value) == "argument 'metadata': 'list' object cannot be converted to 'PyDict'"


def test_metadata_values():
    given = {"z": {"b": [1, (2.5, None)], "a": True}, "y": NAN, "x": "text", "w": -(2**63), "v": float("inf")}
    s = sample_set(metadata=given)
    got = s.metadata
    assert list(got) == ["v", "w", "x", "y", "z"] and list(got["z"]) == ["a", "b"]
    assert got == {"z": {"b": [1, [2.5, None]], "a": True}, "y": None, "x": "text", "w": -(2**63), "v": None}
    assert type(got["z"]["a"]) is bool and type(got["w"]) is int
    got["x"] = "changed"
    assert s.metadata["x"] == "text"
    # JSON values: the integer 1 is not the float 1.0.
    assert sample_set(metadata={"k": 1}) != sample_set(metadata={"k": 1.0})
    assert sample_set(metadata={"k": 1.0}) == sample_set(metadata={"k": 1.0})


@pytest.mark.parametrize(
    "value, error, message",
    [
        (None, ValueError, "Expected dictionary, but got NoneType"),
        ([], ValueError, "Expected dictionary, but got list"),
        ({1: "a"}, RuntimeError, "a metadata key must be a str, not int"),
        ({"a": {(1, 2): "b"}}, RuntimeError, "a metadata key must be a str, not tuple"),
        ({"a": [{1, 2}]}, TypeError, "argument 'metadata': a metadata value cannot be of type set"),
        ({"a": np.zeros(2)}, TypeError, "argument 'metadata': a metadata value cannot be of type numpy.ndarray"),
        ({"a": 2**63}, OverflowError, None),
    ],
)
def test_metadata_refusals_change_nothing(value, error, message):
    s = sample_set(metadata={"kept": 1})
    with pytest.raises(error) as info:
        s.metadata = value
    if message is not None:
        assert str(info.value) == message
    assert s.metadata == {"kept": 1}


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError, LookupError])
def test_metadata_of_a_class_without_a_readable_name(exc):
    s = sample_set(metadata={"kept": 1})
    with pytest.raises(ValueError if exc is LookupError else exc) as info:
        s.metadata = of_unreadable_class_name(exc())
    if exc is LookupError:
        assert str(info.value) == "Expected dictionary, but got unknown type"
    assert s.metadata == {"kept": 1}


def test_metadata_that_holds_itself_is_refused():
    loop = {"a": []}
    loop["a"].append(loop)
    with pytest.raises(ValueError) as info:
        sample_set(metadata=loop)
    assert str(info.value) == "the metadata contains itself"
    shared = [1]
    assert sample_set(metadata={"a": shared, "b": [shared, shared]}).metadata == {"a": [1], "b": [[1], [1]]}


def test_deeply_nested_metadata_costs_no_native_stack():
    depth = 200_000
    deep = {}
    at = deep
    for _ in range(depth):
        at["k"] = {}
        at = at["k"]
    at["k"] = [1]
    s = sample_set(metadata=deep)
    assert s == sample_set(metadata=deep)
    got, n = s.metadata, 0
    while isinstance(got, dict):
        got, n = got["k"], n + 1
    assert got == [1] and n == depth + 1
    with pytest.raises(RecursionError):
        str(s)
    assert tw.concatenate([sample_set(), s.feasible()]).metadata == {}


def test_texts():
    s = tw.SampleSet(sparse_record(1), evaluation(1), tw.MeasuringTime(), {"b": [1, "x"], "a": None})
    ev = s.evaluation
    record = "Record(solution={'x': [(([0],), [1.0], (3,))]}, num_occurrences=[1])"
    time = (
        "MeasuringTime(solve=SolvingTime(preprocess=None, solve=None, postprocess=None), "
        "system=SystemTime(post_problem_and_instance_data=None, request_queue=None, "
        "fetch_problem_and_instance_data=None, fetch_result=None, deserialize_solution=None), total=None)"
    )
    tail = f", measuring_time={time}, metadata={{'a': None, 'b': [1, 'x']}})"
    assert str(s) == f"SampleSet(record={record}, evaluation={ev}{tail}"
    assert repr(s) == f"SampleSet(record={record}, evaluation={ev!r}{tail}"
    assert str(ev) != repr(ev)


def test_equality():
    s = sample_set(metadata={"a": [1]})
    assert s == sample_set(metadata={"a": [1]}) and not s != sample_set(metadata={"a": [1]})
    assert s != s.to_dict() and not s == s.to_dict()
    assert s != sample_set(metadata={"a": [2]})
    assert s != tw.SampleSet(s.record, s.evaluation, tw.MeasuringTime(), s.metadata)
    assert sample_set(ev=evaluation(objective=[NAN, 1.0])) != sample_set(ev=evaluation(objective=[NAN, 1.0]))
    with pytest.raises(TypeError) as info:
        s < s
    assert str(info.value) == "Comparison '<' not supported for SampleSet"
    with pytest.raises(TypeError):
        hash(s)


def test_dense_and_sparse():
    assert sample_set().is_sparse() and not sample_set().is_dense()
    dense = sample_set(dense_record())
    assert dense.is_dense() and not dense.is_sparse()
    empty = sample_set(tw.Record({}, []))
    assert empty.is_sparse() != empty.is_dense()
    converted = sample_set().to_dense()
    assert converted.is_dense() and converted.record == sparse_record().to_dense()
    assert converted.evaluation == evaluation() and converted.metadata == {}
    again = dense.to_dense()
    assert again == dense and again is not dense
    broken = sample_set(tw.Record({"x": [(([5],), [1.0], (3,))]}, [1]))
    with pytest.raises(IndexError):
        broken.to_dense()


def test_dict_form():
    s = sample_set(metadata={"m": 1})
    d = s.to_dict()
    assert list(d) == ["record", "evaluation", "measuring_time", "metadata"]
    assert d["record"] == s.record.to_dict() and d["measuring_time"] == s.measuring_time.to_dict()
    assert d["metadata"] == {"m": 1}
    assert tw.SampleSet.from_dict(d) == s
    d["extra"] = 5
    del d["metadata"]
    assert tw.SampleSet.from_dict(d) == sample_set()


@pytest.mark.parametrize(
    "change, error, message",
    [
        (lambda d: [d.pop("evaluation"), d.pop("measuring_time")], ValueError,
         "the key 'evaluation' is not included in the dict"),
        (lambda d: d.pop("record"), ValueError, "the key 'record' is not included in the dict"),
        (lambda d: d.pop("measuring_time"), ValueError, "the key 'measuring_time' is not included in the dict"),
        (lambda d: d.update(record=[]), TypeError, "the value of the key 'record' is not dict"),
        (lambda d: d.update(evaluation=None), TypeError, "the value of the key 'evaluation' is not dict"),
        (lambda d: d.update(measuring_time=1), TypeError, "the value of the key 'measuring_time' is not dict"),
        (lambda d: d.update(metadata=None), ValueError, "Expected dictionary, but got NoneType"),
        (lambda d: d["record"].update(num_occurrences="ab"), TypeError, "Can't extract `str` to `Vec`"),
    ],
)
def test_dict_form_refusals(change, error, message):
    d = sample_set().to_dict()
    change(d)
    with pytest.raises(error) as info:
        tw.SampleSet.from_dict(d)
    assert str(info.value) == message


def test_json_text():
    s = sample_set(metadata={"m": [1, 2.5]})
    text = s.to_json()
    assert text.startswith('{"record":{"solution":{"x":[[[[0]],[1.0],[3]],')
    assert text.endswith(',"metadata":{"m":[1,2.5]}}')
    assert tw.SampleSet.from_json(text) == s
    with pytest.raises(TypeError) as info:
        tw.SampleSet.from_json(b"{}")
    assert str(info.value) == "argument 'json': 'bytes' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError) as info:
        tw.SampleSet.from_json("[1]")
    assert str(info.value) == "'list' object cannot be converted to 'PyDict'"
    with pytest.raises(ValueError):
        tw.SampleSet.from_json("{")


def test_dense_sets_read_back_from_their_json():
    dense = sample_set(dense_record())
    text = dense.to_json()
    assert '"x":[[[0.0,1.0],[2.0,0.0]],[[1.0,0.0],[0.0,3.0]]]' in text
    back = tw.SampleSet.from_json(text)
    assert back == dense and back.is_dense()
    assert all(a.dtype == np.float64 for a in back.record.solution["x"])
    one_axis = sample_set(tw.Record({"x": [np.array([1.0, 2.0, 3.0])], "y": [np.array([[5.0]])]}, [1]))
    assert tw.SampleSet.from_json(one_axis.to_json()) == one_axis
    # The record's own dictionary reader still takes arrays only.
    with pytest.raises(TypeError):
        tw.SampleSet.from_dict(tw.SampleSet.from_json(text).to_dict() | {"record": {"solution": {"x": [[1.0]]}}})
    for solution in ({"x": [[[1.0], [2.0, 3.0]]]}, {"x": [[True]]}, {"x": [["1.0"]]}, {"x": [None]}, {"x": [True]}):
        d = {"record": {"solution": solution}, "evaluation": {}, "measuring_time": {}}
        with pytest.raises(TypeError) as info:
            tw.SampleSet.from_json(json.dumps(d))
        assert str(info.value).startswith("Failed to extract a solution.")


@pytest.mark.parametrize(
    "solution",
    [
        {"x": [np.array(3.0)]},
        {"x": [np.array(3.0), np.array(-0.0), np.array(7.0)]},
        {"x": [np.array([1.0, 2.0, 3.0])]},
        {"x": [np.zeros(0)]},
        {"x": [np.array([[1.0, 2.0], [3.0, 4.0]])]},
        {"x": [np.arange(24.0).reshape(2, 3, 4)]},
        {"x": [np.array(3.0)], "y": [np.array([1.0, 2.0])], "z": [np.array([[5.0, 6.0]])]},
        {"x": [np.array(1.5), np.array([1.0, 2.0]), np.array([[1e300]])]},
    ],
    ids=["0-d", "0-d per sample", "1-d", "1-d empty", "2-d", "3-d", "mixed variables", "mixed samples"],
)
def test_dense_sets_of_any_shape_read_back_from_their_json(solution):
    n = len(next(iter(solution.values())))
    written = tw.SampleSet(tw.Record(solution, [1] * n), tw.Evaluation(objective=[0.0] * n), tw.MeasuringTime())
    back = tw.SampleSet.from_json(written.to_json())
    assert back == written and back.is_dense()
    for name, arrays in solution.items():
        assert [(a.shape, a.dtype) for a in back.record.solution[name]] == [(a.shape, np.float64) for a in arrays]


# JSON keeps no length of the axes inside an empty one, so such an array
# reads back as its text spells it: (0, 3) is [] and comes back as (0,);
# (3, 0) is [[], [], []], which the sparse reading, tried first, takes as one
# entry of three empty lists unless another variable makes the set dense.
@pytest.mark.parametrize(
    "solution, read",
    [
        ({"x": [np.zeros((0, 3))]}, (0,)),
        ({"x": [np.zeros((1, 0, 2))]}, (1, 0)),
        ({"x": [np.zeros((2, 0))]}, (2, 0)),
        ({"x": [np.zeros((3, 0))], "y": [np.array(1.0)]}, (3, 0)),
        ({"x": [np.zeros((3, 0))]}, None),
    ],
)
def test_dense_arrays_with_an_empty_axis_read_back_as_json_spells_them(solution, read):
    written = tw.SampleSet(tw.Record(solution, [1]), tw.Evaluation(objective=[0.0]), tw.MeasuringTime())
    back = tw.SampleSet.from_json(written.to_json())
    if read is None:
        assert back.is_sparse() and back.record.solution["x"] == [((), [], ())]
    else:
        assert back.is_dense() and back.record.solution["x"][0].shape == read


def test_to_pandas():
    frame = sample_set().to_pandas()
    assert list(frame.columns) == [
        "solution[x]", "num_occurrences", "energy", "objective", "constraint_forall", "constraint_values",
        "constraint_violation[c]", "penalty[p]",
    ]
    assert len(frame) == 2 and list(frame["num_occurrences"]) == [1, 2]


# --- selections ---


def test_feasibility_tolerances():
    s = sample_set(sparse_record(4), evaluation(4, {"c": [0.0, 1e-9, NAN, 1.0]}))
    assert list(s.feasible().evaluation.objective) == [0.0, 1.0]
    assert list(s.infeasible().evaluation.objective) == [2.0, 3.0]
    assert s.feasible().record.num_occurrences == [1, 2]
    t = sample_set(sparse_record(3), evaluation(3, {"c": [1e-8, 1e-7, 0.5], "d": [0.0, 0.0, -0.5]}))
    assert list(t.feasible().evaluation.objective) == [0.0, 2.0]
    assert list(t.feasible(0.0, 1e-7).evaluation.objective) == [0.0, 1.0, 2.0]
    assert list(t.feasible(rtol=0.0, atol=1e-8).evaluation.objective) == [0.0, 2.0]
    assert list(t.infeasible(atol=0.0).evaluation.objective) == [0.0, 1.0]
    assert tw.SampleSet.feasible.__text_signature__ == "($self, rtol=1e-5, atol=1e-8)"
    with pytest.raises(TypeError) as info:
        t.feasible("a")
    assert str(info.value).startswith("argument 'rtol': ")


def test_selection_keeps_names_forall_times_and_metadata():
    s = sample_set(sparse_record(3), evaluation(3, {"c": [1.0, 0.0, 0.0]}), metadata={"m": 1})
    got = s.feasible()
    assert got.record.solution == {"x": [(([1],), [2.0], (3,)), (([2],), [3.0], (3,))]}
    assert got.evaluation.constraint_forall["c"].tolist() == [[0], [1]]
    assert [dict((k, v.tolist()) for k, v in d.items()) for d in got.evaluation.constraint_values] == [
        {"c": [0.0, 1.0]}] * 2
    assert got.measuring_time == s.measuring_time and got.metadata == {"m": 1}
    assert list(got.evaluation.penalty["p"]) == [0.5, 0.5]


def test_without_constraints():
    s = sample_set(ev=evaluation(violations={}))
    assert s.feasible() == s
    none = s.infeasible()
    assert none.record.solution == {"x": []} and none.record.num_occurrences == []
    assert list(none.evaluation.objective) == [] and list(none.evaluation.penalty["p"]) == []
    with pytest.raises(ValueError) as info:
        s.lowest()
    assert str(info.value) == "constraint violation is empty"


def test_lowest():
    s = sample_set(sparse_record(4), evaluation(4, objective=[3.0, 3.0000001, 3.0, 1.0],
                                               violations={"c": [0.0, 0.0, 0.0, 1.0]}))
    assert list(s.lowest().evaluation.objective) == [3.0, 3.0]
    assert s.lowest().record.num_occurrences == [1, 3]
    nan = sample_set(ev=evaluation(objective=[NAN, NAN]))
    assert list(nan.lowest().evaluation.objective) == [] and nan.lowest().record.num_occurrences == []
    mixed = sample_set(ev=evaluation(objective=[NAN, 2.0]))
    assert list(mixed.lowest().evaluation.objective) == [2.0]


@pytest.mark.parametrize(
    "violations, message",
    [
        ({"a": [0.0, 0.0, 0.0], "b": [0.0, 0.0]}, "ShapeError/OutOfBounds: out of bounds indexing"),
        ({"a": [0.0, 0.0], "b": [0.0, 0.0, 0.0]}, "ShapeError/IncompatibleShape: incompatible shapes"),
    ],
)
def test_uneven_violation_lists(violations, message):
    s = sample_set(ev=evaluation(violations=violations))
    for select in (s.feasible, s.infeasible, s.lowest):
        with pytest.raises(ValueError) as info:
            select()
        assert str(info.value) == message


@pytest.mark.parametrize(
    "record, ev, message",
    [
        (None, evaluation(3, objective=[0.0, 1.0, 2.0], energy=[0.0, 1.0]),
         "the list `energy` holds 2 entries, too few for sample 2"),
        (sparse_record(2), evaluation(3), "the list `num_occurrences` holds 2 entries, too few for sample 2"),
        (tw.Record({"x": [(([0],), [1.0], (3,))], "y": [(([0],), [1.0], (1,))] * 3}, [1, 1, 1]), evaluation(3),
         "the list `solution['x']` holds 1 entries, too few for sample 1"),
        (None, evaluation(3, penalty={"p": [0.0]}), "the list `penalty['p']` holds 1 entries, too few for sample 1"),
        (None, evaluation(3, objective=[0.0, 1.0, 2.0], constraint_values=[{}]),
         "the list `constraint_values` holds 1 entries, too few for sample 1"),
    ],
)
def test_lists_too_short_for_the_samples_are_refused(record, ev, message):
    s = sample_set(record or sparse_record(3), ev)
    with pytest.raises(ValueError) as info:
        s.feasible()
    assert str(info.value) == message


def test_lists_not_recorded_stay_empty():
    s = sample_set(ev=evaluation(energy=[], constraint_values=[]))
    got = s.infeasible(atol=-1.0)
    assert list(got.evaluation.objective) == [0.0, 1.0]
    assert list(got.evaluation.energy) == [] and got.evaluation.constraint_values == []


def test_lowest_refuses_an_objective_too_short():
    s = sample_set(ev=evaluation(objective=[0.0], violations={"c": [0.0, 0.0]}, energy=[0.0, 0.0]))
    with pytest.raises(ValueError) as info:
        s.lowest()
    assert str(info.value) == "the list `objective` holds 1 entries, too few for sample 1"


# --- concatenate ---


def test_concatenate():
    a = sample_set(sparse_record(2), evaluation(2), {"a": 1})
    b = sample_set(sparse_record(3), evaluation(3, {"c": [0.0, 1.0, 0.0]}, constraint_forall={"c": [[5]]}), {"b": 2})
    c = tw.concatenate([a, b])
    assert c.record.num_occurrences == [1, 2, 1, 2, 3]
    assert list(c.evaluation.objective) == [0.0, 1.0, 0.0, 1.0, 2.0]
    assert list(c.evaluation.energy) == [0.0, 1.0, 0.0, 1.0, 2.0]
    assert list(c.evaluation.constraint_violations["c"]) == [0.0, 0.0, 0.0, 1.0, 0.0]
    assert len(c.evaluation.constraint_values) == 5
    assert c.evaluation.constraint_forall["c"].tolist() == [[5]]
    assert c.measuring_time == tw.MeasuringTime() and c.metadata == {}
    assert len(c.record.solution["x"]) == 5
    assert (a.record.num_occurrences, b.metadata) == ([1, 2], {"b": 2})
    assert tw.concatenate((a,)) == a
    dense = sample_set(dense_record(), metadata={"d": 1})
    assert tw.concatenate([dense]) == dense
    assert tw.concatenate.__text_signature__ == "(sample_sets)"


def test_names_of_some_sets_are_filled_in_the_others():
    a = sample_set(tw.Record({"x": [(([0],), [1.0], (2,))] * 2}, [1, 1]),
                   evaluation(2, {"c": [1.0, 2.0]}, penalty={"p": [0.5, 0.5]}))
    b = sample_set(tw.Record({"y": [(([0, 1], [1, 0]), [4.0, 5.0], (2, 2))]}, [9]),
                   evaluation(1, {"d": [3.0]}, penalty={}))
    c = tw.concatenate([a, b])
    assert c.record.solution == {
        "x": [(([0],), [1.0], (2,))] * 2 + [(([],), [], (2,))],
        "y": [(([], []), [], (2, 2))] * 2 + [(([0, 1], [1, 0]), [4.0, 5.0], (2, 2))],
    }
    assert {k: v.tolist() for k, v in c.evaluation.constraint_violations.items()} == {
        "c": [1.0, 2.0, 0.0], "d": [0.0, 0.0, 3.0]}
    assert c.evaluation.penalty["p"].tolist() == [0.5, 0.5, 0.0]
    assert list(c.to_dense().record.solution["y"][0].ravel()) == [0.0, 0.0, 0.0, 0.0]
    assert list(c.infeasible().evaluation.objective) == [0.0, 1.0, 0.0]


@pytest.mark.parametrize(
    "value, error, message",
    [
        ([], ValueError, "empty list is invalid"),
        ([sample_set(dense_record()), sample_set()], ValueError,
         "Failed to extend the sparse solution with the dense solution."),
        ([sample_set(), sample_set(dense_record())], ValueError,
         "Failed to extend the sparse solution with the dense solution."),
        ("ab", TypeError, "argument 'sample_sets': Can't extract `str` to `Vec`"),
        ([sample_set(), 1], TypeError, "argument 'sample_sets': 'int' object cannot be converted to 'SampleSet'"),
        (5, TypeError, None),
    ],
)
def test_concatenate_refusals(value, error, message):
    with pytest.raises(error) as info:
        tw.concatenate(value)
    if message is not None:
        assert str(info.value) == message


# --- backend timing report ---


def span(start, end, span_id, parent=None, **more):
    return {"start_time": f"2024-01-01T00:00:{start}Z", "end_time": f"2024-01-01T00:00:{end}Z",
            "context": {"span_id": span_id}, "parent_id": parent, **more}


@pytest.mark.parametrize(
    "metadata, report",
    [
        ({}, {}),
        ({"a": {"parent_id": "x"}, "b": 1}, {}),
        ({"root": span("00.000000", "01.500000", "r")}, {"root": 1.5}),
        ({"root": span("00.0", "09.0", "r"), "one": span("00.0", "01.0", "1", "r"), "two": span("01.0", "03.5", "2", "r")},
         {"root": {"one": 1.0, "two": 2.5}}),
        ({"root": span("00.0", "09.0", "r"), "one": span("00.0", "02.0", "1", "r"),
          "grand": span("00.5", "01.0", "g", "1")}, {"root": {"one": {"grand": 0.5}}}),
        ({"b": span("00.0", "01.0", "b"), "a": span("00.0", "02.0", "a"), "lost": span("00.0", "01.0", "l", "q")},
         {"a": 2.0, "b": 1.0}),
        ({"root": span("02.0", "01.0", "r"), "nested": {"deeper": span("00.0", "01.0", "n", "r")}}, {"root": -1.0}),
    ],
)
def test_backend_calculation_time(metadata, report):
    s = sample_set(metadata=metadata)
    got = s.get_backend_calculation_time()
    assert got == report and list(got) == list(report)
    assert s.get_backend_calculation_time() == report
    assert s.metadata == sample_set(metadata=metadata).metadata
    assert tw.SampleSet.get_backend_calculation_time.__text_signature__ == "($self)"


@pytest.mark.parametrize(
    "metadata, error",
    [
        ({"root": {"parent_id": None}}, KeyError),
        ({"root": dict(span("00.0", "01.0", "r"), end_time="2024-01-01T00:00:01.0")}, ValueError),
        ({"root": {k: v for k, v in span("00.0", "01.0", "r").items() if k != "context"}}, KeyError),
        ({"root": span("00.0", "01.0", "r"), "a": span("00.0", "01.0", "a", "b"), "b": span("00.0", "01.0", "b", "a"),
          "c": span("00.0", "01.0", "c", "r"), "d": span("00.0", "01.0", "a", "c")}, RecursionError),
    ],
)
def test_backend_calculation_time_failures(metadata, error):
    with pytest.raises(error):
        sample_set(metadata=metadata).get_backend_calculation_time()
