import operator

import pytest

import tarnwick as tw

FLOAT, INTEGER = tw.DataType.FLOAT, tw.DataType.INTEGER


def test_members():
    assert (repr(FLOAT), str(FLOAT), int(FLOAT)) == ("DataType.FLOAT", "DataType.FLOAT", 0)
    assert (repr(INTEGER), str(INTEGER), int(INTEGER)) == ("DataType.INTEGER", "DataType.INTEGER", 1)


def test_equality_only_within_the_class():
    assert FLOAT == tw.NumberLit(1.0).dtype
    assert FLOAT != INTEGER
    assert not (FLOAT == INTEGER)
    assert (FLOAT == 0) is False
    assert (FLOAT != 0) is True


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
def test_no_ordering(op):
    with pytest.raises(TypeError):
        op(FLOAT, INTEGER)


def test_no_constructor_and_no_hash():
    with pytest.raises(TypeError) as info:
        tw.DataType()
    assert str(info.value) == "No constructor defined for DataType"
    with pytest.raises(TypeError):
        hash(FLOAT)
