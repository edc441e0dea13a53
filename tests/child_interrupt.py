"""Ctrl-C in a child process: a call that may run for ever is started in a
fresh interpreter, sent SIGINT, and timed until its KeyboardInterrupt. A
call that never polls for interrupts, or a child that hangs anywhere, is
killed when its time is up, so that it fails the test instead of hanging
the suite."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import tarnwick as tw

# Under AddressSanitizer (make asan) the native code runs several times
# slower, and operator new ends the process when memory runs out instead of
# throwing. How soon a Ctrl-C must land, and how long a child may take,
# scale with it.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
SECOND = 10.0 if SANITIZED else 1.0

CHILD = """
import re, signal, sys, time
import tarnwick as tw

def written(obj):
    # The bytes of obj with its drawn ids blanked: equal before and after
    # a call when the call left obj as it was.
    return re.sub(rb"[0-9a-f]{{8}}(-[0-9a-f]{{4}}){{3}}-[0-9a-f]{{12}}", b"-", tw.to_protobuf(obj))

# Installed here: where the suite runs with SIGINT ignored, the child
# inherits that and Python would install no handler.
signal.signal(signal.SIGINT, signal.default_int_handler)
{setup}
print("ready", flush=True)
try:
{call}
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
else:
    sys.exit("the call ended before the interrupt")
{after}
print("checked", flush=True)
"""


def child_env(env=None):
    """`env` (the current environment by default) with this tarnwick first
    on the path, so that a child imports the build under test."""
    env = os.environ if env is None else env
    package_parent = os.path.dirname(os.path.dirname(tw.__file__))
    return dict(env, PYTHONPATH=os.pathsep.join(filter(None, [package_parent, env.get("PYTHONPATH")])))


def seconds_to_interrupt(call, setup="", after="", env=None, delay=0.3, timeout=120 * SECOND):
    """Runs `setup`, then the statements `call`, in a child that imports
    tarnwick as tw and handles SIGINT as Python's default does; sends it
    SIGINT `delay` seconds into the call, then runs `after` there. Returns
    the seconds from the signal to the KeyboardInterrupt. Fails, with the
    child's stderr, if the call was not interrupted, `after` failed, or the
    child outlived `timeout` (it is killed then). `written(obj)` gives the
    bytes of an object in the child, to check it came through as it was."""
    code = CHILD.format(setup=textwrap.dedent(setup), call=textwrap.indent(textwrap.dedent(call), "    "),
                        after=textwrap.dedent(after))
    child = subprocess.Popen([sys.executable, "-c", code], env=child_env(env), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    expired = threading.Event()

    def expire():
        expired.set()
        child.kill()

    # Bounds every wait below, the one for "ready" included.
    watchdog = threading.Timer(timeout, expire)
    watchdog.start()
    sent = None
    try:
        ready = child.stdout.readline()
        if ready == "ready\n":
            time.sleep(delay)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
        out, err = child.communicate()
    finally:
        watchdog.cancel()
        child.kill()
        child.wait()
    lines = (ready + out).splitlines()
    outcome = f"child killed after {timeout} s" if expired.is_set() else f"child exit status {child.returncode}"
    assert sent is not None and len(lines) == 3 and lines[1].startswith("interrupted ") and lines[2] == "checked", (
        f"{outcome}\nstdout:\n{ready + out}\nstderr:\n{err}")
    return float(lines[1].split()[1]) - sent
