# The surface the five legacy value classes share: equality only, no
# hashing or subclassing, properties that cannot be deleted, and the
# argument checks of from_dict and from_json.
import numpy as np
import pytest

import tarnwick as tw

SAMPLES = [
    (tw.SolvingTime, lambda: tw.SolvingTime(1.0, None, 2.5), "preprocess"),
    (tw.SystemTime, lambda: tw.SystemTime(fetch_result=3), "fetch_result"),
    (tw.MeasuringTime, lambda: tw.MeasuringTime(tw.SolvingTime(1.0), total=2.0), "solve"),
    (tw.Record, lambda: tw.Record({"x": [np.array([1.0, 0.0])]}, [3]), "solution"),
    (tw.Evaluation, lambda: tw.Evaluation(energy=[1.0], objective=[2.0]), "energy"),
]


@pytest.mark.parametrize("cls, make, prop", SAMPLES)
def test_equality_only(cls, make, prop):
    a, b = make(), make()
    assert cls.__module__ == "tarnwick"
    assert a == b and not a != b and a is not b
    assert a != 1 and not a == 1 and a != a.to_dict()
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError) as info:
            eval(f"a {op} b")
        assert str(info.value) == f"Comparison '{op}' not supported for {cls.__name__}"
    with pytest.raises(TypeError):
        a < 1
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls, make, prop", SAMPLES)
def test_properties_cannot_be_deleted(cls, make, prop):
    obj = make()
    with pytest.raises(AttributeError) as info:
        delattr(obj, prop)
    assert str(info.value) == "can't delete attribute"
    assert obj == make()


@pytest.mark.parametrize("cls, make, prop", SAMPLES)
def test_forms_round_trip_and_check_their_argument(cls, make, prop):
    obj = make()
    assert cls.from_dict(obj.to_dict()) == obj
    assert cls.from_json(obj.to_json()) == obj
    assert str(obj) == str(cls.from_json(obj.to_json()))
    text = obj.to_json()
    with pytest.raises(ValueError) as info:
        cls.from_json(text + "\n x")
    assert str(info.value) == "trailing characters at line 2 column 2"
    with pytest.raises(TypeError) as info:
        cls.from_dict([])
    assert str(info.value) == "argument 'dict': 'list' object cannot be converted to 'PyDict'"
    with pytest.raises(TypeError) as info:
        cls.from_json(b"{}")
    assert str(info.value) == "argument 'json': 'bytes' object cannot be converted to 'PyString'"
    assert cls.from_dict.__text_signature__ == "(dict)"
    assert cls.from_json.__text_signature__ == "(json)"
    assert cls.to_dict.__text_signature__ == "($self)"
    assert cls.to_json.__text_signature__ == "($self)"
    assert cls.from_dict.__doc__.startswith(f"Create a `{cls.__name__}` object from the given dict.")
    assert cls.from_json.__doc__.startswith(f"Create a `{cls.__name__}` object from the JSON string.")
    assert cls.to_json.__doc__.startswith(f"Serialize the `{cls.__name__}` object into a JSON string.")
    assert cls.to_dict.__doc__.startswith("Convert into a dict.")


@pytest.mark.parametrize("cls", [tw.SolvingTime, tw.SystemTime, tw.MeasuringTime, tw.Record, tw.Evaluation])
@pytest.mark.parametrize(
    "text, message",
    [
        ("nul", "EOF while parsing a value at line 1 column 3"),
        ("nil", "expected ident at line 1 column 2"),
        ("[", "EOF while parsing a list at line 1 column 1"),
        ('\n\n  "x"', "invalid type: string \"x\", expected struct Py"),
        ("true", "invalid type: boolean `true`, expected struct Py"),
    ],
)
def test_json_reader_messages_name_the_place(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls.from_json(text)
    assert str(info.value).startswith(message)
    assert " at line " in str(info.value)


SPARSE = {"x": [(([0, 1],), [1.0, 2.0], (3,))] * 20, "y": [(([0],), [1.0], (1,))] * 20}
VALUES = [{"c": [1.0, 2.0], "d": [3.0]}] * 20


@pytest.mark.parametrize(
    "make, replace, read",
    [
        (lambda: tw.Record(SPARSE, [1]), lambda o: setattr(o, "solution", {}), lambda o: o.solution),
        (lambda: tw.Record(SPARSE, [1]), lambda o: setattr(o, "solution", {}), lambda o: o.to_dict()),
        (lambda: tw.Evaluation(constraint_values=VALUES), lambda o: setattr(o, "constraint_values", []),
         lambda o: o.constraint_values),
        (lambda: tw.Evaluation(constraint_values=VALUES, constraint_forall={"c": [[0], [1]]}),
         lambda o: setattr(o, "constraint_values", []), lambda o: o.constraint_expr_values),
        (lambda: tw.Evaluation(constraint_values=VALUES), lambda o: setattr(o, "constraint_values", []),
         lambda o: o.to_dict()),
        (lambda: tw.SampleSet(tw.Record(SPARSE, [1]), tw.Evaluation(constraint_values=VALUES), tw.MeasuringTime(),
                              {"m": [[1, 2]] * 20}),
         lambda o: setattr(o, "metadata", {}), lambda o: o.to_dict()),
    ],
)
def test_reads_while_a_finalizer_replaces_the_field(during_collection, make, replace, read):
    obj = make()
    before = read(make())
    got = during_collection(lambda: replace(obj), lambda: read(obj))
    assert str(got) == str(before)
