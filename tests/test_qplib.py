# load_qplib: the instance-data dictionary, the generic problem, the extra
# data, the infinity threshold and the reader's errors as Python sees them.
import math
import pathlib

import numpy as np
import pytest

import tarnwick as tw
from child_interrupt import SECOND, seconds_to_interrupt
from endless_input import endless_pipe

DATA = pathlib.Path(__file__).parent / "data" / "qplib"
MIXED = str(DATA / "mixed.qplib")
INF = math.inf

KEYS = [
    "ni", "nb", "nr", "ui", "ur", "li", "lr",
    "q0_bb", "q0_bi", "q0_br", "q0_ii", "q0_ir", "q0_rr",
    "q0_col_bb", "q0_col_bi", "q0_col_br", "q0_col_ii", "q0_col_ir", "q0_col_rr",
    "b0_b", "b0_i", "b0_r",
    "bb", "ii", "rr", "bi", "br", "ir",
    "col_bb", "col_ii", "col_rr", "col_bi", "col_br", "col_ir",
    "b", "i", "r", "col_b", "col_i", "col_r",
    "gte_idx", "constr_c_l", "lte_idx", "constr_c_u",
]
PER_CONSTRAINT = KEYS[22:40]
EXTRA_KEYS = ["default_starting_x", "starting_x", "default_starting_y", "starting_y",
              "default_starting_z", "starting_z", "var_names", "constr_names"]


def qplib_text(kind, n, m=0, *, name="t", sense="minimize", q0=(), b0=(0.0, {}), c0=0.0, cq=(), cl=(),
               lower_sides=(-1e30, {}), upper_sides=(1e30, {}), lower=(0.0, {}), upper=(1e30, {}), types=(0, {})):
    """A QPLIB file of the given type; entries are tuples of 1-based file values."""
    objective, variables, constraints = kind.upper()
    has_constraints = constraints in "LDCQ"
    lines = [name, kind, sense, n] + ([m] if has_constraints else [])

    def entries(items):
        lines.append(len(items))
        lines.extend(" ".join(map(str, entry)) for entry in items)

    def listed(default, patch):
        lines.extend([default, len(patch)])
        lines.extend(f"{k} {v}" for k, v in patch.items())

    if objective != "L":
        entries(q0)
    listed(*b0)
    lines.append(c0)
    if constraints in "DCQ":
        entries(cq)
    if has_constraints:
        entries(cl)
    lines.append("1e30")
    if has_constraints:
        listed(*lower_sides)
        listed(*upper_sides)
    if variables != "B":
        listed(*lower)
        listed(*upper)
        if variables in "MG":
            listed(*types)
    for _ in range(3 if has_constraints else 2):  # starting points
        listed(0.0, {})
    entries([])
    entries([])
    return "\n".join(map(str, lines)) + "\n"


@pytest.fixture
def load(tmp_path):
    def load(text, *args, **kwargs):
        path = tmp_path / "f.qplib"
        path.write_text(text)
        return tw.load_qplib(str(path), *args, **kwargs)

    return load


# --- the mixed file: every section ---


def test_instance_data_of_every_section():
    _, data = tw.load_qplib(MIXED)
    assert list(data) == KEYS
    assert data == {
        "ni": 1, "nb": 2, "nr": 2,
        # The threshold step turned 1e30 and beyond into infinities.
        "ui": [8.0], "ur": [INF, INF], "li": [0.0], "lr": [0.0, -INF],
        # (4, 1): real position 1 and binary position 0, binary first; the
        # diagonal (3, 3) counts half.
        "q0_bb": [], "q0_bi": [-1.0], "q0_br": [1.5], "q0_ii": [], "q0_ir": [], "q0_rr": [2.0],
        "q0_col_bb": [], "q0_col_bi": [(1, 0)], "q0_col_br": [(0, 1)], "q0_col_ii": [], "q0_col_ir": [],
        "q0_col_rr": [(0, 0)],
        "b0_b": [0.5, 3.0], "b0_i": [0.5], "b0_r": [0.5, 0.5],
        "bb": [[], [], [2.0]], "ii": [[0.5], [], []], "rr": [[], [], []], "bi": [[], [], []], "br": [[], [], []],
        "ir": [[], [], []],
        "col_bb": [[], [], [(0, 1)]], "col_ii": [[(0, 0)], [], []], "col_rr": [[], [], []], "col_bi": [[], [], []],
        "col_br": [[], [], []], "col_ir": [[], [], []],
        "b": [[1.0], [], []], "i": [[], [], [4.0]], "r": [[], [-1.0], []],
        "col_b": [[0], [], []], "col_i": [[], [], [0]], "col_r": [[], [0], []],
        # Constraint 0 is an equality and is listed on both sides.
        "gte_idx": [0, 1], "constr_c_l": [1.0, -INF], "lte_idx": [0, 2], "constr_c_u": [1.0, 6.0],
    }
    assert type(data["ni"]) is int and type(data["ur"][0]) is float
    assert type(data["q0_col_br"][0]) is tuple and type(data["col_b"][0][0]) is int


def test_problem_of_every_section():
    problem, _ = tw.load_qplib(MIXED)
    assert problem.name == "mixed" and problem.sense == tw.ProblemSense.MAXIMIZE
    assert problem.custom_penalty_terms == {}
    assert str(problem.objective) == (
        "sum(irr in [0..len(q0_rr, 0)), q0_rr[irr] * xr[q0_col_rr[irr, 0]] * xr[q0_col_rr[irr, 1]])"
        " + sum(ibi in [0..len(q0_bi, 0)), q0_bi[ibi] * xb[q0_col_bi[ibi, 0]] * xi[q0_col_bi[ibi, 1]])"
        " + sum(ibr in [0..len(q0_br, 0)), q0_br[ibr] * xb[q0_col_br[ibr, 0]] * xr[q0_col_br[ibr, 1]])"
        " + sum(ib in [0..nb), b0_b[ib] * xb[ib]) + sum(ii in [0..ni), b0_i[ii] * xi[ii])"
        " + sum(ir in [0..nr), b0_r[ir] * xr[ir]) - 2.5"
    )
    assert list(problem.constraints) == ["Greater-than-eq", "Less-than-eq"]
    body = (
        "sum(i_bb in [0..len(bb[{k}[j]], 0)), bb[{k}[j], i_bb] * xb[col_bb[{k}[j], i_bb, 0]]"
        " * xb[col_bb[{k}[j], i_bb, 1]])"
        " + sum(i_ii in [0..len(ii[{k}[j]], 0)), ii[{k}[j], i_ii] * xi[col_ii[{k}[j], i_ii, 0]]"
        " * xi[col_ii[{k}[j], i_ii, 1]])"
        " + sum(i_b in [0..len(b[{k}[j]], 0)), b[{k}[j], i_b] * xb[col_b[{k}[j], i_b]])"
        " + sum(i_i in [0..len(i[{k}[j]], 0)), i[{k}[j], i_i] * xi[col_i[{k}[j], i_i]])"
        " + sum(i_r in [0..len(r[{k}[j]], 0)), r[{k}[j], i_r] * xr[col_r[{k}[j], i_r]])"
    )
    assert str(problem.constraints["Greater-than-eq"]) == (
        f'Constraint(name="Greater-than-eq", expression={body.format(k="gte_idx")} >= constr_c_l[j], forall=[j])'
    )
    assert str(problem.constraints["Less-than-eq"]) == (
        f'Constraint(name="Less-than-eq", expression={body.format(k="lte_idx")} <= constr_c_u[j], forall=[j])'
    )


PLACEHOLDERS = [
    ("nb", 0, "Number of binary variables", "N^B"),
    ("ni", 0, "Number of integer variables", "N^I"),
    ("ui", 1, "Upper bounds for integer variables", "u^I"),
    ("li", 1, "Lower bounds for integer variables", "l^I"),
    ("nr", 0, "Number of real variables", "N^R"),
    ("ur", 1, "Upper bounds for real variables", "u^R"),
    ("lr", 1, "Lower bounds for real variables", "l^R"),
    ("q0_bi", 1, "Coefficients of binary * integer terms in the objective function", "Q^{0BI}"),
    ("q0_col_br", 2, "Column indices for binary * continuous terms in the objective function", "col^{0BR}"),
    ("q0_rr", 1, "Coefficients of continuous * continuous terms in the objective function", "Q^{0RR}"),
    ("b0_i", 1, "Coefficients of linear integer terms in the objective function", "b^{0I}"),
    ("constr_c_l", 1, ">= Constraint right-hand sides", "c^l"),
    ("gte_idx", 1, "Indices of greater-than-eq constraints", "gte"),
    ("constr_c_u", 1, "<= Constraint right-hand sides", "c^u"),
    ("lte_idx", 1, "Indices of less-than-eq constraint", "lte"),
    ("bb", 2, "Coefficients of binary * binary terms in constraints", "Q^{jBB}"),
    ("col_ii", 3, "Column indices for integer * integer terms in constraints", "col^{jII}"),
    ("r", 2, "Coefficients of continuous terms in constraints", "b^{jR}"),
    ("col_b", 2, "Column indices for binary terms in constraints", "col^{jB}"),
]


def test_placeholders_variables_and_elements():
    problem, data = tw.load_qplib(MIXED)
    used = {q.name: q for q in problem.used_placeholders()}
    # Every placeholder is named after a key of the instance data.
    assert set(used) <= set(data)
    for name, ndim, description, latex in PLACEHOLDERS:
        q = used[name]
        assert (q.ndim, q.description, q.dtype, q.jagged) == (ndim, description, None, False)
        assert q._repr_latex_() == f"$$\\displaystyle {latex}$$"
    kinds = (tw.BinaryVar, tw.IntegerVar, tw.ContinuousVar)
    variables = {v.name: v for v in tw.extract_variables(problem) if isinstance(v, kinds)}
    assert {name: type(v) for name, v in variables.items()} == {
        "xb": tw.BinaryVar, "xi": tw.IntegerVar, "xr": tw.ContinuousVar}
    xi = variables["xi"]
    assert (xi.description, xi.lower_bound.name, xi.upper_bound.name) == ("Integer variables", "li", "ui")
    assert str(xi.shape[0]) == "ni" and variables["xr"]._repr_latex_() == "$$\\displaystyle x^R$$"
    terms = problem.objective.terms
    assert terms[0].index.description == "Index for continuous * continuous terms in the objective function"
    assert terms[3].index.description == "Index for binary term linear coefficients (obf function)"
    gte = problem.constraints["Greater-than-eq"]
    assert gte.forall[0][0].description == "Index for GTE constraints"
    assert gte.expression.left.terms[0].index.description == "Index for binary * binary terms in a given constraint"


def test_constraint_subscripts_carry_their_latex():
    problem, _ = tw.load_qplib(MIXED)
    latex = problem.constraints["Greater-than-eq"]._repr_latex_()
    for text in ("\\mathrm{len}\\left(Q^{jBB}, 0\\right)", "Q^{jBB}_{i} \\cdot x^B_{col^{jBB}_{i, 0}}",
                 "x^B_{col^{jBB}_{i, 1}}", "b^{jB}_{i} \\cdot x^B_{col^{jB}_{i}}", "\\geq c^l_{j}"):
        assert text in latex
    # The objective's subscripts have none of their own.
    assert "Q^{0RR}_{i} \\cdot x^R_{col^{0RR}_{i, 0}}" in problem._repr_latex_()


def test_extra_data_and_return_forms():
    result = tw.load_qplib(MIXED)
    assert type(result) is tuple and len(result) == 2
    for call in (lambda: tw.load_qplib(MIXED, True), lambda: tw.load_qplib(path=MIXED, load_extra_data=True),
                 lambda: tw.load_qplib(MIXED, np.bool_(True))):
        problem, data, extra = call()
        assert list(extra) == EXTRA_KEYS
        assert extra == {
            "default_starting_x": 0.0, "starting_x": {1: 1.5}, "default_starting_y": 0.0, "starting_y": {},
            "default_starting_z": 0.0, "starting_z": {0: -2.0},
            "var_names": {0: "x1", 1: "x2", 2: "x3", 3: "x4", 4: "x5"}, "constr_names": {0: "c1", 1: "c2", 2: "c3"},
        }
    assert len(tw.load_qplib(MIXED, load_extra_data=False)) == 2
    assert tw.load_qplib.__text_signature__ == "(path, load_extra_data=False)"
    assert "load_extra_data=True" in tw.load_qplib.__doc__


@pytest.mark.parametrize("args, kwargs, word", [
    ((1,), {}, "path"),
    ((pathlib.Path(MIXED),), {}, "path"),
    ((MIXED, None), {}, "load_extra_data"),
    ((MIXED, 1), {}, "load_extra_data"),
    ((), {}, None),
    ((MIXED,), {"extra": True}, None),
])
def test_argument_errors(args, kwargs, word):
    with pytest.raises(TypeError) as info:
        tw.load_qplib(*args, **kwargs)
    if word:
        assert str(info.value).startswith(f"argument '{word}': ")


# --- shapes of the generic problem ---


def test_real_variables_only(load):
    problem, data = load(qplib_text("QCN", 2, q0=[(1, 2, 3.0)], b0=(1.0, {}), c0=1.5))
    assert str(problem.objective) == (
        "sum(irr in [0..len(q0_rr, 0)), q0_rr[irr] * xr[q0_col_rr[irr, 0]] * xr[q0_col_rr[irr, 1]])"
        " + sum(ir in [0..nr), b0_r[ir] * xr[ir]) + 1.5"
    )
    assert {q.name for q in problem.used_placeholders()} == {"nr", "ur", "lr", "q0_rr", "q0_col_rr", "b0_r"}
    assert problem.constraints == {}
    assert (data["nb"], data["ni"], data["ui"], data["li"], data["b0_b"], data["b0_i"]) == (0, 0, [], [], [], [])
    assert all(data[k] == [] for k in KEYS if k.startswith("q0_") and not k.endswith("rr"))
    assert all(data[k] == [] for k in PER_CONSTRAINT + ["gte_idx", "constr_c_l", "lte_idx", "constr_c_u"])


def test_binary_integer_objective_terms_only(load):
    problem, data = load(qplib_text("QMN", 2, q0=[(2, 1, 1.0)], types=(2, {2: 1}), upper=(5.0, {})))
    # A lone sum added to a sum of sums goes after that sum's terms.
    assert str(problem.objective) == (
        "sum(ib in [0..nb), b0_b[ib] * xb[ib]) + sum(ii in [0..ni), b0_i[ii] * xi[ii])"
        " + sum(ibi in [0..len(q0_bi, 0)), q0_bi[ibi] * xb[q0_col_bi[ibi, 0]] * xi[q0_col_bi[ibi, 1]])")
    assert {q.name for q in problem.used_placeholders() if q.name.startswith("q0_")} == {"q0_bi", "q0_col_bi"}
    assert (data["q0_bi"], data["q0_col_bi"]) == ([1.0], [(0, 0)])


@pytest.mark.parametrize("n, c0, expected", [(1, 0.0, "sum(ir in [0..nr), b0_r[ir] * xr[ir])"),
                                             (1, -3.0, "sum(ir in [0..nr), b0_r[ir] * xr[ir]) - 3"),
                                             (0, 2.5, "2.5")])
def test_constant_term(load, n, c0, expected):
    problem, _ = load(qplib_text("LCN", n, c0=c0))
    assert str(problem.objective) == expected
    if n == 0:
        assert type(problem.objective) is tw.NumberLit and problem.objective.value == 2.5


def test_file_without_constraint_sections(load):
    problem, data, extra = load(qplib_text("LBB", 2), load_extra_data=True)
    assert problem.constraints == {} and data["nb"] == 2
    assert (extra["default_starting_y"], extra["starting_y"]) == (0.0, {})


def test_linear_constraints_and_one_side(load):
    # Two rows, the second without terms; no left-hand sides.
    problem, data = load(qplib_text("LCL", 2, 2, cl=[(1, 2, 4.0)], upper_sides=(3.0, {})))
    assert list(problem.constraints) == ["Less-than-eq"]
    assert all(data[k] == [] for k in PER_CONSTRAINT[:12])
    assert (data["r"], data["col_r"], data["b"], data["col_i"]) == ([[4.0], []], [[1], []], [[], []], [[], []])
    assert (data["lte_idx"], data["constr_c_u"], data["gte_idx"]) == ([0, 1], [3.0, 3.0], [])


def test_integer_block_beside_integer_pair_block(load):
    # The element `ii` of the objective and the placeholder `ii` of the
    # constraints share a name; the problem is stored without a name check.
    problem, data = load(qplib_text("LIQ", 1, 1, cq=[(1, 1, 1, 2.0)], upper=(4.0, {}), upper_sides=(9.0, {})))
    assert "sum(ii in [0..ni), b0_i[ii] * xi[ii])" == str(problem.objective)
    assert "ii" in {q.name for q in problem.used_placeholders()}
    assert (data["ii"], data["col_ii"]) == ([[1.0]], [[(0, 0)]])


def test_constraint_without_any_term(load):
    with pytest.raises(tw.ModelingError) as info:
        load(qplib_text("LCL", 1, 1, upper_sides=(1.0, {})))
    assert str(info.value) == "Constraint expression does not contain a decision variable"


def test_fixed_integers_keep_their_bounds(load):
    # Bounds (0, 1) make a binary; (1, 1) and (0, 0) stay integer and fixed.
    _, data = load(qplib_text("LIN", 3, lower=(0.0, {2: 1.0}), upper=(1.0, {3: 0.0})))
    assert (data["nb"], data["ni"], data["li"], data["ui"]) == (1, 2, [1.0, 0.0], [1.0, 0.0])


# --- errors ---


def test_reader_errors(load, tmp_path):
    text = qplib_text("LCN", 1)
    with pytest.raises(ValueError, match=r"^Invalid problem type: QC \(at line 2\)$"):
        load(text.replace("LCN", "QC", 1))
    lines = text.splitlines()
    with pytest.raises(ValueError, match=f"^Unexpected end of file at line {len(lines) - 1}$"):
        load("\n".join(lines[:-1]) + "\n")
    with pytest.raises(ValueError, match=r"^cannot parse float from empty string \(at line 7\)$"):
        load(qplib_text("LCN", 2, b0=(0.0, {1: " 1.0"})))
    with pytest.raises(ValueError, match=r"^Index 3 is out of range 1 to 2 \(at line 7\)$"):
        load(qplib_text("LCN", 2, b0=(0.0, {3: 1.0})))
    with pytest.raises(ValueError, match=r"^Number of variables 99999999999 is beyond the limit of 10000000 "):
        load(qplib_text("LCN", 99999999999))
    with pytest.raises(ValueError, match="^No such file or directory$"):
        tw.load_qplib(str(tmp_path / "missing.qplib"))
    with pytest.raises(ValueError, match="^embedded null byte$"):
        tw.load_qplib(MIXED + "\0.txt")
    with pytest.raises(UnicodeEncodeError):
        tw.load_qplib("\udc80.qplib")


LIMIT = 1 << 20  # the longest line read, in bytes


@pytest.mark.parametrize("edit, line", [
    (lambda lines: ["n" * (LIMIT + 1)] + lines[1:], 1),
    (lambda lines: lines[:1] + ["% " + "c" * LIMIT] + lines[1:], 2),
    (lambda lines: lines[:6] + ["1 " + "1" * LIMIT] + lines[7:], 7),
])
def test_a_line_beyond_the_limit_is_refused(load, edit, line):
    lines = qplib_text("LCN", 2, b0=(0.0, {1: 1.0})).splitlines()
    with pytest.raises(ValueError) as info:
        load("\n".join(edit(lines)) + "\n")
    assert str(info.value) == f"Line {line} is longer than the limit of {LIMIT} bytes"


@pytest.mark.parametrize("end", ["\n", "\r\n"])
def test_a_line_at_the_limit_is_read(load, end):
    text = qplib_text("LCN", 1, name="n" * LIMIT).replace("\n", end)
    assert load(text)[0].name == "n" * LIMIT


def test_ctrl_c_stops_an_endless_file(tmp_path):
    with endless_pipe(tmp_path / "endless.qplib", b"", b"% a comment line\n", packed=False) as path:
        assert seconds_to_interrupt(f"tw.load_qplib({path!r})") < SECOND
