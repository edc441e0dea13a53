# from_protobuf: round trips of to_protobuf, and buffers built by hand
# through the schema of tests/fixtures/model_format.proto, with every check
# in its order.
import math
import struct
import time

import pytest

import tarnwick as tw
from child_interrupt import SECOND, seconds_to_interrupt

DE = tw.ProtobufDeserializationError

N = tw.Placeholder("N")
A = tw.Placeholder("A", ndim=2)
i = tw.Element("i", belong_to=N)
j = tw.Element("j", belong_to=(0, N))
k = tw.Element("k", belong_to=A)
x = tw.BinaryVar("x", shape=[N, N])
y = tw.IntegerVar("y", shape=[N], lower_bound=0, upper_bound=A[0])
z = tw.ContinuousVar("z", lower_bound=-1.5, upper_bound=N)
s = tw.SemiIntegerVar("s", shape=[2], lower_bound=1, upper_bound=tw.Placeholder("U", ndim=1))
c = tw.SemiContinuousVar("c", lower_bound=1, upper_bound=3)


def full_problem():
    p = tw.Problem("prob", sense=tw.ProblemSense.MAXIMIZE)
    p += tw.sum([i, j], x[i, j] * A[i, j]) + tw.prod((i, i != 1), y[i]) + z * s[0] + c
    p += tw.Constraint("one", tw.sum(j, x[i, j]) == 1, forall=[(i, (i > 0) & (i < N - 1))])
    p += tw.Constraint("cap", y[i] <= A.len_at(0), forall=[i])
    p += tw.Constraint("rows", tw.sum(k, k[0]) * z >= 1)
    p += tw.CustomPenaltyTerm("pen", (tw.sum((j, j != i), x[i, j]) - 1) ** 2, forall=i)
    return p


ROUND_TRIPS = [
    ("a problem", full_problem),
    ("an empty problem", lambda: tw.Problem("empty")),
    ("a constraint", lambda: tw.Constraint("c", x[i, j] + y[i] <= 2, forall=[i, (j, j != i)])),
    ("a penalty term", lambda: tw.CustomPenaltyTerm("p", z * c)),
    ("a conditional sum", lambda: tw.sum((j, (j != 1) | (j == 2) ^ (j < 3)), tw.abs(N) % j)),
    ("a condition", lambda: tw.Placeholder("x") <= 3),
    ("a logical combination", lambda: (N > 1) & (N < 3) & (N != 2)),
    ("an expression", lambda: tw.min(N, tw.ceil(N) ** 2, tw.max(tw.floor(N), tw.ln(N), tw.log10(N), tw.log2(N)))),
    ("a subscripted variable", lambda: s[1]),
    ("a semi-continuous variable", lambda: c),
]


@pytest.mark.parametrize("label, build", ROUND_TRIPS, ids=[r[0] for r in ROUND_TRIPS])
def test_round_trip(label, build):
    obj = build()
    data = tw.to_protobuf(obj)
    for buf in (data, bytearray(data), type("Sub", (bytes,), {})(data)):
        back = tw.from_protobuf(buf)
        assert type(back) is type(obj)
        assert tw.is_same(back, obj)


def test_numbers_read_back_bit_for_bit():
    assert tw.from_protobuf(buf=tw.to_protobuf(-1)).value == -1
    assert tw.from_protobuf(tw.to_protobuf(2**63 - 1)).value == 2**63 - 1
    negative_zero = tw.from_protobuf(tw.to_protobuf(-0.0)).value
    assert negative_zero == 0.0 and math.copysign(1.0, negative_zero) == -1.0
    assert math.isnan(tw.from_protobuf(tw.to_protobuf(float("nan"))).value)


def test_problem_fields_are_assembled_as_read():
    back = tw.from_protobuf(tw.to_protobuf(full_problem()))
    assert back.name == "prob" and back.sense == tw.ProblemSense.MAXIMIZE
    assert list(back.constraints) == ["cap", "one", "rows"] and list(back.custom_penalty_terms) == ["pen"]


def test_arguments():
    assert tw.from_protobuf.__text_signature__ == "(buf)"
    with pytest.raises(TypeError) as info:
        tw.from_protobuf("x")
    assert str(info.value) == "argument 'buf': 'str' object cannot be converted to '`bytes` or `bytearray`'"
    with pytest.raises(TypeError) as info:
        tw.from_protobuf(memoryview(b""))
    assert str(info.value) == "argument 'buf': 'memoryview' object cannot be converted to '`bytes` or `bytearray`'"
    for call in (lambda: tw.from_protobuf(), lambda: tw.from_protobuf(b"", b"")):
        with pytest.raises(TypeError):
            call()


# --- hand-built buffers ---

U64 = 2**64 - 1


def float_bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


@pytest.fixture
def read(model_format):
    """from_protobuf of a Header built from keyword fields (dicts for messages)."""

    def read_header(**fields):
        return tw.from_protobuf(model_format.Header(**fields).SerializeToString())

    return read_header


def expr(nodes, root=0):
    return {"root_id": root, "expr_nodes": nodes}


def ph(name, ndim=0):
    return {"placeholder": {"name": name, "ndim": ndim}}


BIN = {"decision_var": {"type": 1, "name": "b"}}
EQUAL_ONE = {"expr_nodes": [BIN, {"number_lit": {"type": 2, "value": 1}}, {"binary_op": {"kind": 3, "right_id": 1}}]}


def objective(nodes, root=0):
    """A problem whose objective is this node list."""
    return {"version": 1, "problem": {"sense": 1, "objective_function": expr(nodes, root)}}


def body(nodes, root=0):
    return {"version": 1, "expr": expr(nodes, root)}


def constraint(**fields):
    message = {"sense": 1, "left": expr([BIN]), "right": expr([{"number_lit": {"type": 2, "value": 1}}])}
    message.update(fields)
    return {"version": 1, "constraint": message}


NOT_COMMUTATIVE_CONDITION = (
    "failed to decode the input buffer because it contained an invalid op in a conditional expr (Commutative Op that "
    "is not a logical operator"
)
NOT_BINARY_CONDITION = (
    "failed to decode the input buffer because it contained an invalid op in a conditional expr (BinaryOp that is not "
    "a logical operator"
)
NOT_BINARY_OP = "failed to decode the input buffer because it did not contain valid BinaryOp Protobuf message"

# (label, Header fields, exception class, message)
REFUSALS = [
    ("empty buffer", {}, DE,
     "the input schema has an unsupported version: 0. The minimum supported version is 1. Please update the tarnwick "
     "to generate the model."),
    ("version 2", {"version": 2, "expr": expr([ph("x")])}, DE,
     "the input schema has an unsupported version: 2. The maximum supported version is 1. Please update the tarnwick "
     "to receive the model"),
    ("no body", {"version": 1}, DE, "failed to decode the input buffer because it did not contain a Problem message."),
    ("an empty node list", body([], 0), DE,
     "failed to decode the input buffer because it contained the invalid ID of an expression node."),
    ("a sum with a bad term id", body([{"commutative_op": {"kind": 1, "term_ids": [5]}}]), DE,
     NOT_COMMUTATIVE_CONDITION),
    ("a placeholder of ndim 1 as the body", body([ph("x", 1)]), DE, NOT_BINARY_OP),
    ("a placeholder of ndim 2 as an objective", objective([ph("x", 2)]), tw.ModelingError,
     "the dimensionality of the Placeholder { name: x } must be zero, but is actually 2"),
    ("a node with no kind", objective([{}]), DE,
     "failed to decode the input buffer because it did not contain valid Protobuf message"),
    ("a number literal of type 0", objective([{"number_lit": {"value": 1}}]), DE,
     "failed to decode the input buffer because it did not contain a Protobuf message according to the data type of "
     "a number literal."),
    ("a logical kind as an expression", objective([ph("x"), {"commutative_op": {"kind": 5, "term_ids": [0]}}], 1), DE,
     "failed to decode the input buffer because it did not contain valid CommutativeOp Protobuf message"),
    ("terms come before the kind", objective([ph("x"), {"commutative_op": {"kind": 5, "term_ids": [0, 7]}}], 1), DE,
     "the Expression message contained an invalid operand id"),
    ("a comparison kind as an expression", objective([{"binary_op": {"kind": 3, "left_id": 9}}]), DE, NOT_BINARY_OP),
    ("the operand comes before the unary kind", objective([ph("x"), {"unary_op": {"kind": 9, "operand_id": 5}}], 1),
     DE, "the Expression does not contain the id of the operand"),
    ("an unknown unary kind", objective([ph("x"), {"unary_op": {"kind": 9}}], 1), DE,
     "failed to decode the input buffer because it did not contain valid UnaryOp Protobuf message"),
    ("a unary function of a decision variable", objective([BIN, {"unary_op": {"kind": 1}}], 1), tw.ModelingError,
     "the operand of the unary op contains a decision variable"),
    ("a missing right hand side", objective([ph("x"), {"binary_op": {"kind": 1, "right_id": 3}}], 1), DE,
     "the Expression message does not contain the id of the right hand side"),
    ("a number literal as a condition",
     objective([ph("N"), {"element": {"name": "i", "bound": {"type": 1}}}, {"number_lit": {"type": 2, "value": 1}},
                {"reduction_op": {"kind": 1, "index": {"element_id": 1, "condition_id": 2}, "operand_id": 1}}], 3),
     DE, NOT_BINARY_OP),
    ("a power as a condition", body([ph("x"), {"binary_op": {"kind": 1, "right_id": 5}}], 1), DE, NOT_BINARY_CONDITION),
    ("a reduction without index", objective([ph("x"), {"reduction_op": {"kind": 1}}], 1), DE,
     "the Expression message does not contain the id of the index"),
    ("a reduction index that is not an element", objective([ph("x"), {"reduction_op": {"kind": 1, "index": {}}}], 1),
     DE, "failed to decode the input buffer because it did not contain valid Index Protobuf message"),
    ("an unknown reduction kind",
     objective([ph("N"), {"element": {"name": "i", "bound": {"type": 1}}},
                {"reduction_op": {"kind": 3, "index": {"element_id": 1}}}], 2),
     DE, "failed to decode the input buffer because it did not contain valid ReductionOp Protobuf message"),
    ("a type-0 variable reports its missing lower bound first", objective([{"decision_var": {"name": "v"}}]), DE,
     "the DecisionVar message does not contain the lower bound"),
    ("a type-0 variable with bounds",
     objective([ph("x"), {"decision_var": {"name": "v", "lower_bound": {"type": 1}, "upper_bound": {"type": 1}}}], 1),
     DE, "failed to decode the input buffer because it did not contain valid DecisionVar Protobuf message"),
    ("a bound of type 0", objective([{"decision_var": {"type": 2, "name": "v", "lower_bound": {}}}]), DE,
     "failed to decode the input buffer because it did not contain a Protobuf message according to the type of a "
     "decision variable bound."),
    ("a placeholder bound that is a scalar",
     objective([ph("x"), {"decision_var": {"type": 2, "name": "v", "lower_bound": {"type": 2}}}], 1),
     tw.ModelingError, "the placeholder is a scalar"),
    ("a placeholder bound that is not a placeholder",
     objective([BIN, {"decision_var": {"type": 2, "name": "v", "lower_bound": {"type": 2}}}], 1), DE,
     "invalid message: the bound is not a placeholder"),
    ("a subscript of a number", objective([{"number_lit": {"type": 2}}, {"subscript": {"subscript_ids": [0]}}], 1),
     DE, "invalid message"),
    ("a range of equal ends",
     objective([{"number_lit": {"type": 2, "value": 3}}, {"element": {"name": "i", "range": {}}}], 1), ValueError,
     "`Range.start` (= 3) is equal to `Range.end` (= 3)"),
    ("an element without a set", objective([{"element": {"name": "i"}}]), DE,
     "failed to decode the input buffer because it did not contain valid Protobuf message"),
    ("a problem of sense 0 is refused before its objective", {"version": 1, "problem": {}}, DE,
     "failed to decode the input buffer because it did not contain a Protobuf message according to a problem sense."),
    ("a problem without objective", {"version": 1, "problem": {"sense": 2}}, DE,
     "failed to decode the input buffer because it did not contain a Protobuf message according to an objective "
     "function."),
    ("a constraint of sense 4", constraint(sense=4), DE,
     "failed to decode the input buffer because it did not contain a Protobuf message according to a constraint "
     "equality."),
    ("a constraint without left side", {"version": 1, "constraint": {"sense": 1}}, DE,
     "failed to decode the input buffer because a Constraint message has no left side."),
    ("a constraint without right side", constraint(right=None), DE,
     "failed to decode the input buffer because a Constraint message has no right side."),
    ("a constraint without a decision variable", constraint(left=expr([ph("x")])), tw.ModelingError,
     "Constraint expression does not contain a decision variable"),
    ("a penalty term without term", {"version": 1, "custom_penalty_term": {}}, DE,
     "failed to decode the input buffer because a CustomPenaltyTerm message has no term."),
    ("a penalty term without a decision variable", {"version": 1, "custom_penalty_term": {"term": expr([ph("x")])}},
     tw.ModelingError, "the custom penalty term does not contain a decision variable"),
    ("a forall list naming one element twice",
     constraint(forall_list={"indices": [{"element_id": 1}, {"element_id": 1}],
                             "expr_nodes": [ph("N"), {"element": {"name": "i", "bound": {"type": 1}}}]}),
     tw.ModelingError, "forall has duplicated indices"),
    ("a forall index beyond the list", constraint(forall_list={"indices": [{"element_id": 1}]}), DE,
     "the Expression message does not contain the id of the index"),
    ("a forall condition beyond the list",
     constraint(forall_list={"indices": [{"element_id": 1, "condition_id": 4}],
                             "expr_nodes": [ph("N"), {"element": {"name": "i", "bound": {"type": 1}}}]}),
     DE, "the Expression message did not contain the id of the condition"),
    ("truncated bytes", None, DE,
     "failed to decode the input buffer because it did not contain a valid Protobuf message."),
]


@pytest.mark.parametrize("label, fields, cls, text", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals(read, label, fields, cls, text):
    with pytest.raises(cls) as info:
        if fields is None:
            tw.from_protobuf(tw.to_protobuf(N + 1)[:-1])
        else:
            if "constraint" in fields:
                fields["constraint"] = {k: v for k, v in fields["constraint"].items() if v is not None}
            read(**fields)
    assert type(info.value) is cls and str(info.value) == text


def test_what_the_reader_does_not_read(read):
    # An array length's type code is not read: the node it points at decides.
    length = read(**body([ph("A", 2), {"array_length": {"type": 2, "axis": 1}}], 1))
    assert tw.is_same(length, tw.Placeholder("A", ndim=2).len_at(1))
    # A one-term minimum is kept as given; a binary variable's bounds are
    # not read.
    one = read(**body([ph("x"), {"commutative_op": {"kind": 3, "term_ids": [0]}}], 1))
    assert type(one) is tw.MinOp and len(one.terms) == 1
    b = read(**body([ph("x"), {"decision_var": {"type": 1, "name": "b", "lower_bound": {"type": 7}}}], 1))
    assert tw.is_same(b, tw.BinaryVar("b"))


def test_kinds_by_reading(read):
    assert type(read(**body([ph("x"), {"binary_op": {"kind": 3}}], 1))) is tw.EqualOp
    condition = read(**body([ph("x"), {"commutative_op": {"kind": 7, "term_ids": []}}], 1))
    assert type(condition) is tw.XorOp
    assert read(**body([{"number_lit": {"type": 2, "value": U64}}])).value == -1
    negative_zero = read(**body([{"number_lit": {"type": 1, "value": float_bits(-0.0)}}])).value
    assert math.copysign(1.0, negative_zero) == -1.0


@pytest.mark.parametrize("ndim, element_ndim, is_range", [(0, 0, True), (2, 1, False)])
def test_element_over_a_placeholder_bound(read, ndim, element_ndim, is_range):
    e = read(**body([ph("n", ndim), {"element": {"name": "i", "bound": {"type": 3}}},
                     {"array_length": {"array_id": 1}} if element_ndim else {"unary_op": {"kind": 1, "operand_id": 1}}],
                    2))
    element = e.array if element_ndim else e.operand
    assert type(element) is tw.Element
    assert tw.is_same(element, tw.Element("i", belong_to=tw.Placeholder("n", ndim=ndim)))


def test_shared_nodes_are_separate_equal_values(read):
    s3 = read(**body([ph("x"), {"commutative_op": {"kind": 4, "term_ids": [0, 0, 0]}}], 1))
    assert [t.name for t in s3.terms] == ["x", "x", "x"]


def test_map_keys_are_kept(read):
    p = read(version=1, problem={"sense": 1, "objective_function": expr([{"number_lit": {"type": 2}}]),
                                 "constraints": {"c1": dict(constraint()["constraint"], name="c2")}})
    assert list(p.constraints) == ["c1"] and p.constraints["c1"].name == "c2"
    no_forall = p.constraints["c1"]
    assert tw.is_same(no_forall, tw.Constraint("c2", tw.BinaryVar("b") == 1))


# --- untrusted shapes ---

LATER_NODE = "failed to decode the input buffer because a node refers to itself or to a node after it"


@pytest.mark.parametrize(
    "nodes, root",
    [
        ([{"unary_op": {"kind": 1}}], 0),
        ([ph("x"), {"binary_op": {"kind": 1, "right_id": 2}}, ph("y")], 1),
        ([{"commutative_op": {"kind": 1, "term_ids": [1]}}, {"commutative_op": {"kind": 1, "term_ids": [0]}}], 1),
    ],
    ids=["itself", "a later node", "a cycle"],
)
def test_references_to_later_nodes_are_refused(read, nodes, root):
    with pytest.raises(DE) as info:
        read(**objective(nodes, root))
    assert str(info.value) == LATER_NODE


def test_a_doubling_dag_is_refused_at_once(read):
    nodes = [ph("x")] + [{"commutative_op": {"kind": 3, "term_ids": [n, n]}} for n in range(64)]
    start = time.perf_counter()
    for fields in (objective(nodes, 64), body(nodes, 64)):
        with pytest.raises(DE) as info:
            read(**fields)
        assert str(info.value) == (
            "failed to decode the input buffer because its expressions expand to more than 1000000000 nodes"
        )
    assert time.perf_counter() - start < 1.0


def test_a_shared_dag_within_the_cap_reads_back(read):
    e = tw.Placeholder("x") + 1
    for _ in range(20):
        e = tw.min(e, e)
    back = tw.from_protobuf(tw.to_protobuf(e))
    assert type(back) is tw.MinOp and tw.is_same(back.terms[0], back.terms[1])


def test_ctrl_c_stops_reading(shared_buffer_code):
    # 64 MB of sums over one term buffer.
    setup = shared_buffer_code(200) + "data = bytearray(tw.to_protobuf(big))\nkept = bytes(data)\n"
    check = """
    assert data == kept
    assert tw.is_same(tw.from_protobuf(tw.to_protobuf(s)), s)
    """
    assert seconds_to_interrupt("tw.from_protobuf(data)", setup, check) < SECOND


def test_a_million_deep_chain_reads_back():
    chain = tw.Placeholder("x")
    for _ in range(1_000_000):
        chain = tw.abs(chain)
    back = tw.from_protobuf(tw.to_protobuf(chain))
    assert type(back) is tw.AbsOp
    del back, chain
