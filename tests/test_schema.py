# Problem.get_problem_schema: which instance data a problem needs.
import pytest

import tarnwick as tw

N = tw.Placeholder("N", dtype=tw.DataType.INTEGER)
M = tw.Placeholder("M")
x = tw.BinaryVar("x")


def problem_using(*expressions):
    p = tw.Problem("p")
    for e in expressions:
        p += e
    return p


def same_entries(actual, expected):
    """Dict equality with expression objects compared by is_same (== builds a condition)."""
    assert list(actual) == list(expected)
    for key in expected:
        a, e = actual[key], expected[key]
        if isinstance(e, dict):
            same_entries(a, e)
        elif isinstance(e, list):
            assert len(a) == len(e)
            for u, v in zip(a, e):
                assert (u is None and v is None) or tw.is_same(u, v)
        elif isinstance(e, tw.DataType):
            assert type(a) is tw.DataType and a == e
        else:
            assert a == e and type(a) is type(e)


def test_example_schema():
    c = tw.Placeholder("c", dtype=tw.DataType.FLOAT, shape=(N,))
    i = tw.Element("i", belong_to=N)
    schema = problem_using(tw.sum(i, c[i] * x)).get_problem_schema()
    same_entries(
        schema,
        {
            "version": "0",
            "inputs": {
                "N": tw.DataType.INTEGER,
                "c": {"element": tw.DataType.FLOAT, "dim": 1, "shape": [N], "constructor": "array"},
            },
        },
    )
    assert type(schema["inputs"]["c"]["shape"][0]) is tw.Placeholder


def test_no_placeholders():
    assert problem_using(x).get_problem_schema() == {"version": "0", "inputs": {}}


def entry_of(placeholder, *extra):
    """The schema entry of a placeholder used through its length."""
    expr = placeholder.len_at(0) if placeholder.ndim > 0 else placeholder
    return problem_using(expr * x, *extra).get_problem_schema()["inputs"][placeholder.name]


def test_entry_forms():
    same_entries(
        entry_of(tw.Placeholder("a", ndim=2)),
        {"element": tw.DataType.FLOAT, "dim": 2, "shape": None, "constructor": "array"},
    )
    same_entries(
        entry_of(tw.Placeholder("a", shape=(N, None), dtype=tw.DataType.INTEGER)),
        {"element": tw.DataType.INTEGER, "dim": 2, "shape": [N, None], "constructor": "array"},
    )
    same_entries(
        entry_of(tw.Placeholder("a", shape=(M + 1,), jagged=True)),
        {"element": tw.DataType.FLOAT, "dim": 1, "shape": [M + 1], "constructor": "jagged_array"},
    )
    # A jagged scalar is a scalar; no dtype is FLOAT.
    assert entry_of(tw.Placeholder("a", jagged=True)) == tw.DataType.FLOAT
    assert entry_of(tw.Placeholder("a", ndim=0, dtype=tw.DataType.INTEGER)) == tw.DataType.INTEGER


def test_length_expressions_keep_their_class():
    a = tw.Placeholder("a", ndim=1)
    b = tw.Placeholder("b", shape=(a.len_at(0), N * 2))
    shape = entry_of(b)["shape"]
    assert [type(s).__name__ for s in shape] == ["ArrayLength", "MulOp"]
    assert tw.is_same(shape[0], a.len_at(0)) and tw.is_same(shape[1], N * 2)


def test_placeholders_met_only_in_shapes_and_bounds():
    L = tw.Placeholder("L")
    U = tw.Placeholder("U")
    K = tw.Placeholder("K")
    c = tw.Placeholder("c", shape=(L,))
    y = tw.IntegerVar("y", shape=(K,), lower_bound=0, upper_bound=U)
    i = tw.Element("i", belong_to=K)
    inputs = problem_using(c.len_at(0) * x, tw.sum(i, y[i])).get_problem_schema()["inputs"]
    assert list(inputs) == ["K", "L", "U", "c"]


def test_inputs_in_byte_order():
    names = ["b", "a", "B", "_", "A1", "A10", "A2"]
    p = problem_using(*[tw.Placeholder(n) * x for n in names])
    assert list(p.get_problem_schema()["inputs"]) == sorted(names)


def test_last_placeholder_met_wins():
    # The objective is walked before the constraints.
    first = tw.Placeholder("a", dtype=tw.DataType.INTEGER)
    last = tw.Placeholder("a", dtype=tw.DataType.FLOAT)
    p = problem_using(first * x)
    p += tw.Constraint("c", last * x <= 1)
    assert p.get_problem_schema()["inputs"]["a"] == tw.DataType.FLOAT


# (The constructor of Placeholder already refuses lengths of one or more
# dimensions.)
@pytest.mark.parametrize(
    "length, message",
    [
        (tw.BinaryVar("v"), "DecisionVar is not allowed in dimension"),
        (N + tw.BinaryVar("v"), "DecisionVar is not allowed in dimension"),
    ],
)
def test_refused_lengths(length, message):
    p = problem_using(tw.Placeholder("c", shape=(length,)).len_at(0) * x)
    with pytest.raises(tw.ModelingError, match=f"^{message}$"):
        p.get_problem_schema()


def test_scalar_operands_as_lengths():
    a = tw.Placeholder("a", ndim=1)
    i = tw.Element("i", belong_to=N)
    for length in (a[i], a.len_at(0), i):
        c = tw.Placeholder("c", shape=(length,))
        p = problem_using(tw.sum(i, c.len_at(0) * x))
        assert tw.is_same(p.get_problem_schema()["inputs"]["c"]["shape"][0], length)
