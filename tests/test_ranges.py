# Size and value ranges: the range functions, and the forms a hint's
# "size" and "value" entries accept.
import builtins

import numpy as np
import pytest

import tarnwick as tw

x = tw.BinaryVar("x")
a = tw.Placeholder("a", shape=(None,))
PROBLEM = tw.Problem("p")
PROBLEM += a.len_at(0) * x


def inc(v):
    return {"Included": v}


def exc(v):
    return {"Excluded": v}


# --- range functions ---

FUNCTIONS = [
    # (call, result)
    (lambda: tw.range.closed(1, 5), {"start": inc(1), "end": inc(5)}),
    (lambda: tw.range.closed(1.0, 5.0), {"start": inc(1), "end": inc(5)}),
    (lambda: tw.range.closed(-0.0, 5), {"start": inc(0), "end": inc(5)}),
    (lambda: tw.range.closed(1, 5.5), {"start": inc(1.0), "end": inc(5.5)}),
    (lambda: tw.range.closed(-1, 5), {"start": inc(-1.0), "end": inc(5.0)}),
    (lambda: tw.range.closed(2**64, 1), {"start": inc(2.0**64), "end": inc(1.0)}),
    (lambda: tw.range.less_than(-1), {"start": "Unbounded", "end": exc(-1.0)}),
    (lambda: tw.range.at_least(0), {"start": inc(0), "end": "Unbounded"}),
    (lambda: tw.range.at_least(bd=2), {"start": inc(2), "end": "Unbounded"}),
    (lambda: tw.range.at_most(np.int64(3)), {"start": "Unbounded", "end": inc(3)}),
    (lambda: tw.range.greater_than(0.5), {"start": exc(0.5), "end": "Unbounded"}),
    (lambda: tw.range.open(1, 2), {"start": exc(1), "end": exc(2)}),
    (lambda: tw.range.open_closed(lb=1, ub=2), {"start": exc(1), "end": inc(2)}),
    (lambda: tw.range.closed_open(1, 2), {"start": inc(1), "end": exc(2)}),
    (lambda: tw.range.value.closed(1, 5), {"start": inc(1.0), "end": inc(5.0)}),
    (lambda: tw.range.value.at_least(arg=-2), {"start": inc(-2.0), "end": "Unbounded"}),
    (lambda: tw.range.value.less_than(bd=np.float32(0.5)), {"start": "Unbounded", "end": exc(0.5)}),
    (lambda: tw.range.size.closed(5, 2), {"start": inc(5), "end": inc(2)}),
    (lambda: tw.range.size.at_least(arg=2), {"start": inc(2), "end": "Unbounded"}),
    (lambda: tw.range.size.greater_than(2**64 - 1), {"start": exc(2**64 - 1), "end": "Unbounded"}),
    (lambda: tw.range.size.open(1, 3), {"start": exc(1), "end": exc(3)}),
]


def number_types(value):
    if isinstance(value, dict):
        return {k: number_types(v) for k, v in value.items()}
    return type(value).__name__


@pytest.mark.parametrize("call, expected", FUNCTIONS)
def test_range_functions(call, expected):
    result = call()
    assert result == expected
    assert list(result) == ["start", "end"]
    assert number_types(result) == number_types(expected)


def test_module_structure():
    names = ["at_least", "at_most", "open", "open_closed", "closed_open", "closed", "greater_than", "less_than"]
    assert tw.range.__name__ == "range"
    assert tw.range.value.__name__ == "value" and tw.range.size.__name__ == "size"
    assert tw.range.__all__ == names + ["value", "size"]
    assert tw.range.value.__all__ == names and tw.range.size.__all__ == names
    signatures = {
        tw.range: {"at_least": "(bd)", "greater_than": "(bd)", "at_most": "(bd)", "closed": "(lb, ub)"},
        tw.range.size: {"at_least": "(arg)", "greater_than": "(arg)", "less_than": "(bd)", "open": "(lb, ub)"},
        tw.range.value: {"at_least": "(arg)", "at_most": "(bd)"},
    }
    for module, expected in signatures.items():
        for name, text in expected.items():
            assert getattr(module, name).__text_signature__ == text
    assert tw.range.size.closed.__doc__ == tw.range.closed.__doc__ == (
        "`closed(lb, ub)` returns a closed interval $[\\mathtt{lb}, \\mathtt{ub}]$; that is, "
        "$x \\in \\mathtt{closed(lb, ub)} \\iff \\mathtt{lb} \\leq x \\leq \\mathtt{ub}$"
    )


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: tw.range.size.at_least(bd=2), TypeError, "unexpected keyword argument 'bd'"),
        (lambda: tw.range.size.closed(1.0, 5), TypeError, "^argument 'lb': "),
        (lambda: tw.range.size.less_than(-1), OverflowError, "negative"),
        (lambda: tw.range.value.closed(1, "5"), TypeError, "^argument 'ub': "),
        (lambda: tw.range.closed(None, 5), TypeError, "^argument 'lb': .*PyIntOrFloat"),
        (lambda: tw.range.closed(1), TypeError, "missing required argument 'ub'"),
        (lambda: tw.range.at_most(1, 2), TypeError, "positional"),
    ],
)
def test_range_function_errors(call, error, message):
    with pytest.raises(error, match=message):
        call()


# --- forms of a size range ---


def lengths(size, seeds=range(40)):
    """The lengths drawn for a free axis under the size range `size`."""
    return {len(PROBLEM.generate_random_dataset(options={"a": {"size": size}}, seed=s)["a"]) for s in seeds}


@pytest.mark.parametrize(
    "size, possible",
    [
        (3, {3}),
        (np.uint8(2), {2}),
        (True, {1}),
        (builtins.range(2, 5), {2, 3, 4}),
        (slice(1, 3, 1), {1, 2}),
        ((1, 3), {1, 2}),
        ((None, 4), {0, 1, 2, 3}),
        ((inc(1), exc(4)), {1, 2, 3}),
        (({"Unbounded": None}, exc(4)), {0, 1, 2, 3}),
        ({"start": "Unbounded", "end": inc(4)}, {0, 1, 2, 3, 4}),
        ({"start": exc(0), "end": inc(2), "other": 1}, {1, 2}),
        (tw.range.size.closed_open(1, 5), {1, 2, 3, 4}),
        (tw.range.less_than(3), {0, 1, 2}),
        (None, {1, 2, 3, 4, 5}),
    ],
)
def test_size_range_forms(size, possible):
    drawn = lengths(size)
    assert drawn <= possible and len(drawn) > len(possible) // 2


@pytest.mark.parametrize(
    "size, error, message",
    [
        (builtins.range(2, 10, 2), ValueError, "^Range must have step 1 and starts from a non-negative number.$"),
        (builtins.range(-1, 5), TypeError, "failed to convert into size range; value of type <class 'range'> given."),
        (3.0, TypeError, "failed to convert into size range; value of type <class 'float'> given."),
        ([1, 3], TypeError, "value of type <class 'list'> given."),
        (("Unbounded", exc(4)), TypeError, "value of type <class 'tuple'> given."),
        ((inc(2**63), exc(4)), TypeError, "value of type <class 'tuple'> given."),
        ({"start": "Unbounded"}, RuntimeError, "missing field `end`"),
        ({"start": "Below", "end": "Unbounded"}, RuntimeError, "unknown variant `Below`"),
        ({"start": inc(1.5), "end": "Unbounded"}, RuntimeError, "Included"),
        ((5, 3), ValueError, r"^Invalid range: PySizeRange \{ start: Included\(5\), end: Excluded\(3\) \}$"),
        ((inc(1), exc(0)), ValueError, r"^Invalid range: PySizeRange \{ start: Included\(1\), end: Excluded\(0\) \}$"),
    ],
)
def test_size_range_refusals(size, error, message):
    with pytest.raises(error, match=message) as info:
        PROBLEM.generate_random_dataset(options={"a": {"size": size}}, seed=0)
    if error is TypeError:
        assert str(info.value).startswith("argument 'options': ")


@pytest.mark.parametrize(
    "size",
    [builtins.range(0), builtins.range(3, 3), {"start": inc(3), "end": inc(2)}, (exc(3), exc(4)), (inc(0), exc(0))],
)
def test_empty_size_ranges_pass_conversion_but_cannot_be_drawn(size):
    with pytest.raises(ValueError, match="^cannot sample empty range$"):
        PROBLEM.generate_random_dataset(options={"a": {"size": size}}, seed=0)


# Lengths beyond any memory are refused before anything is drawn, with a
# text that names what could not be allocated.
@pytest.mark.parametrize(
    "size, shape",
    [
        (2**63, "[9223372036854775808]"),
        (2**64 - 1, "[18446744073709551615]"),
        (builtins.range(2**62, 2**62 + 1), "[4611686018427387904]"),
    ],
)
def test_sizes_beyond_memory_name_the_array(size, shape):
    with pytest.raises(MemoryError) as info:
        PROBLEM.generate_random_dataset(options={"a": {"size": size}}, seed=0)
    assert type(info.value) is MemoryError
    assert str(info.value) == f"Cannot allocate memory for a generated array of shape {shape}"


# --- forms of a value range ---


def values(value, seeds=range(20)):
    """Every element drawn for `a` (three of them per seed) under `value`."""
    out = []
    for s in seeds:
        out.extend(PROBLEM.generate_random_dataset(options={"a": {"size": 3, "value": value}}, seed=s)["a"])
    return np.array(out)


@pytest.mark.parametrize(
    "value, low, high",
    [
        (3.0, 3.0, 3.0),
        (3, 3.0, 3.0),
        (-2, -2.0, -2.0),
        (np.float64(0.25), 0.25, 0.25),
        (builtins.range(10, 20), 10.0, 19.999999),
        ((0, 1), 0.0, 0.9999999),
        ((None, None), 0.0, 0.9999999),
        ((inc(-1), exc(1.5)), -1.0, 1.4999999),
        ({"start": "Unbounded", "end": "Unbounded"}, 0.0, 0.9999999),
        ({"start": exc(2), "end": inc(3)}, 2.0000001, 3.0),
        (tw.range.value.open(-1, 1), -0.9999999, 0.9999999),
        (tw.range.closed(-1, 1), -1.0, 1.0),
    ],
)
def test_value_range_forms(value, low, high):
    drawn = values(value)
    assert drawn.min() >= low and drawn.max() <= high
    if low != high:
        assert len(set(drawn)) > 30


def test_half_bounded_value_range_reaches_the_largest_float():
    drawn = values({"start": inc(0.0), "end": "Unbounded"})
    assert drawn.min() >= 0.0 and drawn.max() > 1e300 and np.isfinite(drawn).all()


@pytest.mark.parametrize(
    "value, error, message",
    [
        ("1", TypeError, "^argument 'options': "),
        ({"start": "Unbounded"}, TypeError, "^argument 'options': "),
        (builtins.range(0, 5, 2), ValueError, "^Range must have step 1"),
        ((2.0, 1.0), ValueError, r"^Invalid range: PyValueRange \{ start: Included\(2.0\), end: Excluded\(1.0\) \}$"),
        (float("nan"), ValueError, "^Invalid range: PyValueRange"),
        ((1.0, 1.0), ValueError, "^cannot sample empty range$"),
        ((exc(1.0), exc(1.0)), ValueError, "^cannot sample empty range$"),
    ],
)
def test_value_range_refusals(value, error, message):
    with pytest.raises(error, match=message):
        PROBLEM.generate_random_dataset(options={"a": {"value": value}}, seed=0)


def test_python_form_converts_back_to_the_same_range():
    form = tw.range.size.closed_open(1, 5)
    assert form == {"start": {"Included": 1}, "end": {"Excluded": 5}}
    assert lengths(form) == lengths(builtins.range(1, 5)) == {1, 2, 3, 4}
