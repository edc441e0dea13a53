import gc
import signal
import subprocess
import sys
import threading
import time

import pytest

import tarnwick as tw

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


_INTERRUPTED_CHILD = """
import signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
{setup}
print("ready", flush=True)
try:
    call()
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
else:
    print("finished", flush=True)
after()
print("after", flush=True)
"""


def interrupt_in_child(setup, delay=0.3, timeout=120):
    """Runs `setup` (Python source defining `call()` and `after()`) in a child
    process that handles SIGINT as Python's default does, whatever its parent
    ignores; sends it SIGINT `delay` seconds into `call()`, then has it run
    `after()`. Returns the seconds from SIGINT to KeyboardInterrupt; fails if
    `call()` was not interrupted, `after()` failed, or the child outlived
    `timeout` (it is killed then, so that nothing hangs)."""
    child = subprocess.Popen([sys.executable, "-c", _INTERRUPTED_CHILD.format(setup=setup)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    watchdog = threading.Timer(timeout, child.kill)
    watchdog.start()
    try:
        assert child.stdout.readline() == "ready\n", child.communicate()[1]
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate()
    finally:
        watchdog.cancel()
        child.kill()
        child.wait()
    lines = out.split("\n")
    assert lines[0].startswith("interrupted ") and lines[1] == "after", (out, err)
    return float(lines[0].split()[1]) - sent


@pytest.fixture
def interrupted_child():
    return interrupt_in_child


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
