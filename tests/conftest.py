import gc
import subprocess
import sys

import pytest

import tarnwick as tw
from child_interrupt import SECOND, child_env

VARIABLE_CLASSES = (tw.BinaryVar, tw.IntegerVar, tw.ContinuousVar, tw.SemiIntegerVar, tw.SemiContinuousVar)


def tree(e):
    """A nested tuple of an expression's class and parts, read through its getters."""
    if e is None:
        return None
    name = type(e).__name__
    if isinstance(e, tw.NumberLit):
        return (name, e.value, type(e.value).__name__)
    if isinstance(e, (tw.Placeholder, tw.Element)):
        return (name, e.name)
    if isinstance(e, VARIABLE_CLASSES):
        return (name, e.name, e.ndim)
    if isinstance(e, (tw.SumOp, tw.ProdOp)):
        return (name, tree(e.index), tree(e.condition), tree(e.operand))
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


class _Finalized:
    """Garbage in a reference cycle whose finalizer calls `act`."""

    def __init__(self, act):
        self.act, self.cycle = act, self

    def __del__(self):
        self.act()


def run_during_collection(act, read):
    """Calls `read` so that its first allocation of a tracked object (a
    list, or a tuple of up to seven items) runs a collection whose finalizer
    calls `act`: Python code running in the middle of a native call."""
    enabled, threshold = gc.isenabled(), gc.get_threshold()
    gc.collect()
    gc.disable()
    try:
        # Free lists drained (and kept so until the end): the allocation
        # cannot reuse a freed object.
        drained = ([(k,) * n for k in range(100) for n in range(1, 8)], [[] for _ in range(100)])
        _Finalized(act)
        gc.set_threshold(1)
        gc.enable()
        return read()
    finally:
        gc.set_threshold(*threshold)
        (gc.enable if enabled else gc.disable)()


@pytest.fixture
def during_collection():
    return run_during_collection


def _compile_model_format(tmp_dir):
    """The message classes of tests/fixtures/model_format.proto, compiled by
    protoc into a descriptor set that the protobuf runtime loads."""
    import pathlib
    import subprocess

    from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

    fixtures = pathlib.Path(__file__).parent / "fixtures"
    out = pathlib.Path(tmp_dir) / "model_format.pb"
    subprocess.run(
        ["protoc", f"--proto_path={fixtures}", f"--descriptor_set_out={out}", "model_format.proto"], check=True
    )
    files = descriptor_pb2.FileDescriptorSet.FromString(out.read_bytes())
    pool = descriptor_pool.DescriptorPool()
    for f in files.file:
        pool.Add(f)
    names = ("Header", "Problem", "Constraint", "CustomPenaltyTerm", "ForallList", "Index", "Expr", "ExprNode")
    return type(
        "ModelFormat",
        (),
        {n: message_factory.GetMessageClass(pool.FindMessageTypeByName(f"tarnwick.{n}")) for n in names},
    )


@pytest.fixture(scope="session")
def model_format(tmp_path_factory):
    return _compile_model_format(tmp_path_factory.mktemp("model_format"))


class Outer:
    """A nested class: its objects' type reads 'Outer.Inner' in conversion errors."""

    class Inner:
        pass


class Raising:
    """A number whose index and float conversions raise `exc`, and a
    sequence whose reading raises it."""

    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc

    def __float__(self):
        raise self.exc

    def __len__(self):
        return 1

    def __getitem__(self, i):
        raise self.exc


def of_unreadable_class_name(exc):
    """An object whose class raises `exc` when its __name__ is read."""

    class Meta(type):
        @property
        def __name__(cls):
            raise exc

    return Meta("Nameless", (), {})()


def run_in_child(code, timeout=60 * SECOND):
    """Runs `code` in a fresh interpreter that imports this tarnwick as tw;
    returns its standard output. A hang or a crash there fails the test
    instead of taking the suite with it."""
    result = subprocess.run([sys.executable, "-c", "import tarnwick as tw\n" + code], env=child_env(),
                            capture_output=True, text=True, timeout=timeout)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture
def in_child():
    return run_in_child


def sums_sharing_a_buffer(count):
    """Child code that builds `big`, the minimum of `count` sums s + k that
    share the term buffer of s, 10^5 terms c[k] * v[k]: each hundred sums
    take about a second to write or read."""
    return f"""
c, v = tw.Placeholder("c", ndim=1), tw.Placeholder("v", ndim=1)
s = 0
for k in range(100_000):
    s = s + c[k] * v[k]
big = s + 1
for k in range(2, {count + 1}):
    big = tw.min(big, s + k)
"""


@pytest.fixture
def shared_buffer_code():
    return sums_sharing_a_buffer
