import importlib
import sys

import pytest

import tarnwick as tw
from tarnwick import _tarnwick as native

EXCEPTIONS = ["ModelingError", "InterpreterError", "ProtobufSerializationError", "ProtobufDeserializationError"]

# Every name the module can register, in registration order.
FUNCTIONS = [
    "is_linear", "is_quadratic", "is_higher_order", "is_dynamic_degree", "extract_nodes",
    "extract_variables", "is_same", "abs", "ceil", "floor", "log2", "log10", "ln", "min", "max",
    "sum", "prod", "to_protobuf", "from_protobuf", "replace", "concatenate", "load_mps", "load_qplib",
]
CLASSES = [
    "DataType", "NumberLit", "Placeholder", "Range", "Element", "Subscript", "ArrayLength",
    "DummyIndexedVar", "BinaryVar", "IntegerVar", "ContinuousVar", "SemiIntegerVar",
    "SemiContinuousVar", "AbsOp", "CeilOp", "FloorOp", "Log2Op", "Log10Op", "LnOp", "AddOp", "MulOp",
    "ModOp", "MinOp", "MaxOp", "PowOp", "SumOp", "ProdOp", "AndOp", "OrOp", "XorOp", "EqualOp",
    "NotEqualOp", "LessThanOp", "LessThanEqualOp", "GreaterThanOp", "GreaterThanEqualOp", "Problem",
    "ProblemSense", "Constraint", "ConstraintSense", "CustomPenaltyTerm", "Evaluation", "Record",
    "SolvingTime", "SystemTime", "MeasuringTime", "SampleSet", "Interpreter", "JaggedArray",
]
SUBMODULES = ["experimental", "dataset", "range"]


def test_all_lists_registered_names_in_order():
    names = native.__all__
    assert names[:5] == ["__version__"] + EXCEPTIONS
    assert names[-3:] == SUBMODULES
    middle = names[5:-3]
    expected = [n for n in FUNCTIONS + CLASSES if n in middle]
    assert middle == expected
    assert {"DataType", "NumberLit"} <= set(middle)
    for name in names:
        assert hasattr(native, name)
    assert native.__version__ == "1.11.0" == tw.__version__


@pytest.mark.parametrize(
    "name, base, doc",
    [
        ("ModelingError", Exception, "Error while creating a model."),
        ("InterpreterError", RuntimeError, "Error while interpreting the model."),
        ("ProtobufSerializationError", Exception, "Failed to encode the object to a buffer."),
        ("ProtobufDeserializationError", Exception, "Failed to decode the buffer to an instance."),
    ],
)
def test_exception_classes(name, base, doc):
    cls = getattr(native, name)
    assert cls.__bases__ == (base,)
    assert cls.__module__ == "tarnwick"
    assert cls.__name__ == name
    assert cls.__doc__ == doc
    assert getattr(tw, name) is cls


def test_submodules_are_attributes_only():
    assert native.range.value.__name__ == "value"
    assert native.range.size.__name__ == "size"
    assert native.experimental.__name__ == "experimental"
    assert native.range.__all__[-2:] == ["value", "size"]
    assert not [k for k in sys.modules if k.startswith("tarnwick._tarnwick.")]
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module("tarnwick._tarnwick.experimental")


def test_importing_again_gives_the_same_module():
    saved = sys.modules.pop("tarnwick._tarnwick")
    try:
        again = importlib.import_module("tarnwick._tarnwick")
        assert again is saved
        assert again.NumberLit is tw.NumberLit
    finally:
        sys.modules["tarnwick._tarnwick"] = saved


@pytest.mark.parametrize("cls", [tw.NumberLit, tw.DataType])
def test_classes_are_closed(cls):
    assert cls.__module__ == "tarnwick"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    obj = tw.NumberLit(1) if cls is tw.NumberLit else tw.DataType.FLOAT
    assert not hasattr(obj, "__dict__")
    with pytest.raises(AttributeError):
        obj.extra = 1
    with pytest.raises(TypeError):
        __import__("weakref").ref(obj)
