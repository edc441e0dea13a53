# Legacy time records: SolvingTime, SystemTime and MeasuringTime.
import math

import pytest

import tarnwick as tw

SYSTEM_FIELDS = [
    "post_problem_and_instance_data",
    "request_queue",
    "fetch_problem_and_instance_data",
    "fetch_result",
    "deserialize_solution",
]


def test_defaults_and_texts():
    assert str(tw.SolvingTime()) == "SolvingTime(preprocess=None, solve=None, postprocess=None)"
    assert repr(tw.SystemTime(1e21, 1e-7, -0.0, float("nan"), float("-inf"))) == (
        "SystemTime(post_problem_and_instance_data=1000000000000000000000, request_queue=0.0000001, "
        "fetch_problem_and_instance_data=-0, fetch_result=NaN, deserialize_solution=-inf)"
    )
    m = tw.MeasuringTime()
    assert m.total is None and m.solve == tw.SolvingTime() and m.system == tw.SystemTime()
    assert str(tw.MeasuringTime(tw.SolvingTime(2.5), total=1)) == (
        "MeasuringTime(solve=SolvingTime(preprocess=2.5, solve=None, postprocess=None), "
        "system=SystemTime(post_problem_and_instance_data=None, request_queue=None, "
        "fetch_problem_and_instance_data=None, fetch_result=None, deserialize_solution=None), total=1)"
    )


@pytest.mark.parametrize("value, stored", [(1, 1.0), (True, 1.0), (2.5, 2.5), (None, None)])
def test_values_convert_to_float(value, stored):
    s = tw.SolvingTime(value)
    assert s.preprocess == stored and (stored is None or type(s.preprocess) is float)
    s.solve = value
    assert s.solve == stored


def test_conversion_errors_name_the_argument():
    with pytest.raises(TypeError) as info:
        tw.SolvingTime("1")
    assert str(info.value).startswith("argument 'preprocess': ")
    s = tw.SolvingTime(1.0)
    with pytest.raises(TypeError) as info:
        s.preprocess = []
    assert str(info.value).startswith("argument 'preprocess': ")
    assert s.preprocess == 1.0
    with pytest.raises(TypeError) as info:
        tw.MeasuringTime(solve=tw.SystemTime())
    assert str(info.value) == "argument 'solve': 'SystemTime' object cannot be converted to 'SolvingTime'"
    m = tw.MeasuringTime()
    for prop in ("solve", "system"):
        with pytest.raises(TypeError) as info:
            setattr(m, prop, None)
        assert str(info.value).startswith(f"argument '{prop}': ")


def test_nested_records_are_copies():
    s = tw.SolvingTime(1.0)
    m = tw.MeasuringTime(s)
    s.preprocess = 5.0
    m.solve.preprocess = 7.0
    assert m.solve.preprocess == 1.0
    s2 = m.solve
    s2.solve = 3.0
    m.solve = s2
    s2.solve = 4.0
    assert m.solve.solve == 3.0


def test_special_values():
    nan = tw.SolvingTime(float("nan"))
    assert nan != nan and str(nan).startswith("SolvingTime(preprocess=NaN")
    assert nan.to_json() == '{"preprocess":null,"solve":null,"postprocess":null}'
    assert tw.SolvingTime.from_json(nan.to_json()).preprocess is None
    zero = tw.SolvingTime(-0.0)
    assert str(zero).startswith("SolvingTime(preprocess=-0,") and zero == tw.SolvingTime(0.0)
    assert zero.to_json().startswith('{"preprocess":-0.0,')
    assert tw.SolvingTime(1).to_json() == '{"preprocess":1.0,"solve":null,"postprocess":null}'
    assert tw.SolvingTime(1.5, None, 2).to_json() == '{"preprocess":1.5,"solve":null,"postprocess":2.0}'
    assert tw.SolvingTime(1e16, 1.5e-7, 1e-5).to_json() == '{"preprocess":1e16,"solve":1.5e-7,"postprocess":0.00001}'


def test_dict_forms():
    m = tw.MeasuringTime()
    assert m.to_dict() == {
        "solve": {"preprocess": None, "solve": None, "postprocess": None},
        "system": {name: None for name in SYSTEM_FIELDS},
        "total": None,
    }
    assert list(tw.SystemTime().to_dict()) == SYSTEM_FIELDS
    assert tw.MeasuringTime.from_dict({}) == m
    assert tw.MeasuringTime.from_dict({"total": 2, "other": object()}).total == 2.0
    with pytest.raises(ValueError) as info:
        tw.MeasuringTime.from_dict({"solve": None})
    assert str(info.value) == "the value of the key 'solve' is not dict"
    with pytest.raises(ValueError) as info:
        tw.MeasuringTime.from_dict({"system": []})
    assert str(info.value) == "the value of the key 'system' is not dict"
    assert tw.SolvingTime.from_dict({"solve": None}) == tw.SolvingTime()
    with pytest.raises(TypeError) as info:
        tw.SystemTime.from_dict({"fetch_result": "x"})
    assert not str(info.value).startswith("argument")
    full = tw.MeasuringTime(tw.SolvingTime(1, 2, 3), tw.SystemTime(*range(5)), 9)
    assert tw.MeasuringTime.from_dict(full.to_dict()) == full


def test_json_forms():
    assert tw.SolvingTime.from_json("[1, 2, 3]") == tw.SolvingTime(1.0, 2.0, 3.0)
    assert tw.SolvingTime.from_json('{"solve": 2, "extra": [{"a": null}]}') == tw.SolvingTime(solve=2)
    assert tw.SystemTime.from_json("[null, null, null, 1, null]") == tw.SystemTime(fetch_result=1)
    m = tw.MeasuringTime.from_json('{"solve": {}, "system": {}}')
    assert m == tw.MeasuringTime() and m.total is None
    assert tw.MeasuringTime.from_json('[[1,2,3],{"fetch_result":4},5]') == tw.MeasuringTime(
        tw.SolvingTime(1, 2, 3), tw.SystemTime(fetch_result=4), 5
    )
    refused = [
        (tw.SolvingTime, "[1, 2]", "invalid length 2, expected struct PySolvingTime with 3 elements at line 1 column 6"),
        (tw.SystemTime, "[]", "invalid length 0, expected struct PySystemTime with 5 elements at line 1 column 2"),
        (tw.MeasuringTime, "[{}]", "invalid length 1, expected struct PyMeasuringTime with 3 elements"),
        (tw.SolvingTime, "[1, 2, 3, 4]", "trailing characters at line 1 column 10"),
        (tw.MeasuringTime, "{}", "missing field `solve` at line 1 column 2"),
        (tw.MeasuringTime, '{"solve": {}}', "missing field `system` at line 1 column 13"),
        (tw.MeasuringTime, '{"solve": {}, "solve": {}}', "duplicate field `solve`"),
        (tw.SolvingTime, '{"solve": "1"}', 'invalid type: string "1", expected f64'),
        (tw.SolvingTime, "1", "invalid type: integer `1`, expected struct PySolvingTime"),
    ]
    for cls, text, message in refused:
        with pytest.raises(ValueError) as info:
            cls.from_json(text)
        assert str(info.value).startswith(message), text
    full = tw.MeasuringTime(tw.SolvingTime(0.1, 2, 1e300), tw.SystemTime(5e-324), 1.5)
    assert tw.MeasuringTime.from_json(full.to_json()) == full


def test_docstrings():
    assert tw.SolvingTime.__text_signature__ == "(preprocess=None, solve=None, postprocess=None)"
    assert tw.SystemTime.__text_signature__ == "(" + ", ".join(f"{f}=None" for f in SYSTEM_FIELDS) + ")"
    assert tw.MeasuringTime.__text_signature__ == "(solve=None, system=None, total=None)"
    assert tw.SolvingTime.__doc__.startswith("A class for storing time to solve a problem.\n\nAttributes\n" + "-" * 11)
    assert tw.SystemTime.__doc__.startswith("A class for storing time of corvane running.")
    assert "- `fetch_problem_and_instance_data` (`float`, optional): Time to fetch problme and instance_data from blob." \
        in tw.SystemTime.__doc__
    assert "- `solve` (`SolvingTime`): Time to solve the problem.\n" in tw.MeasuringTime.__doc__
    assert "A numpy array is serialized into a list." in tw.MeasuringTime.to_json.__doc__
    assert 'If a key is not one of "preprocess", "solve", or "postprocess", the value is ignored.' in (
        tw.SolvingTime.from_dict.__doc__
    )
    assert "If a key is not the name of the `SystemTime` fields, the value value is ignored." in (
        tw.SystemTime.from_dict.__doc__
    )
    assert "A dict whose keys are name of the MeasuringTime's fields." in tw.MeasuringTime.to_dict.__doc__
    assert math.isclose(tw.SolvingTime(solve=2).solve, 2)
