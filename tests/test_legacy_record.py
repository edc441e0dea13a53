# The legacy Record: reading dense and sparse solutions from Python, the
# conversions between them, and the text, dict, JSON and pandas forms.
import numpy as np
import pytest

import tarnwick as tw

SOLUTION_MESSAGE = (
    "Failed to extract a solution. The solution must be a dict of str to a list of numpy.ndarray or "
    "Tuple[List[List[int]], List[int|float], Tuple[int,..]]."
)

DENSE = {
    "x": [np.array([[0.0, 1.0, 0.0], [2.0, 0.0, 3.0]]), np.array([[1.0, 0.0, 0.0], [2.0, 3.0, 4.0]])],
    "y": [np.array([0.0, 0.0, 1.0]), np.array([0.0, 1.0, 0.0])],
}
SPARSE = {
    "x": [
        (([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3)),
        (([0, 1, 1, 1], [0, 0, 1, 2]), [1.0, 2.0, 3.0, 4.0], (2, 3)),
    ],
    "y": [(([2],), [1.0], (3,)), (([1],), [1.0], (3,))],
}


def test_dense_and_sparse_of_the_same_samples():
    dense, sparse = tw.Record(DENSE, [1, 2]), tw.Record(SPARSE, [1, 2])
    assert dense.is_dense() and not dense.is_sparse()
    assert sparse.is_sparse() and not sparse.is_dense()
    assert dense.to_sparse() == sparse and sparse.to_dense() == dense
    assert dense != sparse
    assert sparse.solution == SPARSE
    got = dense.solution
    assert list(got) == ["x", "y"]
    for name in DENSE:
        for a, b in zip(got[name], DENSE[name]):
            assert a.dtype == np.float64 and np.array_equal(a, b)
    assert str(sparse) == (
        "Record(solution={'x': [(([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3)), "
        "(([0, 1, 1, 1], [0, 0, 1, 2]), [1.0, 2.0, 3.0, 4.0], (2, 3))], "
        "'y': [(([2],), [1.0], (3,)), (([1],), [1.0], (3,))]}, num_occurrences=[1, 2])"
    )
    assert repr(dense) == str(dense) == (
        "Record(solution={'x': [[[0, 1, 0],\n [2, 0, 3]], [[1, 0, 0],\n [2, 3, 4]]], "
        "'y': [[0, 0, 1], [0, 1, 0]]}, num_occurrences=[1, 2])"
    )


@pytest.mark.parametrize(
    "solution, dense",
    [
        ({}, False),
        ({"x": []}, False),
        ({"x": [[[[0]], [1.5], [2]]]}, False),  # the shape decoded JSON takes
        ({"x": [(np.array([[0]]), np.array([1.5]), np.array([2]))]}, False),
        ({"x": [(((np.uint8(0),),), [np.float32(1.5)], (True, 2))]}, False),
        ({"x": np.array([[1.0, 2.0], [3.0, 4.0]])}, True),  # one sample per row
        ({"x": [np.asfortranarray(np.ones((2, 3))), np.array(2.0), np.arange(6.0)[::2]]}, True),
        ({"x": [np.array([1.0, 2.0], dtype=">f8")]}, True),
    ],
)
def test_readings(solution, dense):
    r = tw.Record(solution, [])
    assert r.is_dense() is dense
    assert tw.Record(r.solution, []) == r


@pytest.mark.parametrize(
    "solution",
    [
        {"x": [np.array([1, 2])]},
        {"x": [[[1.0, 2.0]]]},
        {"x": [2.0]},
        {"x": [(([0],), [1.0], "3")]},
        {"x": [(([-1],), [1.0], (3,))]},
        {"x": [(([0],), [1.0])]},
        {"x": [((0,), [1.0], (3,))]},
        {"x": [[[[0]], [1.0], (3,)]]},  # a list of three members that are not all lists
        {"x": "abc"},
        {1: []},
        [],
        None,
    ],
)
def test_refused_solutions(solution):
    with pytest.raises(TypeError) as info:
        tw.Record(solution, [])
    assert str(info.value) == "argument 'solution': " + SOLUTION_MESSAGE
    with pytest.raises(TypeError) as info:
        tw.Record.from_dict({"solution": solution})
    assert str(info.value) == SOLUTION_MESSAGE


def test_counts():
    with pytest.raises(TypeError) as info:
        tw.Record({}, "12")
    assert str(info.value) == "argument 'num_occurrences': Can't extract `str` to `Vec`"
    with pytest.raises(OverflowError):
        tw.Record({}, [-1])
    with pytest.raises(OverflowError):
        tw.Record({}, [2**64])
    r = tw.Record({}, (np.uint64(2**64 - 1), True))
    assert r.num_occurrences == [2**64 - 1, 1]
    with pytest.raises(TypeError) as info:
        tw.Record({})
    with pytest.raises(TypeError) as info:
        r.num_occurrences = "1"
    assert str(info.value) == "argument 'num_occurrences': Can't extract `str` to `Vec`"
    assert r.num_occurrences == [2**64 - 1, 1]
    r.num_occurrences = [4]
    assert r.num_occurrences == [4]


def test_empty_record():
    r = tw.Record({}, [])
    assert r.is_sparse() and r.to_dict() == {"solution": {}, "num_occurrences": []}
    assert str(r) == "Record(solution={}, num_occurrences=[])"
    d = r.to_dense()
    assert d.is_dense() and not d.is_sparse() and d != r
    assert tw.Record.from_dict({}) == r
    assert tw.Record.from_dict({"num_occurrences": [1], "other": 0}) == tw.Record({}, [1])


def test_conversions():
    r = tw.Record({"x": [np.array([1.0, 0.0])]}, [3])
    s = r.to_sparse()
    assert s.solution == {"x": [(([0],), [1.0], (2,))]} and s.num_occurrences == [3]
    assert s.to_dense() == r
    nan = tw.Record({"x": [np.array([0.0, -0.0, np.nan])]}, [1])
    assert nan != nan
    assert str(nan.to_sparse()) == "Record(solution={'x': [(([2],), [NaN], (3,))]}, num_occurrences=[1])"
    scalar = tw.Record({"x": [((), [], ())]}, [1]).to_dense()
    assert scalar.solution["x"][0].shape == () and scalar.solution["x"][0] == 0.0
    with pytest.raises(IndexError) as info:
        tw.Record({"x": [(([0], [5]), [1.0], (2, 3))]}, [1]).to_dense()
    assert str(info.value) == (
        "Failed to get a mutable reference to the array at [0, 5]. This might be caused by the shape mismatch. "
        "shape: [2, 3]"
    )
    with pytest.raises(IndexError):
        tw.Record({"x": [(([0, 1],), [1.0, 2.0, 3.0], (4,))]}, [1]).to_dense()
    with pytest.raises(MemoryError):
        tw.Record({"x": [((), [], (2**40, 2**40))]}, [1]).to_dense()
    with pytest.raises(ValueError):
        tw.Record({"x": [((), [], [1] * 100)]}, [1]).to_dense().solution


def test_copies_are_independent():
    r = tw.Record({"x": [np.array([1.0, 2.0])]}, [1])
    got = r.solution
    got["x"][0][0] = 9.0
    got["x"].append(np.array([0.0]))
    got["y"] = []
    counts = r.num_occurrences
    counts.append(5)
    assert r == tw.Record({"x": [np.array([1.0, 2.0])]}, [1])
    source = {"x": [np.array([1.0])]}
    r = tw.Record(source, [1])
    source["x"][0][0] = 3.0
    assert r.solution["x"][0][0] == 1.0


def test_failed_writes_change_nothing():
    r = tw.Record({"x": [np.array([1.0])]}, [1])
    with pytest.raises(TypeError) as info:
        r.solution = {"x": [np.array([1])]}
    assert str(info.value) == "argument 'solution': " + SOLUTION_MESSAGE
    assert r == tw.Record({"x": [np.array([1.0])]}, [1])
    r.solution = {}
    assert r.is_sparse()


def test_json_forms():
    dense = tw.Record({"x": [np.array([1.0, 0.0])]}, [1])
    assert dense.to_json() == '{"solution":{"Dense":{"x":[{"v":1,"dim":[2],"data":[1.0,0.0]}]}},"num_occurrences":[1]}'
    assert dense.to_sparse().to_json() == '{"solution":{"Sparse":{"x":[[[[0]],[1.0],[2]]]}},"num_occurrences":[1]}'
    for r in (tw.Record(DENSE, [1, 2**64 - 1]), tw.Record(SPARSE, [0, 1])):
        assert tw.Record.from_json(r.to_json()) == r
    with pytest.raises(ValueError) as info:
        tw.Record.from_json("[]")
    assert str(info.value).startswith("invalid length 0, expected struct PyRecord with 2 elements at line 1 column")
    assert tw.Record.from_json('[{"Sparse":{}},[]]') == tw.Record({}, [])
    assert tw.Record.from_json(
        '{"other":1,"num_occurrences":[2],"solution":{"Sparse":{"x":[{"shape":[3],"non_zero_values":[1],'
        '"non_zero_indices":[[2]],"w":[]}]}}}'
    ) == tw.Record({"x": [(([2],), [1.0], (3,))]}, [2])
    refused = [
        ('[{"Sparse": {}}, [], 1]', "trailing characters"),
        ('{"solution": {"Sparse": {}}}', "missing field `num_occurrences`"),
        ('{"solution": {"Sparse": {}}, "num_occurrences": [], "num_occurrences": []}', "duplicate field `num_occurrences`"),
        ('{"solution": {"Sparse": {}}, "num_occurrences": [-1]}', "invalid value: integer `-1`, expected u64"),
        ('{"solution": {"Sparse": {}}, "num_occurrences": [1.0]}', "invalid type: floating point `1.0`, expected u64"),
        ('{"solution": {"Other": {}}, "num_occurrences": []}', "unknown variant `Other`, expected `Sparse` or `Dense`"),
        ('{"solution": {"Dense": {"x": [[2, [], [1.0]]]}}, "num_occurrences": []}', "unknown array version: 2"),
        ('{"solution": {"Dense": {"x": [[1, [3], [1.0]]]}}, "num_occurrences": []}', "data and dimension must match in size"),
    ]
    for text, message in refused:
        with pytest.raises(ValueError) as info:
            tw.Record.from_json(text)
        assert str(info.value).startswith(message + " at line 1 column "), text
    nan = tw.Record({"x": [np.array([np.nan])]}, [1])
    assert nan.to_json() == '{"solution":{"Dense":{"x":[{"v":1,"dim":[1],"data":[null]}]}},"num_occurrences":[1]}'
    with pytest.raises(ValueError):
        tw.Record.from_json(nan.to_json())


def test_to_pandas():
    r = tw.Record({"y": [np.array([1.0]), np.array([2.0])], "x": [np.array([3.0]), np.array([4.0])]}, [1, 2])
    frame = r.to_pandas()
    assert list(frame.columns) == ["solution[x]", "solution[y]", "num_occurrences"]
    assert len(frame) == 2 and list(frame["num_occurrences"]) == [1, 2]
    assert list(r.to_sparse().to_pandas()["solution[y]"]) == [(([0],), [1.0], (1,)), (([0],), [2.0], (1,))]
    with pytest.raises(ValueError):
        tw.Record({"x": [np.array([1.0])]}, [1, 2]).to_pandas()


def test_class_texts():
    assert tw.Record.__text_signature__ == "(solution, num_occurrences)"
    for name in ("is_dense", "is_sparse", "to_dense", "to_sparse", "to_pandas"):
        assert getattr(tw.Record, name).__text_signature__ == "($self)"
    assert "(([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3))" in tw.Record.__doc__
