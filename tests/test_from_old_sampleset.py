# experimental.from_old_sampleset: legacy sample sets in the current classes.
import re

import numpy as np
import pytest
from conftest import of_unreadable_class_name

import tarnwick as tw
from tarnwick import experimental as ex

NAN = float("nan")


def legacy(solution=None, counts=(1, 2, 3), metadata=None, **evaluation):
    fields = dict(energy=[9.0, 9.0, 9.0], objective=[1.0, 2.0, 3.0], constraint_violations={"c": [0.0, 1.0, 2.0]},
                  constraint_forall={"c": [[0], [1], [2]]}, constraint_values=[{"c": [4.0, 5.0]}] * 3,
                  penalty={"p": [0.1, 0.2, 0.3]})
    fields.update(evaluation)
    solution = {"x": [(([0],), [1.0], (2,))] * 3} if solution is None else solution
    return tw.SampleSet(tw.Record(solution, list(counts)), tw.Evaluation(**fields), tw.MeasuringTime(total=5.0),
                        metadata)


def is_uuid4(text):
    return re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", text) is not None


def test_samples_and_their_evaluation():
    got = ex.from_old_sampleset(legacy(metadata={"flag": True, "n": {"a": [1, 2.5, None]}}))
    samples = got.data
    assert [s.num_occurrences for s in samples] == [1, 2, 3]
    assert [s.eval.objective for s in samples] == [1.0, 2.0, 3.0]
    first = samples[0]
    c = first.eval.constraints["c"]
    assert (c.name, c.total_violation, c.expr_values) == ("c", 0.0, {(0,): 4.0, (1,): 5.0})
    p = first.eval.penalties["p"]
    assert (p.name, p.total_violation, p.expr_values) == ("p", 0.1, {})
    assert first.run_info == {}
    x = first.var_values["x"]
    assert (x.name, x.values, x.shape, x.var_type) == ("x", {(0,): 1.0}, (2,), ex.VarType.CONTINUOUS)
    ids = [s.run_id for s in samples] + [got.set_id]
    assert all(is_uuid4(i) for i in ids) and len(set(ids)) == 4
    assert got.set_info == {"flag": 1, "n": {"a": [1, 2.5, None]}}
    assert got.run_info == {} and got.run_times == {}
    assert str(got.measuring_time) == str(ex.MeasuringTime())
    assert "energy" not in str(got.to_dict())
    again = ex.from_old_sampleset(legacy())
    assert again.set_id != got.set_id and again.data[0].run_id != first.run_id


def test_current_sets_come_back_equal():
    current = ex.from_old_sampleset(legacy())
    copy = ex.from_old_sampleset(current)
    assert copy == current and copy is not current and copy.set_id == current.set_id


@pytest.mark.parametrize("value, name", [({}, "dict"), (None, "NoneType"), (tw.Record({}, []), "Record")])
def test_other_types_are_refused(value, name):
    with pytest.raises(TypeError) as info:
        ex.from_old_sampleset(value)
    assert str(info.value) == f"Input type must be SampleSet, but was {name}"


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError, LookupError])
def test_a_class_without_a_readable_name(exc):
    with pytest.raises(TypeError if exc is LookupError else exc) as info:
        ex.from_old_sampleset(of_unreadable_class_name(exc()))
    if exc is LookupError:
        assert str(info.value) == "Input type must be SampleSet, but was unsupported type"


def test_sample_count_is_the_objective_length():
    empty = ex.from_old_sampleset(legacy(objective=[], metadata={"m": "x"}))
    assert empty.data == [] and is_uuid4(empty.set_id) and empty.set_info == {"m": "x"}
    five = dict(constraint_violations={"c": [0.0] * 5}, constraint_values=[{"c": []}] * 5, penalty={"p": [0.0] * 5})
    got = ex.from_old_sampleset(legacy({"x": [(([0],), [1.0], (2,))] * 5}, [1] * 5, **five))
    assert len(got.data) == 3


@pytest.mark.parametrize(
    "solution, values, shape",
    [
        ({"x": [np.array([[0.0, 2.0], [-0.0, NAN]])] * 3}, {(0, 1): 2.0, (1, 1): NAN}, (2, 2)),
        ({"x": [np.array(0.0)] * 3}, {}, ()),
        ({"x": [(([0, 2],), [0.0, 5.0], (3,))] * 3}, {(0,): 0.0, (2,): 5.0}, (3,)),
        ({"x": [((), [], ())] * 3}, {(): 0.0}, ()),
        ({"x": [((), [7.0, 8.0], ())] * 3}, {(): 7.0}, ()),
        ({"x": [(([1, 1],), [2.0, 3.0], (2,))] * 3}, {(1,): 3.0}, (2,)),
    ],
)
def test_variable_values(solution, values, shape):
    x = ex.from_old_sampleset(legacy(solution)).data[0].var_values["x"]
    assert x.shape == shape
    assert str(x.values) == str(values)


def test_shorter_solution_lists_contribute_nothing():
    solution = {"x": [(([0],), [1.0], (2,))] * 3, "y": [(([0],), [2.0], (1,))]}
    got = ex.from_old_sampleset(legacy(solution))
    assert [sorted(s.var_values) for s in got.data] == [["x", "y"], ["x"], ["x"]]


def test_forall_rows_pair_with_values():
    got = ex.from_old_sampleset(legacy(constraint_forall={"c": [[0], [1], [0]]},
                                       constraint_values=[{"c": [4.0, 5.0, 6.0]}] * 3))
    assert got.data[0].eval.constraints["c"].expr_values == {(0,): 6.0, (1,): 5.0}


@pytest.mark.parametrize(
    "change, message",
    [
        (dict(counts=(1, 2)), "the list `num_occurrences` holds 2 entries, too few for sample 2"),
        (dict(constraint_violations={"c": [0.0]}), "the list `constraint_violations['c']` holds 1 entries, too few "
         "for sample 1"),
        (dict(penalty={"p": []}), "the list `penalty['p']` holds 0 entries, too few for sample 0"),
        (dict(constraint_values=[{"c": [1.0]}]), "the list `constraint_values` holds 1 entries, too few for sample 1"),
        (dict(constraint_forall={}), "constraint_forall has no entry for the constraint 'c'"),
        (dict(constraint_values=[{"c": []}, {}, {}]), "constraint_values[1] has no entry for the constraint 'c'"),
        (dict(solution={"x": [(([0],), [1.0, 2.0], (2,))] * 3}),
         "the sparse value 1 of the variable 'x' has no position on axis 0"),
    ],
)
def test_input_that_lacks_what_a_sample_reads_is_refused(change, message):
    with pytest.raises(ValueError) as info:
        ex.from_old_sampleset(legacy(**change))
    assert str(info.value) == message


def test_signature():
    assert ex.from_old_sampleset.__text_signature__ == "(sampleset)"
    assert ex.from_old_sampleset(sampleset=legacy()).data[0].num_occurrences == 1
