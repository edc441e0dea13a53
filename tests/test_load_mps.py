# load_mps: the generic problem of an MPS file, its instance-data dictionary,
# and the refusals of the reader.
import gc
import gzip
import math
import os
import time

import numpy as np
import pytest

import tarnwick as tw
from child_interrupt import SECOND, seconds_to_interrupt
from endless_input import endless_pipe

INF = math.inf


def write(tmp_path, text, name="m.mps.gz", raw=None):
    path = tmp_path / name
    path.write_bytes(raw if raw is not None else gzip.compress(text.encode()))
    return str(path)


def load(tmp_path, text):
    return tw.load_mps(write(tmp_path, text))


ALL_CLASSES = """NAME all
ROWS
 N obj
 E c1
 L c2
 G c3
COLUMNS
    MARKER 'MARKER' 'INTORG'
    i1 obj 1 c1 2
    i1 c2 3
    MARKER 'MARKER' 'INTEND'
    r1 obj 4 c1 5
    r1 c3 6
    b1 obj 7 c2 8
RHS
    rhs c1 1 c2 2
    rhs c3 3
BOUNDS
 UP bnd i1 9
 BV bnd b1
ENDATA
"""


# --- the generic problem, built here with the Python API ---

SPECS = {
    "b": ("nb", "cb", "eb", "colb", "xb", "ib", "B"),
    "i": ("ni", "ci", "ei", "coli", "xi", "ii", "I"),
    "r": ("nr", "cr", "er", "colr", "xr", "ir", "R"),
}


def variable(cls):
    n_name, _, _, _, x_name, _, letter = SPECS[cls]
    n = tw.Placeholder(n_name, latex=f"N^{letter}")
    if cls == "b":
        return n, tw.BinaryVar(x_name, shape=[n], latex=f"x^{letter}")
    kind = tw.IntegerVar if cls == "i" else tw.ContinuousVar
    upper = tw.Placeholder("u" + cls, ndim=1, latex=f"u^{letter}")
    lower = tw.Placeholder("l" + cls, ndim=1, latex=f"l^{letter}")
    return n, kind(x_name, shape=[n], lower_bound=lower, upper_bound=upper, latex=f"x^{letter}")


def expected_objective(classes, costs):
    objective = 0
    for cls in "bir":
        if cls in classes and cls in costs:
            n, x = variable(cls)
            index = tw.Element(SPECS[cls][5], belong_to=(0, n))
            c = tw.Placeholder(SPECS[cls][1], ndim=1, latex=f"c^{SPECS[cls][6]}")
            objective = objective + tw.sum(index, c[index] * x[index])
    return objective


CONSTRAINTS = [
    ("Equality constraint", "eq_idx", "eq", "__eq__"),
    ("Inequality constraint (<=)", "lte_idx", "lte", "__le__"),
    ("Inequality constraint (>=)", "gte_idx", "gte", "__ge__"),
]


def expected_constraints(classes):
    out = {}
    for name, idx_name, idx_latex, op in CONSTRAINTS:
        idx = tw.Placeholder(idx_name, ndim=1, latex=idx_latex)
        b = tw.Placeholder("b", ndim=1, latex="b")
        j = tw.Element("j", belong_to=(0, idx.len_at(0)))
        k = idx[j]
        left = 0
        for cls in "ibr":
            if cls not in classes:
                continue
            _, _, e_name, col_name, _, _, letter = SPECS[cls]
            _, x = variable(cls)
            e = tw.Placeholder(e_name, ndim=2, latex=f"e^{letter}")
            col = tw.Placeholder(col_name, ndim=2, latex=f"col^{letter}")
            i = tw.Element("i_" + e_name, belong_to=(0, e[k].len_at(0)), latex="i")
            left = left + tw.sum(i, e[k, i] * x[col[k, i]])
        out[name] = tw.Constraint(name, getattr(left, op)(b[k]), forall=j)
    return out


ONLY_BINARY = "ROWS\n N obj\n L c1\nCOLUMNS\n x c1 1\nBOUNDS\n BV b x\n"
ONLY_REAL = "OBJSENSE\n MAX\nROWS\n N obj\n G c1\nCOLUMNS\n x obj 1 c1 1\n"
NO_COLUMNS = "NAME empty\nOBJSENSE MAX\nROWS\n N obj\n E c1\n"


@pytest.mark.parametrize("text, name, sense, classes, costs", [
    (ALL_CLASSES, "all", tw.ProblemSense.MINIMIZE, "bir", "bir"),
    (ONLY_BINARY, "", tw.ProblemSense.MINIMIZE, "b", ""),
    (ONLY_REAL, "", tw.ProblemSense.MAXIMIZE, "r", "r"),
    (NO_COLUMNS, "empty", tw.ProblemSense.MAXIMIZE, "", ""),
])
def test_generic_problem(tmp_path, text, name, sense, classes, costs):
    problem, _ = load(tmp_path, text)
    assert problem.name == name and problem.sense == sense
    objective = expected_objective(classes, costs)
    if isinstance(objective, int):
        assert isinstance(problem.objective, tw.NumberLit) and problem.objective.value == 0
    else:
        assert tw.is_same(problem.objective, objective)
        assert problem.objective._repr_latex_() == objective._repr_latex_()
    expected = expected_constraints(classes) if classes else {}
    assert list(problem.constraints) == list(expected)
    for key, constraint in expected.items():
        assert tw.is_same(problem.constraints[key], constraint)
        assert problem.constraints[key]._repr_latex_() == constraint._repr_latex_()
    assert problem.custom_penalty_terms == {}


def test_objective_adds_binary_integer_real_constraints_integer_binary_real(tmp_path):
    problem, _ = load(tmp_path, ALL_CLASSES)
    assert str(problem.objective) == (
        "sum(ib in [0..nb), cb[ib] * xb[ib]) + sum(ii in [0..ni), ci[ii] * xi[ii]) "
        "+ sum(ir in [0..nr), cr[ir] * xr[ir])")
    assert str(problem.constraints["Inequality constraint (<=)"]).startswith(
        'Constraint(name="Inequality constraint (<=)", expression=sum(i_ei in [0..len(ei[lte_idx[j]], 0)), '
        "ei[lte_idx[j], i_ei] * xi[coli[lte_idx[j], i_ei]]) + sum(i_eb")


DESCRIPTIONS = {
    "nb": "Size of binary variables",
    "cb": "Coefficients of binary variables in objective function",
    "eb": "Coefficients for binary variables",
    "colb": "Column indices for binary variables",
    "ni": "Size of integer variables",
    "ui": "Upper bounds for integer variables",
    "li": "Lower bounds for integer variables",
    "ci": "Coefficients of integer variables in objective function",
    "ei": "Coefficients for integer variables",
    "coli": "Column indices for integer variables",
    "nr": "Size of real variables",
    "ur": "Upper bounds for real variables",
    "lr": "Lower bounds for real variables",
    "cr": "Coefficients of real variables in objective function",
    "er": "Coefficients for real variables",
    "colr": "Column indices for real variables",
    "b": "Right hand side of constraints",
    "eq_idx": "Indices of equality constraints",
    "lte_idx": "Indices of less-than-eq constraints",
    "gte_idx": "Indices of greater-than-eq constraints",
    "xb": "Binary variables",
    "xi": "Integer variables",
    "xr": "Real variables",
    "ib": "Index for binary variables",
    "ii": "Index for integer variables",
    "ir": "Index for real variables",
    "j": "Index for constraints",
    "i_eb": "Index for variables in a given constraint",
    "i_ei": "Index for variables in a given constraint",
    "i_er": "Index for variables in a given constraint",
}


def test_descriptions(tmp_path):
    problem, _ = load(tmp_path, ALL_CLASSES)
    found = {v.name: v.description for v in tw.extract_variables(problem) if not isinstance(v, tw.ArrayLength)}
    assert found == DESCRIPTIONS


# --- the instance data ---

def test_dictionary(tmp_path):
    _, data = load(tmp_path, ALL_CLASSES)
    assert list(data) == ["ni", "nb", "nr", "b", "ui", "li", "ci", "ei", "coli", "cb", "eb", "colb",
                          "ur", "lr", "cr", "er", "colr", "eq_idx", "lte_idx", "gte_idx"]
    arrays = {k: v for k, v in data.items() if isinstance(v, np.ndarray)}
    assert set(arrays) == {"ui", "li", "ci", "cb", "ur", "lr", "cr"}
    assert all(a.dtype == np.float64 and a.ndim == 1 for a in arrays.values())
    plain = {k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in data.items()}
    assert plain == {
        "ni": 1, "nb": 1, "nr": 1,
        "b": [0.0, 1.0, 2.0, 3.0],
        "ui": [9.0], "li": [0.0], "ci": [1.0],
        "ei": [[], [2.0], [3.0], []], "coli": [[], [0], [0], []],
        "cb": [7.0], "eb": [[], [], [8.0], []], "colb": [[], [], [0], []],
        "ur": [INF], "lr": [0.0], "cr": [4.0],
        "er": [[], [5.0], [], [6.0]], "colr": [[], [0], [], [0]],
        "eq_idx": [1], "lte_idx": [2], "gte_idx": [3],
    }
    assert all(type(v) is float for v in data["b"] + data["ei"][1])
    assert all(type(v) is int for v in data["coli"][1] + data["eq_idx"] + [data["ni"]])


def test_classes_without_objective_coefficients_have_no_cost_array(tmp_path):
    problem, data = load(tmp_path, "ROWS\n N obj\n L c1\nCOLUMNS\n MARKER 'MARKER' 'INTORG'\n"
                                   " x c1 1\n MARKER 'MARKER' 'INTEND'\n y c1 1\n")
    assert list(data) == ["ni", "nb", "nr", "b", "ui", "li", "ei", "coli", "ur", "lr", "er", "colr",
                          "eq_idx", "lte_idx", "gte_idx"]
    assert isinstance(problem.objective, tw.NumberLit)


def test_empty_file(tmp_path):
    problem, data = load(tmp_path, "")
    assert data == {"ni": 0, "nb": 0, "nr": 0, "b": [], "eq_idx": [], "lte_idx": [], "gte_idx": []}
    assert problem.name == "" and problem.constraints == {}


@pytest.mark.parametrize("bounds, lower, upper", [
    ("", 0.0, INF),
    (" UP b x 0\n", -INF, 0.0),
    (" UP b x -5\n", -INF, -5.0),
    (" UP b x 3\n", 0.0, 3.0),
    (" LO b x -1\n", -1.0, INF),
    (" LO b x 2\n UP b x 0\n", 2.0, 0.0),
    (" MI b x\n", -INF, INF),
    (" FR b x\n UP b x 4\n", -INF, 4.0),
    (" FX b x 2.5\n", 2.5, 2.5),
])
def test_real_bounds(tmp_path, bounds, lower, upper):
    _, data = load(tmp_path, "ROWS\n N obj\nCOLUMNS\n x obj 1\nBOUNDS\n" + bounds)
    assert data["lr"].tolist() == [lower] and data["ur"].tolist() == [upper]


@pytest.mark.parametrize("bounds, keys", [
    # Without bounds an integer column is an integer on [0, inf), not binary.
    ("", {"nb": 0, "ni": 1, "li": [0.0], "ui": [INF]}),
    # An integer column bounded by [0, 1] is binary.
    (" UP b x 1\n", {"nb": 1, "ni": 0}),
    (" UP b x 1\n LO b x 1\n", {"nb": 0, "ni": 1, "li": [1.0], "ui": [1.0]}),
    # A binary fixed at a value keeps the fixing as an integer column.
    (" BV b x\n FX b x 0\n", {"nb": 0, "ni": 1, "li": [0.0], "ui": [0.0]}),
    (" FX b x 1\n BV b x\n", {"nb": 0, "ni": 1, "li": [1.0], "ui": [1.0]}),
    (" BV b x\n UP b x 0\n", {"nb": 1, "ni": 0}),
])
def test_integer_and_binary_columns(tmp_path, bounds, keys):
    _, data = load(tmp_path, "ROWS\n N obj\nCOLUMNS\n MARKER 'MARKER' 'INTORG'\n x obj 1\n"
                             " MARKER 'MARKER' 'INTEND'\nBOUNDS\n" + bounds)
    for key, value in keys.items():
        got = data[key]
        assert (got.tolist() if isinstance(got, np.ndarray) else got) == value


def test_objective_row_and_free_rows(tmp_path):
    problem, data = load(tmp_path, "ROWS\n N obj\n N free\n E c1\nCOLUMNS\n x obj 1 free 2\n x c1 3\n"
                                   "RHS\n rhs obj 5 c1 4\n")
    # The right-hand side of the objective row stays in b; the objective
    # gets no constant from it.
    assert data["b"] == [5.0, 0.0, 4.0]
    assert tw.is_same(problem.objective, expected_objective("r", "r"))
    assert data["er"] == [[], [2.0], [3.0]]
    assert data["cr"].tolist() == [1.0]
    assert (data["eq_idx"], data["lte_idx"], data["gte_idx"]) == ([2], [], [])


@pytest.mark.parametrize("range_, lte, gte, b", [
    # R < 0: the row is <= rhs and its copy >= rhs - |R|.
    ("-4", [1], [2], [0.0, 10.0, 6.0]),
    # R > 0: the row is >= rhs and its copy <= rhs + R.
    ("4", [2], [1], [0.0, 10.0, 14.0]),
])
def test_ranges_on_an_equality_row(tmp_path, range_, lte, gte, b):
    _, data = load(tmp_path, "ROWS\n N obj\n E c1\nCOLUMNS\n x c1 2\nRHS\n rhs c1 10\n"
                             f"RANGES\n rng c1 {range_}\n")
    assert (data["eq_idx"], data["lte_idx"], data["gte_idx"], data["b"]) == ([], lte, gte, b)
    assert data["er"] == [[], [2.0], [2.0]]


def test_range_copy_name_skips_taken_names(tmp_path):
    problem, data = load(tmp_path, "ROWS\n E c1\n L c1_\nCOLUMNS\n x c1 1 c1_ 2\nRANGES\n rng c1 -3\n")
    assert data["er"] == [[1.0], [2.0], [1.0]]
    assert (data["lte_idx"], data["gte_idx"], data["b"]) == ([0, 1], [2], [0.0, 0.0, -3.0])


def test_repeated_ranges_take_the_next_free_copy_name(tmp_path):
    # c1 is ranged twice and its first copy once: each copy takes the first
    # free name of its row's name and underscores, past the declared c1__.
    _, data = load(tmp_path, "ROWS\n E c1\n L c1__\nCOLUMNS\n x c1 1 c1__ 2\n"
                             "RANGES\n rng c1 -1\n rng c1 -2\n rng c1_ -5\n")
    assert data["er"] == [[1.0], [2.0], [1.0], [1.0], [1.0]]
    assert data["b"] == [0.0, 0.0, -1.0, -2.0, 4.0]
    assert (data["eq_idx"], sorted(data["lte_idx"]), sorted(data["gte_idx"])) == ([], [0, 1, 4], [2, 3])


def test_many_ranges_on_one_row_are_read_in_time(tmp_path):
    # The n-th copy's name has n underscores; finding it must not retry the
    # n - 1 names before it (n cubed work in all).
    n = 6000
    path = write(tmp_path, "ROWS\n E c1\nCOLUMNS\n x c1 1\nRANGES\n" + " rng c1 1\n" * n)
    start = time.monotonic()
    _, data = tw.load_mps(path)
    assert time.monotonic() - start < 5
    assert len(data["b"]) == n + 1 and data["lte_idx"] == list(range(1, n + 1))


def test_ctrl_c_stops_endless_ranges(tmp_path):
    with endless_pipe(tmp_path / "ranges.mps.gz", b"ROWS\n E c1\nCOLUMNS\n x c1 1\nRANGES\n",
                      b" rng c1 1\n", packed=True) as path:
        assert seconds_to_interrupt(f"tw.load_mps({path!r})") < SECOND


def test_gzip_members_and_line_ends(tmp_path):
    text = ALL_CLASSES.replace("\n", "\r\n")
    half = len(text) // 2
    raw = gzip.compress(text[:half].encode()) + gzip.compress(text[half:].encode())
    problem, data = tw.load_mps(write(tmp_path, "", raw=raw))
    _, expected = load(tmp_path, ALL_CLASSES)
    assert problem.name == "all"
    assert {k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in data.items()} == \
        {k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in expected.items()}


# --- refusals ---

@pytest.mark.parametrize("text, message", [
    ("OBJSENSE MAXIMIZE\n", "Invalid OBJSENSE: MAXIMIZE"),
    ("OBJSENSE\n  MAXIMIZE\n", "Invalid OBJSENSE: MAXIMIZE"),
    ("NAME n\n  x c1 1\n", "Invalid header line:   x c1 1"),
    ("ROWS\n N obj\nCOLUMNS\n x c9 1\n", "Unknown row name: c9"),
    ("ROWS\n N obj\nCOLUMNS\n x obj 1D0\n", "invalid float literal"),
    ("ROWS\n N obj\nCOLUMNS\n x obj 0x1\n", "invalid float literal"),
    ("ROWS\n E c1\nRANGES\n rng c1 0.0\n", "RANGES with 0.0 is not supported"),
    ("BOUNDS\n XX b x 1\n", "Invalid bound type: XX"),
    ("ROWS\n Q c1\n", "Invalid row type: Q"),
    ("ROWS\n E c1\nRHS\n c1 1\n", "Invalid number of fields in RHS line: c1 1"),
    ("BOUNDS\n UP x 1\n", "Invalid number of fields in BOUNDS line: UP x 1"),
    (b"NAME ok\nNAME \xff\n", "invalid UTF-8 in line 2"),
])
def test_reader_errors(tmp_path, text, message):
    raw = gzip.compress(text if isinstance(text, bytes) else text.encode())
    with pytest.raises(ValueError) as info:
        tw.load_mps(write(tmp_path, "", raw=raw))
    assert str(info.value) == message


def test_infinite_and_nan_numbers(tmp_path):
    _, data = load(tmp_path, "ROWS\n N obj\nCOLUMNS\n x obj NaN\nBOUNDS\n UP b x INFINITY\n LO b x -Inf\n")
    assert math.isnan(data["cr"][0]) and data["lr"].tolist() == [-INF] and data["ur"].tolist() == [INF]


@pytest.mark.parametrize("raw, message", [
    (b"NAME plain\nROWS\n", "not a gzip file"),
    (b"", "not a gzip file"),
    (gzip.compress(ALL_CLASSES.encode())[:-12], "unexpected end of gzip data"),
    (gzip.compress(ALL_CLASSES.encode()) + b"trailing", "invalid gzip data: trailing bytes after the last member"),
])
def test_unreadable_gzip_is_an_error(tmp_path, raw, message):
    with pytest.raises(ValueError) as info:
        tw.load_mps(write(tmp_path, "", raw=raw))
    assert str(info.value) == message


LIMIT = 1 << 20  # the longest line read, in bytes


def members(*parts):
    """A gzip file of one member per (text, repeat) part: a long text of few
    distinct members costs little memory to make."""
    return b"".join(gzip.compress(text.encode()) * repeat for text, repeat in parts)


@pytest.mark.parametrize("raw, line", [
    (members(("NAME " + "n" * LIMIT, 1)), 1),
    (members(("ROWS\n N obj\nCOLUMNS\n    x obj " + "1" * LIMIT, 1)), 4),
    (members(("* a comment\n\n" + "*" * (LIMIT + 1) + "\r\n", 1)), 3),
    (members(("ROWS\n", 1), (" " * LIMIT, 256)), 2),
])
def test_a_line_beyond_the_limit_is_refused(tmp_path, raw, line):
    # A long run of one character costs a gzip file a thousandth of its
    # length; it is refused after a few buffers, never held whole.
    with pytest.raises(ValueError) as info:
        tw.load_mps(write(tmp_path, "", raw=raw))
    assert str(info.value) == f"line {line} is longer than the limit of {LIMIT} bytes"


@pytest.mark.parametrize("end", ["", "\nROWS\n", "\r\nROWS\n"])
def test_a_line_at_the_limit_is_read(tmp_path, end):
    problem, _ = load(tmp_path, "NAME " + "n" * (LIMIT - 5) + end)
    assert problem.name == "n" * (LIMIT - 5)


def test_ctrl_c_stops_an_endless_file(tmp_path):
    with endless_pipe(tmp_path / "endless.mps.gz", b"RHS\n", b" rhs r 1.5\n", packed=True) as path:
        assert seconds_to_interrupt(f"tw.load_mps({path!r})") < SECOND


def test_empty_gzip_stream_reads_as_empty(tmp_path):
    _, data = tw.load_mps(write(tmp_path, "", raw=gzip.compress(b"")))
    assert data["b"] == [] and data["nr"] == 0


def test_paths(tmp_path):
    path = write(tmp_path, ALL_CLASSES)
    assert tw.load_mps(path=path)[0].name == "all"
    with pytest.raises(ValueError) as info:
        tw.load_mps(str(tmp_path / "missing.mps.gz"))
    assert str(info.value) == os.strerror(2)
    with pytest.raises(ValueError) as info:
        tw.load_mps(str(tmp_path))
    assert str(info.value) == os.strerror(21)
    # The name is never cut at a NUL into the name of an existing file.
    with pytest.raises(ValueError) as info:
        tw.load_mps(path + "\0ignored")
    assert str(info.value) == "embedded null byte"


def test_arguments():
    with pytest.raises(TypeError) as info:
        tw.load_mps(1)
    assert "path" in str(info.value)
    with pytest.raises(TypeError):
        tw.load_mps()
    with pytest.raises(UnicodeEncodeError):
        tw.load_mps("\udcff.mps.gz")
    assert tw.load_mps.__text_signature__ == "(path)"
    assert tw.load_mps.__doc__ == "Load a MPS file as a set of `Problem` and dictionary for instance data"


def test_collector_state_is_kept(tmp_path):
    path = write(tmp_path, ALL_CLASSES)
    assert gc.isenabled()
    tw.load_mps(path)
    assert gc.isenabled()
    gc.disable()
    try:
        tw.load_mps(path)
        assert not gc.isenabled()
    finally:
        gc.enable()


def test_swap_removal_numbers_the_variables(tmp_path):
    # BV takes a out of the real columns [a, b, c]; the last, c, takes its place.
    _, data = load(tmp_path, "ROWS\n L c1\nCOLUMNS\n a c1 1\n b c1 2\n c c1 3\nBOUNDS\n BV bnd a\n")
    assert (data["eb"], data["colb"]) == ([[1.0]], [[0]])
    assert (data["er"], data["colr"]) == ([[2.0, 3.0]], [[1, 0]])
