import numpy as np
import pytest

import tarnwick as tw


def roundtrip(value):
    return tw.Interpreter({"a": value}).get_instance_data("a")


def test_conversions():
    cases = [
        (3, 3.0),
        (True, 1.0),
        (np.float64(2.5), 2.5),
        (np.int32(4), 4.0),
        (np.array([7], dtype=np.int32), 7.0),
        (np.array([[True]]), 1.0),
    ]
    for value, want in cases:
        got = roundtrip(value)
        assert type(got) is float and got == want


def test_arrays():
    cases = [
        (np.array([[1, 2], [3, 4]], dtype=np.int64), [[1.0, 2.0], [3.0, 4.0]]),
        (np.array([[1.5, 2.0]]), [[1.5, 2.0]]),
        (np.array(3.0), 3.0),
        (np.array(3, dtype=np.int64), 3.0),
        (np.arange(12.0).reshape(3, 4)[:, ::2], [[0.0, 2.0], [4.0, 6.0], [8.0, 10.0]]),
        (np.arange(6, dtype=np.int64).reshape(2, 3).T, [[0.0, 3.0], [1.0, 4.0], [2.0, 5.0]]),
        (np.zeros((2, 0)), np.zeros((2, 0))),
        ([[1, 2], [3, 4]], [[1.0, 2.0], [3.0, 4.0]]),
        ((1, 2.5), [1.0, 2.5]),
        ([[[1], [2]]], [[[1.0], [2.0]]]),
    ]
    for value, want in cases:
        got = roundtrip(value)
        assert type(got) is np.ndarray and got.dtype == np.float64
        np.testing.assert_array_equal(got, np.asarray(want))
        assert got.shape == np.asarray(want).shape
    # A new array each time: changing it changes nothing held.
    interpreter = tw.Interpreter({"a": np.array([1.0, 2.0])})
    interpreter.get_instance_data("a")[0] = 9.0
    np.testing.assert_array_equal(interpreter.get_instance_data("a"), [1.0, 2.0])


def test_jagged_values():
    cases = [
        ([[1, 2], [3]], 2),
        ([], 1),
        ([[], []], 2),
        ([[[1, 2]], [[3, 4, 5]], [[6]]], 3),
        (tw.JaggedArray([[1, 2], [3, 4]]), 2),
        (tw.JaggedArray(5), 0),
    ]
    for value, dim in cases:
        got = roundtrip(value)
        assert isinstance(got, tw.JaggedArray) and got.dim == dim
        if isinstance(value, tw.JaggedArray):
            assert got == value and got is not value
    assert roundtrip([[1, 2], [3]]) == tw.JaggedArray([[1.0, 2.0], [3.0]])


def test_refusals():
    looped = []
    looped.append(looped)
    cases = [
        np.array([1, 2], dtype=np.int32),
        [np.int64(1)],
        [np.array([1.0])],
        ["a"],
        [True],
        [None],
        {},
        "x",
        None,
        [2**63],
        [1, [2], "a"],
        [[1, 2], ["b", 3]],
        looped,
        memoryview(b"ab"),
    ]
    for value in cases:
        with pytest.raises(TypeError) as info:
            tw.Interpreter({"a": value})
        assert type(info.value) is TypeError
        assert str(info.value) == "Unsupported type for instance data: " + repr(value)
    for value in ([1, [2]], [[1], [[2]]]):
        with pytest.raises(tw.InterpreterError, match="^Depth cannot determined in JaggedArray$"):
            tw.Interpreter({"a": value})
    # A few shared lists that stand for 2**60 numbers: exhausted memory at
    # once, not a failure of the library.
    shared = [1.0]
    for _ in range(60):
        shared = [shared, shared]
    with pytest.raises(MemoryError):
        tw.Interpreter({"a": shared})
    # The same with ragged leaves, which cannot take the dense path: refused
    # before anything is expanded, as data of any shape is.
    ragged = [[1.0], [1.0, 2.0]]
    for _ in range(50):
        ragged = [ragged, ragged]
    for build in (lambda: tw.Interpreter({"a": ragged}), lambda: tw.JaggedArray(ragged)):
        with pytest.raises(MemoryError):
            build()
    # A refused leaf is reported whatever the size.
    ragged[0][0][0][0] = "x"
    with pytest.raises(RuntimeError, match='^invalid type: string "x"'):
        tw.JaggedArray(ragged)


def test_interpreter_data_methods():
    interpreter = tw.Interpreter({"a": 1})
    assert interpreter.get_instance_data("a") == 1.0
    interpreter.insert_instance_data("c", [3, 4])
    interpreter.insert_instance_data("e", np.array([3, 4]))
    interpreter.insert_instance_data("f", [[[1, 2]], [[3, 4, 5]], [[6]]])
    for key in "ce":
        np.testing.assert_array_equal(interpreter.get_instance_data(key), [3.0, 4.0])
    assert interpreter.get_instance_data("f").dim == 3
    interpreter.insert_instance_data("a", 5)
    assert interpreter.get_instance_data("a") == 5.0
    data = interpreter.instance_data()
    assert sorted(data) == ["a", "c", "e", "f"] and data["a"] == 5.0

    with pytest.raises(tw.InterpreterError, match="^Unknown instance data name 'zzz'$"):
        tw.Interpreter({}).get_instance_data("zzz")
    with pytest.raises(TypeError, match="^argument 'instance_data': "):
        tw.Interpreter([1, 2])
    with pytest.raises(TypeError, match="^Unsupported type for instance data: 'x'$"):
        tw.Interpreter({"a": "x"})
    with pytest.raises(TypeError, match="^argument 'value': Unsupported type for instance data: 'x'$"):
        interpreter.insert_instance_data("a", "x")
    with pytest.raises(tw.InterpreterError, match="^Depth cannot determined in JaggedArray$"):
        interpreter.insert_instance_data("a", [1, [2]])
    assert interpreter.get_instance_data("a") == 5.0
    with pytest.raises(TypeError, match="^argument 'key': "):
        interpreter.insert_instance_data(1, 2)
    with pytest.raises(TypeError):
        tw.Interpreter({1: 2})
    with pytest.raises(TypeError):
        tw.Interpreter()


def test_conversion_may_read_the_interpreter():
    # Arguments are converted before the interpreter is borrowed.
    interpreter = tw.Interpreter({"a": 1})

    class Number:
        def __float__(self):
            return interpreter.get_instance_data("a") + 1

    interpreter.insert_instance_data("b", Number())
    assert interpreter.get_instance_data("b") == 2.0
