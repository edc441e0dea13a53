import numpy as np
import pytest
from conftest import Outer, Raising

from tarnwick import _tarnwick as native

E = native.experimental
VarType, SparseVarValues = E.VarType, E.SparseVarValues


def test_var_type_members():
    assert [str(m) for m in (VarType.CONTINUOUS, VarType.INTEGER, VarType.BINARY)] == [
        "VarType.CONTINUOUS", "VarType.INTEGER", "VarType.BINARY"]
    assert repr(VarType.BINARY) == "VarType.BINARY"
    assert [int(m) for m in (VarType.CONTINUOUS, VarType.INTEGER, VarType.BINARY)] == [0, 1, 2]
    assert VarType.BINARY == VarType.BINARY
    assert not VarType.BINARY == 2 and VarType.BINARY != 2
    assert VarType.INTEGER != VarType.BINARY
    with pytest.raises(TypeError):
        VarType.INTEGER < VarType.BINARY
    with pytest.raises(TypeError):
        hash(VarType.BINARY)
    with pytest.raises(TypeError, match="^No constructor defined for VarType$"):
        VarType()
    assert VarType.__module__ == "tarnwick.experimental"


@pytest.mark.parametrize(
    "value, text",
    [
        (SparseVarValues("x", {(0,): 1.0, (2,): 0.5}, (3,), VarType.BINARY),
         'SparseVarValues(name="x", values={(0,): 1, (2,): 0.5}, shape=(3,), var_type=VarType.BINARY)'),
        (SparseVarValues("x", {}, ()), 'SparseVarValues(name="x", values={}, shape=(), var_type=VarType.CONTINUOUS)'),
        (SparseVarValues('a"b', {(1,): -0.0, (0, 5): float("nan"), (0,): 1e21, (): float("-inf")}, [2, 3]),
         'SparseVarValues(name="a"b", values={(): -inf, (0,): 1000000000000000000000, (0, 5): NaN, (1,): -0}, '
         'shape=(2, 3), var_type=VarType.CONTINUOUS)'),
    ],
)
def test_text(value, text):
    assert str(value) == text
    assert repr(value) == text


def test_attributes_are_new_copies():
    v = SparseVarValues("x", {(0, 1): 2, (1, 0): True}, [2, 2], VarType.INTEGER)
    assert v.name == "x"
    assert v.values == {(0, 1): 2.0, (1, 0): 1.0}
    assert all(type(x) is float for x in v.values.values())
    assert v.shape == (2, 2)
    assert v.var_type == VarType.INTEGER and v.var_type is not VarType.INTEGER
    got = v.values
    got[(9, 9)] = 1.0
    del got[(0, 1)]
    assert v.values == {(0, 1): 2.0, (1, 0): 1.0}
    assert SparseVarValues("x", {}, []).var_type == VarType.CONTINUOUS
    assert v != SparseVarValues("x", {(0, 1): 2, (1, 0): True}, [2, 2], VarType.INTEGER)
    with pytest.raises(AttributeError):
        v.name = "y"


def test_later_key_replaces_earlier_equal_one():
    assert SparseVarValues("x", {(0,): 1.0, (np.int64(0),): 2.0}, [1]).values == {(0,): 2.0}


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((1, {}, ()), {}, TypeError, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (("x", [((0,), 1.0)], ()), {}, TypeError, "argument 'values': failed to extract field TupleMap.0"),
        (("x", {}, "ab"), {}, TypeError, "argument 'shape': Can't extract `str` to `Vec`"),
        (("x", {}, 3), {}, TypeError, "argument 'shape': 'int' object cannot be converted to 'Sequence'"),
        (("x", {}, (-1,)), {}, OverflowError, None),
        (("x", {}, (2**64,)), {}, OverflowError, None),
        (("x", {}, ()), {"var_type": None}, TypeError,
         "argument 'var_type': 'NoneType' object cannot be converted to 'VarType'"),
        (("x", {}, ()), {"var_type": 2}, TypeError, "argument 'var_type': 'int' object cannot be converted to 'VarType'"),
    ],
)
def test_constructor_errors(args, kwargs, error, message):
    with pytest.raises(error) as info:
        SparseVarValues(*args, **kwargs)
    if message is not None:
        assert str(info.value) == message
    else:
        assert not str(info.value).startswith("argument")


@pytest.mark.parametrize(
    "values, reason, inner",
    [
        ([((0,), 1.0)], "'list' object cannot be converted to 'PyDict'", None),
        ({"ab": 1.0}, "failed to extract field TupleKey.0", "Can't extract `str` to `Vec`"),
        ({3: 1.0}, "failed to extract field TupleKey.0", "'int' object cannot be converted to 'Sequence'"),
        ({(1.5,): 1.0}, "failed to extract field TupleKey.0", None),
        ({(-1,): 1.0}, "failed to extract field TupleKey.0", None),
        ({(2**64,): 1.0}, "failed to extract field TupleKey.0", None),
        ({(0,): "a"}, None, None),
    ],
)
def test_mapping_form_errors_keep_their_reason(values, reason, inner):
    with pytest.raises(TypeError) as info:
        SparseVarValues("x", values, (1,))
    assert str(info.value) == "argument 'values': failed to extract field TupleMap.0"
    cause = info.value.__cause__
    assert cause is not None
    if reason is not None:
        assert str(cause) == reason
    if inner is not None:
        assert str(cause.__cause__) == inner


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError])
@pytest.mark.parametrize(
    "build",
    [
        lambda bad: SparseVarValues("x", {(bad,): 1.0}, [1]),
        lambda bad: SparseVarValues("x", {bad: 1.0}, [1]),
        lambda bad: SparseVarValues("x", {(0,): bad}, [1]),
        lambda bad: SparseVarValues("x", {}, [bad]),
    ],
    ids=["key index", "key sequence", "value", "shape"],
)
def test_interrupts_pass_through_the_conversion_unchanged(build, exc):
    with pytest.raises(exc) as info:
        build(Raising(exc()))
    assert type(info.value) is exc and info.value.__cause__ is None


def test_wrong_class_is_named_by_its_qualified_name():
    with pytest.raises(TypeError) as info:
        SparseVarValues("x", Outer.Inner(), [1])
    assert str(info.value.__cause__) == "'Outer.Inner' object cannot be converted to 'PyDict'"


def test_mapping_form_accepts_bool_and_numpy_indices():
    v = SparseVarValues("x", {(True, np.uint8(2)): np.float32(0.5)}, (2, 3))
    assert v.values == {(1, 2): 0.5}


def test_from_array_keeps_nonzero_elements_in_logical_order():
    a = np.array([[0.0, -0.0, np.nan], [np.inf, 1.5, 0.0]])
    v = SparseVarValues.from_array("y", a)
    assert v.shape == (2, 3)
    values = v.values
    assert set(values) == {(0, 2), (1, 0), (1, 1)}
    assert np.isnan(values[(0, 2)]) and values[(1, 0)] == np.inf and values[(1, 1)] == 1.5
    b = np.arange(24, dtype=float).reshape(2, 3, 4) % 5
    for view in (b.T, b[:, ::-1, ::2], b[1:, :, 1:3]):
        assert str(SparseVarValues.from_array("z", view)) == str(SparseVarValues.from_array("z", view.copy()))
        assert np.array_equal(SparseVarValues.from_array("z", view).to_dense(), view)


def test_from_array_of_zeros_and_scalars():
    zeros = SparseVarValues.from_array("z", np.zeros((2, 0, 3)))
    assert zeros.values == {} and zeros.shape == (2, 0, 3)
    assert zeros.to_dense().shape == (2, 0, 3)
    assert SparseVarValues.from_array("z", np.zeros((2, 2))).to_dense().tolist() == [[0.0, 0.0], [0.0, 0.0]]
    scalar = SparseVarValues.from_array("s", np.array(2.0), VarType.INTEGER)
    assert scalar.shape == () and scalar.values == {(): 2.0} and scalar.var_type == VarType.INTEGER
    dense = scalar.to_dense()
    assert dense.shape == () and dense[()] == 2.0
    assert SparseVarValues.from_array("s", np.array(0.0)).values == {}


@pytest.mark.parametrize(
    "array, name",
    [(np.array([1, 2]), "ndarray"), ([1.0, 2.0], "list"), (np.array([1.0], dtype=">f8"), "ndarray"),
     (np.array([1.0], dtype=np.float32), "ndarray")],
)
def test_from_array_takes_float64_arrays_only(array, name):
    with pytest.raises(TypeError) as info:
        SparseVarValues.from_array("x", array)
    assert str(info.value).startswith(f"argument 'array': '{name}' object cannot be converted to ")


def test_to_dense_is_a_fresh_c_array():
    v = SparseVarValues("x", {(1, 2): 3.0, (0, 0): -1.0}, (2, 3))
    a = v.to_dense()
    assert a.dtype == np.float64 and a.flags.c_contiguous and a.flags.owndata
    assert a.tolist() == [[-1.0, 0.0, 0.0], [0.0, 0.0, 3.0]]
    a[0, 0] = 7.0
    assert v.to_dense()[0, 0] == -1.0


@pytest.mark.parametrize(
    "values, shape, key, dims",
    [
        ({(5,): 1.0}, (3,), "5", "3"),
        ({(0, 0): 1.0}, (3,), "0, 0", "3"),
        ({(): 1.0}, (3,), "", "3"),
        ({(0,): 1.0}, (), "0", ""),
    ],
)
def test_to_dense_refuses_keys_outside_the_shape(values, shape, key, dims):
    v = SparseVarValues("x", values, shape)
    with pytest.raises(IndexError) as info:
        v.to_dense()
    assert str(info.value) == (
        f"Failed to index dense array by sparse index TupleKey([{key}]). This is likely due to a shape mismatch. "
        f"Array shape was: [{dims}]")


@pytest.mark.parametrize("shape", [(2**63,), (2**62, 2**62), (2**64 - 1, 0), (2**40, 2**40)])
def test_to_dense_of_impossible_shapes_raises(shape):
    with pytest.raises((MemoryError, ValueError)):
        SparseVarValues("x", {}, shape).to_dense()


def test_signatures():
    assert SparseVarValues.__text_signature__ == "(name, values, shape, var_type=...)"
    assert SparseVarValues.from_array.__text_signature__ == "(name, array, var_type=...)"
    assert SparseVarValues.to_dense.__text_signature__ == "($self)"
    assert SparseVarValues.__module__ == "tarnwick.experimental"
