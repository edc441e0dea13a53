import pytest

import tarnwick as tw

VARIABLE_CLASSES = (tw.BinaryVar, tw.IntegerVar, tw.ContinuousVar, tw.SemiIntegerVar, tw.SemiContinuousVar)


def tree(obj):
    """The structure of a model object as nested tuples, read through its
    getters, for comparing objects whose `==` builds conditions."""
    if obj is None:
        return None
    if isinstance(obj, list):
        return [tree(item) for item in obj]
    name = type(obj).__name__
    if isinstance(obj, tw.NumberLit):
        return obj.value
    if isinstance(obj, tw.Placeholder):
        return (name, obj.name, obj.ndim)
    if isinstance(obj, tw.Element):
        return (name, obj.name, tree(obj.belong_to))
    if isinstance(obj, tw.Range):
        return (name, tree(obj.start), tree(obj.end))
    if isinstance(obj, VARIABLE_CLASSES):
        return (name, obj.name, obj.ndim)
    if isinstance(obj, tw.Subscript):
        return (name, tree(obj.variable), tree(obj.subscripts))
    if isinstance(obj, tw.ArrayLength):
        return (name, tree(obj.array), obj.axis)
    if isinstance(obj, (tw.SumOp, tw.ProdOp)):
        return (name, tree(obj.index), tree(obj.condition), tree(obj.operand))
    for fields in (("terms",), ("operand",), ("base", "exponent"), ("left", "right")):
        if all(hasattr(obj, field) for field in fields):
            return (name, *(tree(getattr(obj, field)) for field in fields))
    raise AssertionError(f"no tree form for {name}")


@pytest.fixture
def as_tree():
    return tree


def assert_truth_refused(obj):
    """Truth testing raises the TypeError that names the class."""
    with pytest.raises(TypeError) as info:
        bool(obj)
    assert str(info.value) == (
        f"Converting {type(obj).__name__} to boolean is unsupported to avoid ambiguity and unexpected behavior."
    )


@pytest.fixture
def truth_refused():
    return assert_truth_refused
