import inspect
import math

import numpy as np
import pytest

import tarnwick as tw


@pytest.mark.parametrize(
    "value, expected, kind, text",
    [
        (3, 3, int, "3"),
        (-7, -7, int, "-7"),
        (True, 1, int, "1"),
        (False, 0, int, "0"),
        (2**63 - 1, 2**63 - 1, int, "9223372036854775807"),
        (-(2**63), -(2**63), int, "-9223372036854775808"),
        (2**63, 2.0**63, float, "9223372036854776000"),
        (2.0, 2.0, float, "2"),
        (2.5, 2.5, float, "2.5"),
        (1e-7, 1e-7, float, "0.0000001"),
        (1e20, 1e20, float, "1" + "0" * 20),
        (-0.0, -0.0, float, "-0"),
        (float("inf"), float("inf"), float, "inf"),
        (float("-inf"), float("-inf"), float, "-inf"),
        (np.int64(3), 3, int, "3"),
        (np.float64(3), 3.0, float, "3"),
        (np.float32(0.5), 0.5, float, "0.5"),
    ],
)
def test_value_kind_and_text(value, expected, kind, text):
    lit = tw.NumberLit(value)
    assert type(lit.value) is kind
    assert lit.value == expected
    assert str(lit) == text
    assert repr(lit) == f"NumberLit(value={text})"
    assert lit.dtype == (tw.DataType.INTEGER if kind is int else tw.DataType.FLOAT)


def test_nan():
    lit = tw.NumberLit(float("nan"))
    assert math.isnan(lit.value)
    assert str(lit) == "NaN"


@pytest.mark.parametrize(
    "value, latex",
    [(-2.5, "(-2.5)"), (1.5, "1.5"), (-3, "(-3)"), (0, "0"), (-0.0, "(-0)")],
)
def test_latex_has_no_display_wrapper(value, latex):
    assert tw.NumberLit(value)._repr_latex_() == latex


@pytest.mark.parametrize("value", [10**400, "1", None, [1], 1j])
def test_unreadable_values_raise_type_error(value):
    with pytest.raises(TypeError, match="^argument 'value': "):
        tw.NumberLit(value)


def test_errors_of_user_numbers_are_not_swallowed_when_fatal():
    class Interrupting:
        def __index__(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        tw.NumberLit(Interrupting())

    class OnlyFloat:
        def __index__(self):
            raise ValueError("not an index")

        def __float__(self):
            return 1.25

    assert tw.NumberLit(OnlyFloat()).value == 1.25


def test_arguments():
    assert tw.NumberLit(value=4).value == 4
    assert str(inspect.signature(tw.NumberLit)) == "(value)"
    assert str(inspect.signature(tw.NumberLit(1)._repr_latex_)) == "()"
    with pytest.raises(TypeError):
        tw.NumberLit()
    with pytest.raises(TypeError):
        tw.NumberLit(1, 2)
    with pytest.raises(TypeError):
        tw.NumberLit(1, value=2)
    with pytest.raises(TypeError):
        tw.NumberLit(other=2)
    # A keyword is matched as a whole string, embedded NUL included.
    with pytest.raises(TypeError, match="unexpected keyword argument"):
        tw.NumberLit(**{"value\0x": 1})


def test_truth_testing_and_hashing_are_refused():
    lit = tw.NumberLit(1)
    message = "Converting NumberLit to boolean is unsupported to avoid ambiguity and unexpected behavior."
    for test in (bool, lambda x: not x, lambda x: 1 if x else 0):
        with pytest.raises(TypeError) as info:
            test(lit)
        assert str(info.value) == message
    with pytest.raises(TypeError):
        hash(lit)
    assert not hasattr(lit, "set_latex")


def test_dtype_is_a_new_object_each_time():
    lit = tw.NumberLit(1)
    assert lit.dtype == tw.DataType.INTEGER
    assert lit.dtype is not tw.DataType.INTEGER
