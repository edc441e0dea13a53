import math

import pytest

import tarnwick as tw


def test_text_and_depth():
    cases = [
        ([[1, 2], [3]], 2, "JaggedArray { data: Node([Node([Leaf(1.0), Leaf(2.0)]), Node([Leaf(3.0)])]), dim: 2 }"),
        (5, 0, "JaggedArray { data: Leaf(5.0), dim: 0 }"),
        ([], 1, "JaggedArray { data: Node([]), dim: 1 }"),
        ([[], 1], 1, "JaggedArray { data: Node([Node([]), Leaf(1.0)]), dim: 1 }"),
        ([[], []], 2, "JaggedArray { data: Node([Node([]), Node([])]), dim: 2 }"),
        ([[[]]], 3, "JaggedArray { data: Node([Node([Node([])])]), dim: 3 }"),
        (((1e16, 1.5e-5), (-0.0, 2**53)), 2,
         "JaggedArray { data: Node([Node([Leaf(1e16), Leaf(1.5e-5)]), Node([Leaf(-0.0), Leaf(9007199254740992.0)])]), dim: 2 }"),
    ]
    for obj, dim, text in cases:
        a = tw.JaggedArray(obj)
        assert a.dim == dim
        assert str(a) == text


def test_refusals():
    cases = [
        ([1, [2]], tw.InterpreterError, "Depth cannot determined in JaggedArray"),
        ([[1], [[2]]], tw.InterpreterError, "Depth cannot determined in JaggedArray"),
        (["a"], RuntimeError, 'invalid type: string "a", expected a scalar or nested list of scalars'),
        ([True], RuntimeError, "invalid type: boolean `true`, expected a scalar or nested list of scalars"),
        (False, RuntimeError, "invalid type: boolean `false`, expected a scalar or nested list of scalars"),
        (None, RuntimeError, "invalid type: Option value, expected a scalar or nested list of scalars"),
        ({}, RuntimeError, "invalid type: map, expected a scalar or nested list of scalars"),
    ]
    for obj, cls, message in cases:
        with pytest.raises(cls) as info:
            tw.JaggedArray(obj)
        assert str(info.value) == message
        assert type(info.value) is cls
    with pytest.raises(OverflowError):
        tw.JaggedArray([2**63])
    # A list holding itself is refused instead of read forever.
    looped = [1]
    looped.append(looped)
    with pytest.raises(RuntimeError, match="recursive list"):
        tw.JaggedArray(looped)


def test_indexing():
    a = tw.JaggedArray([[[1, 2], [3, 4, 5]], [[6]]])
    assert a.dim == 3
    reads = {(0, 0, 0): 1.0, (0, 0, 1): 2.0, (0, 1, 0): 3.0, (0, 1, 1): 4.0, (0, 1, 2): 5.0, (1, 0, 0): 6.0}
    for index, want in reads.items():
        assert a[index] == want
        assert a.get(list(index)) == want
    for index in [(0, 0, 2), (0, 0), (0, 0, 0, 0), (2, 0, 0)]:
        with pytest.raises(IndexError, match="^Invalid index$"):
            a[index]
    sizes = {(): 2, (0,): 2, (1,): 1, (0, 0): 2, (0, 1): 3, (1, 0): 1}
    for index, want in sizes.items():
        assert a.size_at(list(index)) == want
    for index in [[0, 0, 0], [3]]:
        with pytest.raises(IndexError, match="^Invalid index$"):
            a.size_at(index)

    empty = tw.JaggedArray([])
    assert empty.size_at([]) == 0
    with pytest.raises(IndexError):
        empty.get([])
    assert tw.JaggedArray(5).get([]) == 5.0


def test_index_argument():
    a = tw.JaggedArray([1, 2])
    assert a[0,] == 1.0 and a[[1]] == 2.0
    with pytest.raises(TypeError, match="^argument 'index': "):
        a[0]
    with pytest.raises(TypeError, match="^argument 'index': Can't extract `str` to `Vec`$"):
        a.get("0")
    with pytest.raises(OverflowError):
        a.get([-1])


def test_equality():
    assert tw.JaggedArray([[1, 2], [3]]) == tw.JaggedArray([[1, 2], [3]])
    assert not (tw.JaggedArray([[1, 2], [3]]) != tw.JaggedArray([[1, 2], [3]]))
    assert tw.JaggedArray([1.0]) == tw.JaggedArray([1])
    assert tw.JaggedArray([0.0]) == tw.JaggedArray([-0.0])
    assert tw.JaggedArray([[1], [2, 3]]) != tw.JaggedArray([[1, 2], [3]])
    assert (tw.JaggedArray([1]) == [1]) is False
    assert (tw.JaggedArray([1]) != [1]) is True
    nan = tw.JaggedArray([math.nan])
    assert not nan == nan
    assert nan != nan
    with pytest.raises(TypeError):
        nan < nan
    with pytest.raises(TypeError):
        hash(nan)
