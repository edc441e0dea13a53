# to_protobuf: the bytes of the model format, read back through the
# protobuf runtime with the schema of tests/fixtures/model_format.proto.
import re
import struct
import time

import pytest

import tarnwick as tw
from child_interrupt import SECOND, seconds_to_interrupt

UUID4 = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\Z")

x = tw.Placeholder("x")
y = tw.Placeholder("y")
z = tw.Placeholder("z")
N = tw.Placeholder("N")
A = tw.Placeholder("A", ndim=2)
i = tw.Element("i", belong_to=N)
b_var = tw.BinaryVar("b")


def float_bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


def int_bits(v):
    return v & (2**64 - 1)


def lit(v):
    """The NumberLit node of a Python number."""
    return ("lit", 1, float_bits(v)) if isinstance(v, float) else ("lit", 2, int_bits(v))


def bound(message, name):
    if not message.HasField(name):
        return None
    field = getattr(message, name)
    return (field.type, field.bound_id)


def node(n):
    """A node message as a short tuple: its kind and its fields."""
    kind = n.WhichOneof("kind")
    m = getattr(n, kind) if kind else None
    if kind == "number_lit":
        return ("lit", m.type, m.value)
    if kind == "placeholder":
        return ("ph", m.name, m.ndim)
    if kind == "decision_var":
        return ("dv", m.type, m.name, list(m.shape_ids), bound(m, "lower_bound"), bound(m, "upper_bound"))
    if kind == "array_length":
        return ("len", m.type, m.array_id, m.axis)
    if kind == "unary_op":
        return ("un", m.kind, m.operand_id)
    if kind == "binary_op":
        return ("bin", m.kind, m.left_id, m.right_id)
    if kind == "commutative_op":
        return ("com", m.kind, list(m.term_ids))
    if kind == "element":
        which = m.WhichOneof("belong_to")
        s = (which, m.range.start_id, m.range.end_id) if which == "range" else (which, m.bound.type, m.bound.bound_id)
        return ("el", m.name, m.ndim, s)
    if kind == "subscript":
        return ("sub", m.ndim, m.type, m.variable_id, list(m.subscript_ids))
    if kind == "reduction_op":
        cond = m.index.condition_id if m.index.HasField("condition_id") else None
        return ("red", m.kind, m.index.element_id, cond, m.operand_id)
    return (None,)


def nodes(expr):
    return [node(n) for n in expr.expr_nodes]


@pytest.fixture
def written(model_format):
    """The Header that to_protobuf writes for an object."""

    def write(obj):
        header = model_format.Header.FromString(tw.to_protobuf(obj))
        assert header.version == 1 and UUID4.match(header.id)
        return header

    return write


@pytest.fixture
def flat(written):
    """The node list and root id of a written expression or condition."""

    def flatten(obj):
        expr = written(obj).expr
        assert UUID4.match(expr.id)
        return nodes(expr), expr.root_id

    return flatten


def test_integer_three_is_88_bytes_laid_out_as_stated():
    data = tw.to_protobuf(3)
    assert len(data) == 88
    assert data[:2] == bytes.fromhex("0a24") and UUID4.match(data[2:38].decode())
    assert data[38:44] == bytes.fromhex("1001322e0a24") and UUID4.match(data[44:80].decode())
    assert data[80:] == bytes.fromhex("1a060a0408021003")
    assert data[2:38] != data[44:80]


def test_every_call_draws_new_ids():
    first, second = tw.to_protobuf(obj=x + 1), tw.to_protobuf(x + 1)
    assert first != second and len(first) == len(second)


def latex(e, text):
    e.set_latex(text)
    return e


NAN = float("nan")
a, b, c = tw.Placeholder("a"), tw.Placeholder("b"), tw.Placeholder("c")
T = tw.Placeholder("T", ndim=3)
e_A = tw.Element("e", belong_to=A)
k_T = tw.Element("k", belong_to=T)

# (label, object, node list as tuples, root id)
FLATTENING = [
    ("a float literal", lambda: 2.5, [lit(2.5)], 0),
    ("the integer -1", lambda: tw.NumberLit(-1), [lit(-1)], 0),
    (
        "one placeholder node for three uses",
        lambda: x * y + x + tw.abs(x),
        [("ph", "x", 0), ("ph", "y", 0), ("com", 2, [0, 1]), ("un", 1, 0), ("com", 1, [2, 0, 3])],
        4,
    ),
    (
        "2 and 2.0, 0.0 and -0.0 differ; equal NaNs collapse",
        lambda: tw.max(x, 2, 2.0, 0.0, -0.0, NAN, NAN),
        [("ph", "x", 0), lit(2), lit(2.0), lit(0.0), lit(-0.0), lit(NAN), ("com", 4, [0, 1, 2, 3, 4, 5, 5])],
        6,
    ),
    ("a product of one placeholder twice", lambda: x * x, [("ph", "x", 0), ("com", 2, [0, 0])], 1),
    (
        "placeholders that differ in LaTeX and shape only",
        lambda: tw.min(tw.Placeholder("a", latex="A"), tw.Placeholder("a", shape=[])),
        [("ph", "a", 0), ("com", 3, [0, 0])],
        1,
    ),
    (
        "a sum with LaTeX-carrying terms is flattened, its literals summed",
        lambda: tw.Placeholder("x", latex="X") + latex(y + 2, "Y") + 1,
        [("ph", "x", 0), ("ph", "y", 0), lit(3), ("com", 1, [0, 1, 2])],
        3,
    ),
    ("a sum simplified to one term is that term", lambda: latex(x + 1, "X") + (-1), [("ph", "x", 0)], 0),
    (
        "a product's nested literal joins its leading one",
        lambda: 2 * latex(3 * a * b * c, "P") * z,
        [lit(6), ("ph", "c", 0), ("ph", "a", 0), ("ph", "b", 0), ("ph", "z", 0), ("com", 2, [0, 1, 2, 3, 4])],
        5,
    ),
    (
        "neighbouring powers of one base join",
        lambda: latex(x**2, "P") * x**3,
        [("ph", "x", 0), lit(5), ("bin", 1, 0, 1)],
        2,
    ),
    (
        "a joined power is not joined again",
        lambda: x**1 * latex(x**2, "Q") * x**3,
        [("ph", "x", 0), lit(3), ("bin", 1, 0, 1), ("com", 2, [2, 2])],
        3,
    ),
    (
        "without LaTeX a product keeps its terms",
        lambda: x**2 * y * x**3,
        [("ph", "x", 0), lit(2), ("bin", 1, 0, 1), ("ph", "y", 0), lit(3), ("bin", 1, 0, 4), ("com", 2, [2, 3, 5])],
        6,
    ),
    (
        "a sum inside a minimum is simplified, the minimum is not",
        lambda: tw.min(latex(x + 1, "X") + 2, y),
        [("ph", "x", 0), lit(3), ("com", 1, [0, 1]), ("ph", "y", 0), ("com", 3, [2, 3])],
        4,
    ),
    (
        "unary kinds are renumbered",
        lambda: tw.abs(x) + tw.ceil(x) + tw.floor(x) + tw.ln(x) + tw.log10(x) + tw.log2(x),
        [("ph", "x", 0), ("un", 1, 0), ("un", 2, 0), ("un", 3, 0), ("un", 6, 0), ("un", 5, 0), ("un", 4, 0),
         ("com", 1, [1, 2, 3, 4, 5, 6])],
        7,
    ),
    (
        "power and modulo",
        lambda: (x**y) % 3,
        [("ph", "x", 0), ("ph", "y", 0), ("bin", 1, 0, 1), lit(3), ("bin", 2, 2, 3)],
        4,
    ),
    ("a binary variable without bounds", lambda: b_var, [("dv", 1, "b", [], None, None)], 0),
    (
        "bounds: an expression, a placeholder, a subscripted placeholder",
        lambda: tw.ContinuousVar("c", shape=[N, 2], lower_bound=-1, upper_bound=A)[0, 1]
        + tw.IntegerVar("k", shape=[N, 2], lower_bound=x, upper_bound=tw.Placeholder("B", ndim=3)[1])[1, 0],
        [("ph", "N", 0), lit(2), lit(-1), ("ph", "A", 2), ("dv", 3, "c", [0, 1], (1, 2), (2, 3)), lit(0), lit(1),
         ("sub", 0, 3, 4, [5, 6]), ("ph", "x", 0), ("ph", "B", 3), ("sub", 2, 1, 9, [6]),
         ("dv", 2, "k", [0, 1], (1, 8), (3, 10)), ("sub", 0, 3, 11, [6, 5]), ("com", 1, [7, 12])],
        13,
    ),
    (
        "subscripted placeholders, elements and variables",
        lambda: A[i, 0] + e_A[1] + tw.SemiIntegerVar("s", shape=[2], lower_bound=1, upper_bound=2)[0]
        + tw.SemiContinuousVar("t", lower_bound=0, upper_bound=1),
        [("ph", "A", 2), lit(0), ("ph", "N", 0), ("el", "i", 0, ("range", 1, 2)), ("sub", 0, 1, 0, [3, 1]),
         ("el", "e", 1, ("bound", 1, 0)), lit(1), ("sub", 0, 2, 5, [6]), lit(2), ("dv", 4, "s", [8], (1, 6), (1, 8)),
         ("sub", 0, 3, 9, [1]), ("dv", 5, "t", [], (1, 1), (1, 6)), ("com", 1, [4, 7, 10, 11])],
        12,
    ),
    (
        "elements over an element and over subscripts",
        lambda: tw.sum(tw.Element("f", belong_to=e_A),
                       tw.sum(tw.Element("g", belong_to=A[1]), tw.sum(tw.Element("h", belong_to=k_T[0]), x))),
        [("ph", "A", 2), ("el", "e", 1, ("bound", 1, 0)), ("el", "f", 0, ("bound", 2, 1)), lit(1),
         ("sub", 1, 1, 0, [3]), ("el", "g", 0, ("bound", 3, 4)), ("ph", "T", 3), ("el", "k", 2, ("bound", 1, 6)),
         lit(0), ("sub", 1, 2, 7, [8]), ("el", "h", 0, ("bound", 4, 9)), ("ph", "x", 0), ("red", 1, 10, None, 11),
         ("red", 1, 5, None, 12), ("red", 1, 2, None, 13)],
        14,
    ),
    (
        "array lengths of each kind of array",
        lambda: A.len_at(1) + e_A.len_at(0) + A[0].len_at(0) + k_T[0].len_at(0),
        [("ph", "A", 2), ("len", 1, 0, 1), ("el", "e", 1, ("bound", 1, 0)), ("len", 2, 2, 0), lit(0),
         ("sub", 1, 1, 0, [4]), ("len", 3, 5, 0), ("ph", "T", 3), ("el", "k", 2, ("bound", 1, 7)),
         ("sub", 1, 2, 8, [4]), ("len", 4, 9, 0), ("com", 1, [1, 3, 6, 10])],
        11,
    ),
    (
        "a reduction with and without a condition",
        lambda: tw.sum((i, i != 1), x) + tw.prod(i, x),
        [lit(0), ("ph", "N", 0), ("el", "i", 0, ("range", 0, 1)), lit(1), ("bin", 4, 2, 3), ("ph", "x", 0),
         ("red", 1, 2, 4, 5), ("red", 2, 2, None, 5), ("com", 1, [6, 7])],
        8,
    ),
    ("the condition x <= 3", lambda: x <= 3, [("ph", "x", 0), lit(3), ("bin", 6, 0, 1)], 2),
    (
        "logical combinations are written as nested",
        lambda: ((x == 1) & (y != 2)) & (x > 0) | (x >= 1) ^ (x < 2),
        [("ph", "x", 0), lit(1), ("bin", 3, 0, 1), ("ph", "y", 0), lit(2), ("bin", 4, 3, 4), ("com", 5, [2, 5]),
         lit(0), ("bin", 7, 0, 7), ("com", 5, [6, 8]), ("bin", 8, 0, 1), ("bin", 5, 0, 4), ("com", 7, [10, 11]),
         ("com", 6, [9, 12])],
        13,
    ),
]


@pytest.mark.parametrize("label, build, want, root", FLATTENING, ids=[row[0] for row in FLATTENING])
def test_flattening(flat, label, build, want, root):
    got, got_root = flat(build())
    assert (got, got_root) == (want, root)


# --- problems, constraints, penalty terms ---

s = tw.Element("s", belong_to=N)
t = tw.Element("t", belong_to=N)
v = tw.BinaryVar("v", shape=[N])


def test_new_problem(written):
    p = written(tw.Problem("knapsack", sense=tw.ProblemSense.MAXIMIZE)).problem
    assert UUID4.match(p.id) and p.name == "knapsack" and p.sense == 2
    assert nodes(p.objective_function) == [lit(0)] and p.objective_function.root_id == 0
    assert len(p.constraints) == 0 and len(p.custom_penalty_terms) == 0


def test_problem_with_constraints_and_penalty_terms(written):
    problem = tw.Problem("p")
    problem += tw.sum(s, v[s])
    problem += tw.Constraint("one", tw.sum(s, v[s]) == 1)
    problem += tw.Constraint("pairs", v[s] + v[t] <= 1, forall=[s, (t, t != s)])
    problem += tw.CustomPenaltyTerm("pen", v[s] * v[s], forall=s)
    p = written(problem).problem
    assert p.sense == 1 and p.name == "p"
    assert nodes(p.objective_function)[-1][0] == "red"
    assert sorted(p.constraints) == ["one", "pairs"] and list(p.custom_penalty_terms) == ["pen"]
    one, pairs, pen = p.constraints["one"], p.constraints["pairs"], p.custom_penalty_terms["pen"]
    assert (one.name, one.sense, pairs.sense) == ("one", 1, 2)
    assert len({one.id, pairs.id, pen.id, p.id, one.left.id, one.right.id}) == 6
    assert nodes(one.right) == [lit(1)]
    # No forall: the list is there and empty.
    assert one.HasField("forall_list") and not one.forall_list.indices and not one.forall_list.expr_nodes
    # One node list for both entries: the set of s and t is written once.
    forall = pairs.forall_list
    assert nodes(forall) == [lit(0), ("ph", "N", 0), ("el", "s", 0, ("range", 0, 1)),
                             ("el", "t", 0, ("range", 0, 1)), ("bin", 4, 3, 2)]
    assert [(ix.element_id, ix.condition_id if ix.HasField("condition_id") else None) for ix in forall.indices] == [
        (2, None), (3, 4)]
    assert pen.name == "pen" and [ix.element_id for ix in pen.forall_list.indices] == [2]


def test_constraint_and_penalty_term_bodies(written):
    c = written(tw.Constraint("c", b_var >= 1)).constraint
    assert (c.name, c.sense) == ("c", 3)
    assert nodes(c.left) == [("dv", 1, "b", [], None, None)] and nodes(c.right) == [lit(1)]
    p = written(tw.CustomPenaltyTerm("q", b_var * 2)).custom_penalty_term
    assert p.name == "q" and nodes(p.term) == [lit(2), ("dv", 1, "b", [], None, None), ("com", 2, [0, 1])]
    assert p.HasField("forall_list")


def test_a_condition_object_has_an_expr_body(written):
    header = written((x <= 1) | (x >= 2))
    assert header.WhichOneof("body") == "expr"
    assert nodes(header.expr)[header.expr.root_id][:2] == ("com", 6)


# --- refusals ---

UNSUPPORTED = (
    "argument 'obj': failed to extract enum SerializableObject "
    "('Problem | Constraint | CustomPenaltyTerm | Expression | ConditionalExpr')\n"
    "- variant Problem (Problem): TypeError: failed to extract field SerializableObject::Problem.0, "
    "caused by TypeError: '{t}' object cannot be converted to 'Problem'\n"
    "- variant Constraint (Constraint): TypeError: failed to extract field SerializableObject::Constraint.0, "
    "caused by TypeError: '{t}' object cannot be converted to 'Constraint'\n"
    "- variant CustomPenaltyTerm (CustomPenaltyTerm): TypeError: failed to extract field "
    "SerializableObject::CustomPenaltyTerm.0, caused by TypeError: '{t}' object cannot be converted to "
    "'CustomPenaltyTerm'\n"
    "- variant Expression (Expression): TypeError: failed to extract field SerializableObject::Expression.0, "
    "caused by {expression}\n"
    "- variant ConditionalExpr (ConditionalExpr): TypeError: failed to extract field "
    "SerializableObject::ConditionalExpr.0, caused by TypeError: failed to convert into a conditional expression."
)
NOT_EXPRESSION = "TypeError: failed to convert into expression."


@pytest.mark.parametrize(
    "obj, type_name, expression",
    [
        (None, "NoneType", NOT_EXPRESSION),
        ([1, 2], "list", NOT_EXPRESSION),
        (A, "Placeholder", NOT_EXPRESSION),
        (
            v[:],
            "DummyIndexedVar",
            "ModelingError: dummy indexed BinaryVar with name 'v' must be called the `sum` or `prod` method to be "
            "converted into an expression.",
        ),
    ],
)
def test_unsupported_objects(obj, type_name, expression):
    with pytest.raises(TypeError) as info:
        tw.to_protobuf(obj)
    assert str(info.value) == UNSUPPORTED.format(t=type_name, expression=expression)


def test_arguments():
    assert tw.to_protobuf.__text_signature__ == "(obj)"
    for call in (lambda: tw.to_protobuf(), lambda: tw.to_protobuf(1, 2), lambda: tw.to_protobuf(o=1)):
        with pytest.raises(TypeError):
            call()


def test_an_element_over_a_subscripted_variable_is_refused():
    element = tw.Element("i", belong_to=tw.BinaryVar("m", shape=[2, 2])[0])
    with pytest.raises(tw.ProtobufSerializationError) as info:
        tw.to_protobuf(tw.sum(element, x))
    assert str(info.value) == (
        "the element `i` belongs to a subscripted decision variable, which the model format cannot store"
    )


# --- sizes ---


def test_shared_subtrees_are_written_once():
    e = x + 1
    for _ in range(60):
        e = tw.min(e, e)
    start = time.perf_counter()
    data = tw.to_protobuf(e)
    assert time.perf_counter() - start < 1.0
    assert len(data) < 2000


def test_sums_sharing_a_term_buffer_are_walked_once(flat):
    # Each step appends `e * 2` to the term buffer that the earlier sums
    # share: 2^200 paths over 402 distinct nodes.
    e = x
    for _ in range(200):
        e = e + e * 2
    start = time.perf_counter()
    data = tw.to_protobuf(e)
    assert time.perf_counter() - start < 1.0
    nodes_, root = flat(e)
    assert len(nodes_) == 402 and nodes_[root] == ("com", 1, [0] + list(range(2, 402, 2)))
    # Its expansion is far past what reading accepts; a smaller one reads
    # back equal.
    with pytest.raises(tw.ProtobufDeserializationError, match="expand to more than"):
        tw.from_protobuf(data)
    small = x
    for _ in range(16):
        small = small + small * 2
    assert tw.is_same(tw.from_protobuf(tw.to_protobuf(small)), small)


def test_ctrl_c_stops_writing(shared_buffer_code):
    setup = shared_buffer_code(400) + "before = written(s)"
    assert seconds_to_interrupt("tw.to_protobuf(big)", setup, "assert written(s) == before") < SECOND


def test_large_and_deep_trees(written):
    n = 100_000
    total = x
    for k in range(1, n):
        total = total + tw.Placeholder(f"p{k}")
    expr = written(total).expr
    assert len(expr.expr_nodes) == n + 1 and expr.root_id == n
    assert node(expr.expr_nodes[n]) == ("com", 1, list(range(n)))
    deep = x
    for _ in range(1_000_000):
        deep = tw.abs(deep)
    expr = written(deep).expr
    assert len(expr.expr_nodes) == 1_000_001 and node(expr.expr_nodes[-1]) == ("un", 1, 999_999)
