import builtins
import inspect

import pytest

import tarnwick as tw

UNARY = [
    (tw.abs, tw.AbsOp),
    (tw.ceil, tw.CeilOp),
    (tw.floor, tw.FloorOp),
    (tw.ln, tw.LnOp),
    (tw.log10, tw.Log10Op),
    (tw.log2, tw.Log2Op),
]
OPERATOR_CLASSES = [cls for _, cls in UNARY] + [tw.AddOp, tw.MulOp, tw.MinOp, tw.MaxOp, tw.PowOp, tw.ModOp]


@pytest.mark.parametrize("function, cls", UNARY)
def test_unary_functions_build_their_class_without_folding(function, cls):
    node = function(-3)
    assert type(node) is cls
    assert type(node.operand) is tw.NumberLit and node.operand.value == -3
    nested = function(function(2.5))
    assert type(nested.operand) is cls
    assert nested.operand.operand.value == 2.5
    assert function(operand=tw.NumberLit(4)).operand.value == 4
    assert str(inspect.signature(function)) == "(operand)"


@pytest.mark.parametrize("function, cls", UNARY)
def test_unary_function_argument_errors(function, cls):
    with pytest.raises(TypeError) as info:
        function("a")
    assert str(info.value) == "argument 'operand': failed to convert into expression."
    for call in (lambda: function(), lambda: function(1, 2), lambda: function(x=1)):
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("cls", OPERATOR_CLASSES)
def test_operator_classes(cls):
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"No constructor defined for {cls.__name__}"
    assert cls.__module__ == "tarnwick"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("function, cls", UNARY)
def test_unary_objects_refuse_truth_hash_and_builtin_abs(function, cls):
    node = function(1)
    with pytest.raises(TypeError) as info:
        bool(node)
    assert str(info.value) == (
        f"Converting {cls.__name__} to boolean is unsupported to avoid ambiguity and unexpected behavior."
    )
    with pytest.raises(TypeError):
        hash(node)
    with pytest.raises(TypeError):
        builtins.abs(node)


@pytest.mark.parametrize("function, cls", [(tw.min, tw.MinOp), (tw.max, tw.MaxOp)])
def test_min_max_keep_operands_as_given(function, cls):
    node = function(1, 2.5, tw.NumberLit(1))
    assert type(node) is cls
    assert [(type(t.value), t.value) for t in node.terms] == [(int, 1), (float, 2.5), (int, 1)]
    assert function().terms == []
    assert [t.value for t in function(7).terms] == [7]
    inner = function(function(1, 2), 3)
    assert type(inner.terms[0]) is cls and len(inner.terms) == 2
    mixed = function(tw.abs(1), tw.ln(2))
    assert [type(t) for t in mixed.terms] == [tw.AbsOp, tw.LnOp]
    assert str(inspect.signature(function)) == "(*operands)"


@pytest.mark.parametrize("function", [tw.min, tw.max])
def test_min_max_argument_errors(function):
    for bad in [(1, "s"), ([1, 2],), (None,)]:
        with pytest.raises(TypeError) as info:
            function(*bad)
        assert str(info.value) == "argument 'operands': failed to convert into expression."
    with pytest.raises(TypeError):
        function(1, key=1)


def test_terms_are_fresh_objects():
    node = tw.min(1, 2)
    terms = node.terms
    terms.append(tw.NumberLit(3))
    assert len(node.terms) == 2
    assert node.terms[0] is not node.terms[0]
