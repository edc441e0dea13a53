"""The qeld package decodes the bytes that the native encoder writes.

The hex vectors are the ones the native encoder tests pin
(tests/native/qeld_encode_test.cpp), so a value read here is the value the
encoder meant.
"""

import math

import pytest
from google.protobuf.message import DecodeError

import qeld.v1


def read(cls, hex_bytes):
    return cls.from_bytes(bytes.fromhex(hex_bytes))


def test_functions_of_every_form():
    f = read(qeld.v1.Function, "09 00 00 00 00 00 00 F0 3F")
    assert (f.WhichOneof("function"), f.constant) == ("constant", 1.0)

    f = read(qeld.v1.Function, "12 0D 0A 0B 08 03 11 00 00 00 00 00 00 00 40")
    assert f.WhichOneof("function") == "linear"
    assert [(t.id, t.coefficient) for t in f.linear.terms] == [(3, 2.0)]
    assert f.linear.constant == 0.0

    f = read(qeld.v1.Function, "12 02 0A 00")
    assert [(t.id, t.coefficient) for t in f.linear.terms] == [(0, 0.0)]

    f = read(qeld.v1.Function, "1A 11 0A 01 00 12 02 AC 02 1A 08 00 00 00 00 00 00 F0 3F")
    q = f.quadratic
    assert (list(q.rows), list(q.columns), list(q.values)) == ([0], [300], [1.0])
    assert not q.HasField("linear")

    f = read(qeld.v1.Function, "1A 02 22 00")
    assert f.quadratic.HasField("linear") and len(f.quadratic.linear.terms) == 0

    f = read(qeld.v1.Function, "22 0B 0A 09 11 00 00 00 00 00 00 F0 3F")
    assert [(list(m.ids), m.coefficient) for m in f.polynomial.terms] == [([], 1.0)]

    assert qeld.v1.Function.from_bytes(b"").WhichOneof("function") is None


def test_decision_variables():
    v = read(qeld.v1.DecisionVariable, "1A 09 11 00 00 00 00 00 00 F0 3F")
    assert v.HasField("bound") and (v.bound.lower, v.bound.upper) == (0.0, 1.0)
    assert not v.HasField("name")

    v = read(qeld.v1.DecisionVariable, "1A 09 09 00 00 00 00 00 00 F0 FF")
    assert v.bound.lower == -math.inf

    v = read(qeld.v1.DecisionVariable, "2A 0A FF FF FF FF FF FF FF FF FF 01")
    assert list(v.subscripts) == [-1]

    v = read(qeld.v1.DecisionVariable, "08 05 10 01 32 03 12 01 76 32 03 0A 01 6B 41 00 00 00 00 00 00 00 00")
    assert (v.id, v.kind) == (5, 1)
    assert dict(v.parameters) == {"": "v", "k": ""}
    assert v.HasField("substituted_value") and v.substituted_value == 0.0


def test_constraints():
    c = read(qeld.v1.Constraint, "08 01 10 02 1A 00 32 01 63 42 01 00")
    assert (c.id, c.equality, c.name, list(c.subscripts)) == (1, 2, "c", [0])
    assert c.HasField("function") and c.function.WhichOneof("function") is None


def test_instances():
    m = read(qeld.v1.Instance, "28 02 3A 00")
    assert m.sense == 2
    assert m.HasField("constraint_hints") and len(m.constraint_hints.one_hot_constraints) == 0
    assert not m.HasField("description") and len(m.constraints) == 0

    m = read(
        qeld.v1.Instance,
        "0A 0C 0A 01 70 1A 00 1A 01 61 22 02 74 77 "
        "1A 09 09 00 00 00 00 00 00 00 00 "
        "28 02 "
        "32 0F 0A 00 0A 0B 08 02 11 00 00 00 00 00 00 F0 3F "
        "3A 0A 12 00 12 06 08 03 12 02 01 02",
    )
    d = m.description
    assert (d.name, list(d.authors), d.created_by, d.HasField("description")) == ("p", ["", "a"], "tw", False)
    assert m.objective.constant == 0.0
    assert dict(m.parameters.entries) == {0: 0.0, 2: 1.0}
    hints = [(h.constraint_id, list(h.decision_variables)) for h in m.constraint_hints.one_hot_constraints]
    assert hints == [(0, []), (3, [1, 2])]


@pytest.mark.parametrize(
    "cls, data",
    [
        (qeld.v1.Instance, b"\x0a\x05ab"),  # length beyond the end
        (qeld.v1.Function, b"\x12"),  # key without a length
        (qeld.v1.Constraint, b"\x08\xff"),  # unfinished varint
        (qeld.v1.DecisionVariable, b"\x07"),  # wire type 7 does not exist
    ],
)
def test_malformed_bytes_raise(cls, data):
    with pytest.raises(DecodeError):
        cls.from_bytes(data)


def test_fields_read_as_attributes_only():
    v = qeld.v1.DecisionVariable.from_bytes(b"")
    assert v.id == 0 and v.kind == 0 and list(v.subscripts) == []
    with pytest.raises(AttributeError):
        v.no_such_field
