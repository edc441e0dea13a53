import pytest

import tarnwick as tw


def tree(e):
    """A nested tuple of an expression's class and parts, read through its getters."""
    name = type(e).__name__
    if isinstance(e, tw.NumberLit):
        return (name, e.value, type(e.value).__name__)
    if isinstance(e, (tw.Placeholder, tw.Element)):
        return (name, e.name)
    for parts in (("terms",), ("operand",), ("base", "exponent"), ("left", "right"), ("variable", "subscripts")):
        if all(hasattr(e, p) for p in parts):
            values = [getattr(e, p) for p in parts]
            return (name,) + tuple(tuple(tree(x) for x in v) if isinstance(v, list) else tree(v) for v in values)
    if isinstance(e, tw.ArrayLength):
        return (name, tree(e.array), e.axis)
    if hasattr(e, "name"):
        return (name, e.name)
    raise AssertionError(f"no tree for {name}")


@pytest.fixture
def shape_of():
    return tree
