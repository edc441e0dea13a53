import pytest
from conftest import Outer

from tarnwick import _tarnwick as native

E = native.experimental
SolvingTime, SystemTime, MeasuringTime = E.SolvingTime, E.SystemTime, E.MeasuringTime

SOLVING = ["compiling_time", "transpiling_time", "preprocess_time", "solving_time", "decoding_time",
           "postprocess_time"]
SYSTEM = ["posting_time", "request_queuing_time", "fetching_problem_time", "fetching_result_time",
          "deserialize_time"]
DEFAULT_SOLVING = ("SolvingTime(compiling_time=0, transpiling_time=0, preprocess_time=0, solving_time=0, "
                   "decoding_time=0, postprocess_time=0)")
DEFAULT_SYSTEM = ("SystemTime(posting_time=None, request_queuing_time=None, fetching_problem_time=None, "
                  "fetching_result_time=None, deserialize_time=None)")


@pytest.mark.parametrize(
    "build, text",
    [
        (SolvingTime, DEFAULT_SOLVING),
        (SystemTime, DEFAULT_SYSTEM),
        (MeasuringTime, f"MeasuringTime(solving_time={DEFAULT_SOLVING}, system_time={DEFAULT_SYSTEM})"),
        (lambda: SolvingTime(compiling_time=1e300), "SolvingTime(compiling_time=1" + "0" * 300 + ", "
         "transpiling_time=0, preprocess_time=0, solving_time=0, decoding_time=0, postprocess_time=0)"),
        (lambda: SolvingTime(-0.0, float("nan"), float("inf"), 0.1, 1 / 3, 1.5e-05),
         "SolvingTime(compiling_time=-0, transpiling_time=NaN, preprocess_time=inf, solving_time=0.1, "
         "decoding_time=0.3333333333333333, postprocess_time=0.000015)"),
        (lambda: SystemTime(posting_time=0.0, deserialize_time=-1.5),
         "SystemTime(posting_time=0, request_queuing_time=None, fetching_problem_time=None, "
         "fetching_result_time=None, deserialize_time=-1.5)"),
    ],
)
def test_texts(build, text):
    obj = build()
    assert str(obj) == text == repr(obj)


def test_fields_and_totals():
    s = SolvingTime(1, True, 2.5)
    assert [getattr(s, f) for f in SOLVING] == [1.0, 1.0, 2.5, 0.0, 0.0, 0.0]
    assert s.total() == 4.5
    assert SolvingTime().total() == 0.0
    assert [getattr(SystemTime(), f) for f in SYSTEM] == [None] * 5
    assert SystemTime(posting_time=0.0).posting_time == 0.0
    assert MeasuringTime().total() == 0.0
    assert MeasuringTime(system_time=SystemTime(posting_time=1.5)).total() == 1.5
    assert MeasuringTime(SolvingTime(compiling_time=1.0), SystemTime(posting_time=1.5)).total() == 2.5
    nan_total = SolvingTime(compiling_time=float("nan")).total()
    assert nan_total != nan_total
    with pytest.raises(AttributeError):
        s.compiling_time = 1.0
    with pytest.raises(AttributeError):
        MeasuringTime().solving_time


def test_views_are_new_objects():
    m = MeasuringTime(SolvingTime(2.0), SystemTime(3.0))
    a, b = m.view_solving_time(), m.view_solving_time()
    assert a is not b and not a == b
    assert a.compiling_time == b.compiling_time == 2.0
    assert m.view_system_time().posting_time == 3.0


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda: SolvingTime(compiling_time=None), "argument 'compiling_time': "),
        (lambda: SolvingTime(0, 0, "x"), "argument 'preprocess_time': "),
        (lambda: SolvingTime(1, 2, 3, 4, 5, 6, 7), None),
        (lambda: SystemTime(deserialize_time=[]), "argument 'deserialize_time': "),
        (lambda: MeasuringTime(solving_time=SystemTime()),
         "argument 'solving_time': 'SystemTime' object cannot be converted to 'SolvingTime'"),
        (lambda: MeasuringTime(system_time=1),
         "argument 'system_time': 'int' object cannot be converted to 'SystemTime'"),
        (lambda: MeasuringTime(bogus=1), None),
        (lambda: MeasuringTime(solving_time=Outer.Inner()),
         "argument 'solving_time': 'Outer.Inner' object cannot be converted to 'SolvingTime'"),
        (lambda: MeasuringTime(system_time=Outer.Inner()),
         "argument 'system_time': 'Outer.Inner' object cannot be converted to 'SystemTime'"),
    ],
)
def test_constructor_errors(build, message):
    with pytest.raises(TypeError) as info:
        build()
    if message is not None:
        assert str(info.value).startswith(message)


def test_too_large_int_keeps_overflow_error():
    with pytest.raises(OverflowError):
        SolvingTime(10**400)


def test_signatures_and_docs():
    assert SolvingTime.__text_signature__ == (
        "(compiling_time=0.0, transpiling_time=0.0, preprocess_time=0.0, solving_time=0.0, decoding_time=0.0, "
        "postprocess_time=0.0)")
    assert SystemTime.__text_signature__ == (
        "(posting_time=None, request_queuing_time=None, fetching_problem_time=None, fetching_result_time=None, "
        "deserialize_time=None)")
    assert MeasuringTime.__text_signature__ == "(solving_time=None, system_time=None)"
    assert SolvingTime.total.__text_signature__ == "($self)" and SolvingTime.total.__doc__ is None
    assert MeasuringTime.total.__doc__ == "Returns the total time measurred, across both `SolvingTime` and `SystemTime`."
    assert MeasuringTime.view_solving_time.__doc__ == "Returns a readonly view of the internal `SolvingTime` field."
    assert MeasuringTime.view_system_time.__doc__ == "Returns a readonly view of the internal `SystemTime` field."
    assert SolvingTime.__doc__ is None and SystemTime.__module__ == "tarnwick.experimental"
