# The condition classes. Their objects come from the comparison and logical
# operators of the expression classes; until those exist only the classes
# themselves and the refusal of non-conditions can be seen from Python.
import pytest

import tarnwick as tw

COMPARISONS = [tw.EqualOp, tw.NotEqualOp, tw.LessThanOp, tw.LessThanEqualOp, tw.GreaterThanOp, tw.GreaterThanEqualOp]
LOGICAL = [tw.AndOp, tw.OrOp, tw.XorOp]


@pytest.mark.parametrize("cls, getters", [(c, {"left", "right"}) for c in COMPARISONS] + [(c, {"terms"}) for c in LOGICAL])
def test_condition_classes(cls, getters):
    assert cls.__module__ == "tarnwick"
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert getters <= set(vars(cls))
    # Compared and hashed by identity: the class defines neither.
    for name in ("__eq__", "__lt__", "__hash__", "__add__"):
        assert name not in vars(cls)
    assert cls.__hash__ is object.__hash__
    assert "__bool__" in vars(cls)


@pytest.mark.parametrize("condition", [True, 1, tw.NumberLit(1), tw.Placeholder("p"), "i < 3"])
def test_non_conditions_are_refused_in_an_index(condition):
    i = tw.Element("i", belong_to=3)
    with pytest.raises(TypeError, match="argument 'index'"):
        tw.sum((i, condition), i)
