"""Helpers for the tests that stop a benchmark-file reader with Ctrl-C: an
endless input behind a named pipe, and a child process that reads it until
it is sent SIGINT.

A reader that never polls for interrupts never ends on such an input, so
every wait here is bounded and a child still running is killed."""

import contextlib
import os
import signal
import subprocess
import sys
import time

# Writes a head once, then one body again and again, into a named pipe,
# until its reader goes away. Arguments: the pipe, "gzip" or "plain", the
# head and one line of the body, both in hex.
WRITER = """
import gzip, sys
path, packed, head, line = sys.argv[1], sys.argv[2] == "gzip", bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
pack = gzip.compress if packed else bytes
body = pack(line * ((16 << 20) // len(line)))
try:
    with open(path, "wb") as f:
        f.write(pack(head))
        while True:
            f.write(body)
except (BrokenPipeError, OSError):
    pass
"""


@contextlib.contextmanager
def endless_pipe(path, head, line, packed):
    """A named pipe at `path` that yields `head` and then `line` without end,
    each gzip member on its own when `packed` (a file of many members)."""
    os.mkfifo(path)
    writer = subprocess.Popen(
        [sys.executable, "-c", WRITER, str(path), "gzip" if packed else "plain", head.hex(), line.hex()],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
    )
    try:
        yield str(path)
    finally:
        writer.kill()
        writer.wait()


# Runs the call with Python's own Ctrl-C handler, whatever the test run
# inherited, and tells when the KeyboardInterrupt arrived.
CHILD = """
import signal, sys, time
import tarnwick as tw
signal.signal(signal.SIGINT, signal.default_int_handler)
print("ready", flush=True)
try:
    {call}
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
else:
    print("finished", flush=True)
"""


def seconds_to_interrupt(call, env=None, delay=0.3, timeout=20):
    """Runs the Python statement `call` in a child, sends the child SIGINT
    `delay` seconds after the call starts and returns how long the child then
    took to raise KeyboardInterrupt out of the call."""
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD.format(call=call)], env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, text=True,
    )
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=timeout)
    finally:
        child.kill()
        child.wait()
    word, *when = out.split()
    assert word == "interrupted", out
    return float(when[0]) - sent
