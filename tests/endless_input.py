"""An endless input behind a named pipe, for the tests that stop a
benchmark-file reader with Ctrl-C (child_interrupt.seconds_to_interrupt):
a reader that never polls for interrupts never ends on it."""

import contextlib
import os
import subprocess
import sys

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
