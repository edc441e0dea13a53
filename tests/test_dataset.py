# The benchmark-set classes of tarnwick.dataset: setup from a loopback
# server (never the internet), the cache folders, the progress line,
# loading, listing and the built-in statistics.
import gzip
import hashlib
import io
import math
import os
import pathlib
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import zipfile
import zlib

import numpy as np
import pytest

import tarnwick as tw
from child_interrupt import SECOND, seconds_to_interrupt
from endless_input import endless_pipe

Miplib, Qplib = tw.dataset.Miplib, tw.dataset.Qplib
DATA = pathlib.Path(__file__).parent / "data"

TINY_MPS = """NAME tiny
ROWS
 N obj
 L c1
COLUMNS
    x obj 1 c1 2
    y obj 3 c1 4
RHS
    rhs c1 5
BOUNDS
 UP bnd x 9
ENDATA
"""
UNKNOWN_ROW_MPS = TINY_MPS.replace("y obj 3 c1 4", "y obj 3 c9 4")

# name -> (entries, compression): the archives the server offers.
ARCHIVES = {
    "benchmark.zip": (
        {"benchmark/tiny.mps.gz": gzip.compress(TINY_MPS.encode()), "benchmark/readme.txt": random.Random(0).randbytes(20000)},
        zipfile.ZIP_DEFLATED,
    ),
    "qplib.zip": ({"qplib/html/QPLIB_MIXED.qplib": (DATA / "qplib" / "mixed.qplib").read_bytes()}, zipfile.ZIP_BZIP2),
}


def build_zip(entries, compression):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as z:
        for name, data in entries.items():
            z.writestr(name, data)
    return out.getvalue()


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    """(base URL, folder of served files, digest of each archive)."""
    folder = tmp_path_factory.mktemp("served")
    digests = {}
    for name, (entries, compression) in ARCHIVES.items():
        data = build_zip(entries, compression)
        (folder / name).write_bytes(data)
        digests[name] = hashlib.sha256(data).hexdigest()
    bad = build_zip({"x.mps.gz": b"abc"}, zipfile.ZIP_STORED)
    # The stored entry's CRC-32, in the central directory, made wrong.
    crc_at = bad.rindex(b"PK\x01\x02") + 16
    bad = bad[:crc_at] + bytes(b ^ 0xFF for b in bad[crc_at:crc_at + 4]) + bad[crc_at + 4:]
    (folder / "bad-crc.zip").write_bytes(bad)
    digests["bad-crc.zip"] = hashlib.sha256(bad).hexdigest()
    (folder / "empty").write_bytes(b"")
    digests["empty"] = hashlib.sha256(b"").hexdigest()
    process = subprocess.Popen(
        [sys.executable, str(pathlib.Path(__file__).parent / "archive_server.py"), str(folder)],
        stdout=subprocess.PIPE, text=True,
    )
    try:
        port = int(process.stdout.readline())
        yield f"http://127.0.0.1:{port}", folder, digests
    finally:
        process.kill()
        process.wait()


@pytest.fixture
def home(tmp_path, monkeypatch):
    """The cache root, under a temporary configuration directory."""
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    for set_name in ("MIPLIB", "QPLIB"):
        for setting in ("URL", "SHA256"):
            monkeypatch.delenv(f"TARNWICK_{set_name}_{setting}", raising=False)
    return tmp_path / "config" / "tarnwick" / "dataset"


@pytest.fixture
def serve(server, monkeypatch):
    """Points a set's settings at an archive served in some mode."""
    base, _, digests = server
    # The loopback server is reached directly, whatever proxy is configured.
    monkeypatch.setenv("no_proxy", "127.0.0.1")
    monkeypatch.setenv("NO_PROXY", "127.0.0.1")

    def serve(set_name, mode, archive, digest=None):
        monkeypatch.setenv(f"TARNWICK_{set_name}_URL", f"{base}/{mode}/{archive}")
        monkeypatch.setenv(f"TARNWICK_{set_name}_SHA256", digest or digests[archive])

    return serve


def same(a, b):
    if isinstance(a, dict):
        return isinstance(b, dict) and list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, np.ndarray):
        return isinstance(b, np.ndarray) and np.array_equal(a, b)
    if isinstance(a, float) and math.isnan(a):
        return isinstance(b, float) and math.isnan(b)
    return a == b


def setup_error(set_name, text):
    return f"Failed to setup {set_name} dataset: {text}"


# --- setup ---

def test_download_unpacks_the_instances_and_loads_them(home, serve, capfd):
    serve("MIPLIB", "plain", "benchmark.zip")
    miplib = Miplib(verbose=False)
    assert sorted(os.listdir(home)) == ["miplib"]
    assert os.listdir(home / "miplib") == ["tiny.mps.gz"]
    assert miplib.available_names == ["tiny"]
    problem, data = miplib.load("tiny")
    expected_problem, expected_data = tw.load_mps(str(home / "miplib" / "tiny.mps.gz"))
    assert tw.is_same(problem, expected_problem) and same(data, expected_data)
    assert problem.name == "tiny"
    assert capfd.readouterr().out == ""


def test_qplib_download_and_load_keeps_values_beyond_infinity(home, serve):
    serve("QPLIB", "plain", "qplib.zip")
    qplib = Qplib(False)
    assert qplib.available_names == ["QPLIB_MIXED"]
    path = str(home / "qplib" / "QPLIB_MIXED.qplib")
    assert (home / "qplib" / "QPLIB_MIXED.qplib").read_bytes() == (DATA / "qplib" / "mixed.qplib").read_bytes()
    problem, data = qplib.load("QPLIB_MIXED")
    thresholded_problem, thresholded = tw.load_qplib(path)
    assert tw.is_same(problem, thresholded_problem)
    differing = [k for k in data if not same(data[k], thresholded[k])]
    assert differing, "the threshold changes some value of this file"
    for key in differing:
        raw, cut = np.asarray(data[key], dtype=float), np.asarray(thresholded[key], dtype=float)
        changed = raw != cut
        assert np.all(np.isinf(cut[changed])) and np.all(np.isfinite(raw[changed]))
        assert np.all(np.abs(raw[changed]) >= 1e30)


def progress_updates(out):
    assert out.startswith("\r") and not out.endswith("\n")
    return out[1:].split("\r")


def test_progress_line_on_a_terminal(home, serve, server, capfd, monkeypatch):
    monkeypatch.setattr(sys.stdout, "isatty", lambda: True)
    serve("MIPLIB", "plain", "benchmark.zip")
    Miplib()
    size = (server[1] / "benchmark.zip").stat().st_size
    updates = progress_updates(capfd.readouterr().out)
    full = f"{size // 1024}KB".rjust(5)
    assert updates[-1] == updates[-2] == f"{full} / {full} (100.0%)"
    # The body comes in several pieces, each shown once.
    assert len(updates) >= 3
    counts = []
    for update in updates:
        match = re.fullmatch(r" *(\d+)(K?B) / " + full + r" \((\d+\.\d)%\)", update)
        assert match, update
        counts.append(float(match[3]))
    assert counts == sorted(counts)


@pytest.mark.parametrize("verbose", [False, np.bool_(False)])
def test_no_progress_without_verbose_even_on_a_terminal(home, serve, capfd, monkeypatch, verbose):
    monkeypatch.setattr(sys.stdout, "isatty", lambda: True)
    serve("MIPLIB", "plain", "benchmark.zip")
    Miplib(verbose=verbose)
    assert capfd.readouterr().out == ""


def test_no_progress_when_stdout_is_not_a_terminal(home, serve, capfd):
    serve("MIPLIB", "plain", "benchmark.zip")
    assert not sys.stdout.isatty()
    Miplib()
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("length, shows", [("0", "inf%"), ("100", "%")])
def test_progress_total_is_only_the_header(home, serve, server, capfd, monkeypatch, length, shows):
    # The announced length neither cuts the body nor fails the transfer.
    monkeypatch.setattr(sys.stdout, "isatty", lambda: True)
    serve("MIPLIB", f"length={length}", "benchmark.zip")
    Miplib()
    updates = progress_updates(capfd.readouterr().out)
    assert updates[-1].endswith(shows + ")")
    if length == "100":
        assert float(updates[-1].split("(")[1][:-2]) > 100


def test_empty_body_shows_nan_once_and_is_no_archive(home, serve, capfd, monkeypatch):
    monkeypatch.setattr(sys.stdout, "isatty", lambda: True)
    serve("MIPLIB", "plain", "empty")
    with pytest.raises(ValueError, match=re.escape(setup_error("MIPLIB", ""))):
        Miplib()
    assert capfd.readouterr().out == "\r   0B /    0B (NaN%)"
    assert not (home / "miplib").exists()


@pytest.mark.parametrize("set_name, cls, mode, archive, text", [
    ("MIPLIB", Miplib, "plain", "benchmark.zip",
     "The SHA256 digest of the downloaded file does not match the expected value"),
    ("MIPLIB", Miplib, "cut", "benchmark.zip",
     "The SHA256 digest of the downloaded file does not match the expected value"),
    ("QPLIB", Qplib, "nolength", "qplib.zip", "HTTP Response does not contains Content-Length header"),
    ("QPLIB", Qplib, "length=abc", "qplib.zip", "invalid digit found in string"),
    ("QPLIB", Qplib, "length=", "qplib.zip", "cannot parse integer from empty string"),
    ("QPLIB", Qplib, "length=99999999999999999999", "qplib.zip", "number too large to fit in target type"),
    ("QPLIB", Qplib, "length=3000000000", "qplib.zip", "The archive is larger than the limit of 2147483648 bytes"),
])
def test_setup_failures_leave_no_folder(home, serve, set_name, cls, mode, archive, text):
    digest = "00" * 32 if mode == "plain" else None
    serve(set_name, mode, archive, digest)
    with pytest.raises(ValueError) as info:
        cls(verbose=False)
    assert str(info.value) == setup_error(set_name, text)
    assert os.listdir(home) == []


@pytest.mark.parametrize("mode, pattern", [
    ("status=404", "404"),
    ("redirect=plain", "[Pp]rotocol"),
])
def test_http_failures(home, serve, mode, pattern):
    serve("MIPLIB", mode, "benchmark.zip")
    with pytest.raises(ValueError, match=re.escape(setup_error("MIPLIB", "")) + ".*" + pattern):
        Miplib(verbose=False)
    assert os.listdir(home) == []


def test_a_failed_extraction_leaves_no_folder(home, serve):
    serve("MIPLIB", "plain", "bad-crc.zip")
    with pytest.raises(ValueError, match=re.escape(setup_error("MIPLIB", ""))):
        Miplib(verbose=False)
    assert os.listdir(home) == []


@pytest.mark.parametrize("set_name, cls, settings, words", [
    ("MIPLIB", Miplib, {}, ["not known", "TARNWICK_MIPLIB_SHA256"]),
    ("QPLIB", Qplib, {"URL": "http://127.0.0.1:9/x.zip"}, ["not known", "TARNWICK_QPLIB_SHA256"]),
    ("QPLIB", Qplib, {"SHA256": "abc"}, ["TARNWICK_QPLIB_SHA256", "64 hexadecimal digits"]),
    ("QPLIB", Qplib, {"SHA256": "g" * 64}, ["TARNWICK_QPLIB_SHA256", "64 hexadecimal digits"]),
    ("MIPLIB", Miplib, {"SHA256": "0" * 64, "URL": "http://example.org/benchmark.zip"}, ["https"]),
    ("MIPLIB", Miplib, {"SHA256": "0" * 64, "URL": "ftp://127.0.0.1/benchmark.zip"}, ["https"]),
])
def test_settings_are_checked_before_any_download(home, monkeypatch, set_name, cls, settings, words):
    for key, value in settings.items():
        monkeypatch.setenv(f"TARNWICK_{set_name}_{key}", value)
    with pytest.raises(ValueError) as info:
        cls(verbose=False)
    assert str(info.value).startswith(setup_error(set_name, ""))
    for word in words:
        assert word in str(info.value)
    assert os.listdir(home) == []


def interrupt_after(seconds, exception):
    def handler(signum, frame):
        raise exception

    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    return previous


@pytest.mark.parametrize("exception, expected", [
    (KeyboardInterrupt(), KeyboardInterrupt),
    (SystemExit(3), SystemExit),
    (MemoryError(), MemoryError),
    (RuntimeError("boom"), ValueError),
])
def test_a_raising_signal_handler_stops_a_stalled_download(home, serve, exception, expected):
    # Ctrl-C, an exit and exhausted memory reach the caller unchanged, never
    # as the setup's ValueError that `except ValueError` would swallow.
    serve("MIPLIB", "slow", "benchmark.zip")
    previous = interrupt_after(0.3, exception)
    try:
        with pytest.raises(expected) as info:
            Miplib(verbose=False)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    if expected is ValueError:
        assert str(info.value) == setup_error("MIPLIB", "RuntimeError: boom")
    else:
        assert info.value is exception
    assert os.listdir(home) == []


ENTRY_SIZE = 64 << 20


def write_zeros_archive(path):
    """One deflated entry of ENTRY_SIZE zero bytes, written in pieces."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z, z.open("set/zeros.mps.gz", "w") as f:
        for _ in range(ENTRY_SIZE >> 20):
            f.write(bytes(1 << 20))


def write_wide_window_archive(path):
    """One Zstandard entry of 100 bytes whose frame asks for a 128 MiB window
    (and states no size, so the decoder must allocate the window)."""
    content = b"a" * 100
    frame = b"\x28\xb5\x2f\xfd" + bytes([0x00, (27 - 10) << 3]) + (1 | 1 << 1 | 100 << 3).to_bytes(3, "little") + b"a"
    data = bytearray(build_zip({"set/wide.mps.gz": frame}, zipfile.ZIP_STORED))
    # The stored entry made Zstandard: from the method field on, both headers
    # hold method, time, date, CRC-32, compressed and uncompressed size.
    for at in (8, data.rindex(b"PK\x01\x02") + 10):
        struct.pack_into("<HxxxxI", data, at, 93, zlib.crc32(content))
        struct.pack_into("<I", data, at + 14, len(content))
    path.write_bytes(bytes(data))


# Sets up MIPLIB with little more address space than the child has.
UNDER_LIMIT = """
import resource, sys
import tarnwick as tw
with open("/proc/self/status") as f:
    used = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (used + (32 << 20), resource.RLIM_INFINITY))
try:
    tw.dataset.Miplib(verbose=False)
except MemoryError:
    print("MemoryError")
else:
    print("ok")
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
@pytest.mark.parametrize("write, outcome", [
    (write_zeros_archive, "ok"),
    (write_wide_window_archive, "MemoryError"),
])
def test_setup_under_a_memory_limit(home, serve, server, write, outcome):
    # An entry is extracted in pieces: 64 MiB of it fit in 32 MiB of room.
    # A decoder that cannot have its memory fails the setup with
    # MemoryError, and the scratch folder goes with it.
    archive = server[1] / f"{write.__name__}.zip"
    write(archive)
    serve("MIPLIB", "plain", archive.name, hashlib.sha256(archive.read_bytes()).hexdigest())
    # Under AddressSanitizer (make asan) a failed allocation must come back
    # as null, as it does from malloc, instead of ending the child.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1")
    result = subprocess.run([sys.executable, "-c", UNDER_LIMIT], env=env, capture_output=True, text=True, timeout=60)
    assert result.stdout == outcome + "\n", result.stderr
    if outcome == "MemoryError":
        assert os.listdir(home) == []
        return
    extracted = home / "miplib" / "zeros.mps.gz"
    digest = hashlib.sha256()
    with open(extracted, "rb") as f:
        while piece := f.read(1 << 20):
            digest.update(piece)
    assert digest.hexdigest() == hashlib.sha256(bytes(ENTRY_SIZE)).hexdigest()
    extracted.unlink()


@pytest.mark.parametrize("cls, folder, name, head, line, packed", [
    ("Miplib", "miplib", "endless.mps.gz", b"RHS\n", b" rhs r 1.5\n", True),
    ("Qplib", "qplib", "endless.qplib", b"", b"% a comment line\n", False),
])
def test_ctrl_c_stops_loading_an_endless_instance(home, cls, folder, name, head, line, packed):
    (home / folder).mkdir(parents=True)
    with endless_pipe(home / folder / name, head, line, packed):
        assert seconds_to_interrupt(f"tw.dataset.{cls}(verbose=False).load('endless')") < SECOND


# --- an existing folder ---

def test_an_existing_folder_is_used_as_it_is(home, monkeypatch, capfd):
    # Nothing is downloaded or checked: these settings would fail.
    monkeypatch.setenv("TARNWICK_MIPLIB_URL", "http://example.org/x.zip")
    (home / "miplib").mkdir(parents=True)
    miplib = Miplib()
    assert miplib.available_names == []
    (home / "miplib" / "own.mps.gz").write_bytes(gzip.compress(TINY_MPS.encode()))
    (home / "miplib" / "bad.mps.gz").write_bytes(gzip.compress(UNKNOWN_ROW_MPS.encode()))
    (home / "miplib" / "notes.txt").write_text("x")
    (home / "miplib" / b"caf\xe9.mps.gz".decode("utf-8", "surrogateescape")).write_bytes(b"")
    assert sorted(miplib.available_names) == ["bad", "caf\ufffd", "own"]
    assert miplib.load("own")[0].name == "tiny"
    with pytest.raises(ValueError, match="^Unknown row name: c9$"):
        miplib.load("bad")
    with pytest.raises(ValueError, match="^No such file or directory$"):
        miplib.load("missing")
    shutil.rmtree(home / "miplib")
    with pytest.raises(ValueError, match="^No such file or directory$"):
        miplib.available_names
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("name", ["..", ".", "a/b", "/etc/passwd", "a\0b"])
def test_names_that_are_not_plain_file_names_are_refused(home, name):
    (home / "qplib").mkdir(parents=True)
    with pytest.raises(ValueError, match="must be a plain file name"):
        Qplib(verbose=False).load(name)


# --- arguments and statistics ---

def test_argument_errors(home, monkeypatch):
    (home / "miplib").mkdir(parents=True)
    with pytest.raises(TypeError, match="verbose"):
        Miplib(verbose=1)
    with pytest.raises(TypeError, match="verbose"):
        Miplib(None)
    miplib = Miplib(verbose=False)
    with pytest.raises(TypeError, match="name"):
        miplib.load(1)
    with pytest.raises(TypeError):
        miplib.load()
    monkeypatch.setattr(sys, "stdout", None)
    with pytest.raises(AttributeError):
        Miplib()
    monkeypatch.setattr(sys, "stdout", type("Out", (), {"isatty": lambda self: 1})())
    with pytest.raises(TypeError):
        Miplib()


def test_docstrings():
    for cls, set_name in ((Miplib, "MIPLIB"), (Qplib, "QPLIB")):
        assert cls.load.__text_signature__ == "($self, name)"
        assert cls.load.__doc__ == f"Load a problem from the {set_name} dataset."
        assert cls.available_names.__doc__ == "List of available problem names."
        assert cls.instance_statistics.__doc__.startswith("Dict of name to problem size")


def test_instance_statistics(home):
    (home / "miplib").mkdir(parents=True)
    (home / "qplib").mkdir(parents=True)
    miplib = Miplib(verbose=False).instance_statistics
    assert miplib["tr12-30"] == {"variable": 1080, "constraint": 750, "binary": 360, "integer": 0,
                                 "continuous": 720, "non_zero": 2508}
    assert list(miplib["leo1"]) == ["variable", "constraint", "binary", "integer", "continuous", "non_zero"]
    qplib = Qplib(verbose=False).instance_statistics
    assert qplib["QPLIB_9048"] == {"variables": 202, "constraints": 1, "binary": 0, "integer": 202,
                                   "continuous": 0, "non_zero": 404}
    for table, first in ((miplib, "variable"), (qplib, "variables")):
        assert len(table) == 3
        for row in table.values():
            assert row["binary"] + row["integer"] + row["continuous"] == row[first]
