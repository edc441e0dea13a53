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


def run_in_child(code, timeout=60):
    """Runs `code` in a fresh interpreter that imports this tarnwick as tw;
    returns its standard output. A hang or a crash there fails the test
    instead of taking the suite with it."""
    import os
    import subprocess
    import sys

    package_parent = os.path.dirname(os.path.dirname(tw.__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package_parent, os.environ.get("PYTHONPATH")])))
    result = subprocess.run([sys.executable, "-c", "import tarnwick as tw\n" + code], env=env, capture_output=True,
                            text=True, timeout=timeout)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture
def in_child():
    return run_in_child


_INTERRUPTED = """
import os, re, signal, subprocess, sys, time

def written(obj):
    # The bytes of obj with its drawn ids blanked: equal before and after
    # a call when the call left obj as it was.
    return re.sub(rb"[0-9a-f]{{8}}(-[0-9a-f]{{4}}){{3}}-[0-9a-f]{{12}}", b"-", tw.to_protobuf(obj))

# Installed here: where the suite runs with SIGINT ignored, the child
# inherits that and Python would install no handler.
signal.signal(signal.SIGINT, signal.default_int_handler)
{setup}
killer = subprocess.Popen(["sh", "-c", "sleep {delay}; kill -INT " + str(os.getpid())])
start = time.perf_counter()
try:
    {call}
except KeyboardInterrupt:
    late = time.perf_counter() - start - {delay}
    killer.wait()
{check}
    print(late)
else:
    sys.exit("the call ended before the interrupt")
"""


def seconds_to_stop(setup, call, check="", delay=0.3):
    """Runs `setup` in a child process, then `call`, and sends the child
    SIGINT `delay` seconds into the call; `check` runs after the call
    raised KeyboardInterrupt. Returns how long after the signal it was
    raised (the time the signal took to be sent included). `written(obj)`
    gives the bytes of an object there, to check it came through as it
    was."""
    import textwrap

    code = _INTERRUPTED.format(setup=textwrap.dedent(setup), call=call, delay=delay,
                               check=textwrap.indent(textwrap.dedent(check) or "pass", "    "))
    return float(run_in_child(code))


@pytest.fixture
def stop_time():
    return seconds_to_stop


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
