# Problem.generate_random_dataset and generate_random_instance: the draw
# order, reproducibility, lengths from shapes, hints and failures.
import math

import numpy as np
import pytest

import tarnwick as tw

MASK = (1 << 64) - 1
x = tw.BinaryVar("x")
N = tw.Placeholder("N", dtype=tw.DataType.INTEGER)


class Oracle:
    """The generator as written down: xoshiro256** seeded by SplitMix64,
    with the bounded size draw and the closed float draw."""

    def __init__(self, seed):
        self.s = []
        for _ in range(4):
            seed = (seed + 0x9E3779B97F4A7C15) & MASK
            z = seed
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
            self.s.append(z ^ (z >> 31))

    def next(self):
        s = self.s
        rotl = lambda v, k: ((v << k) | (v >> (64 - k))) & MASK
        result = (rotl((s[1] * 5) & MASK, 7) * 9) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return result

    def size(self, lo, hi):
        n = hi - lo + 1
        zone = ((n << (64 - n.bit_length())) & MASK) - 1
        while True:
            m = self.next() * n
            if m & MASK <= zone:
                return lo + (m >> 64)

    def closed(self, a, b):
        below_one = 1.0 - 2.0**-52
        scale = (b - a) / below_one
        while scale * below_one + a > b:
            scale = math.nextafter(scale, -math.inf)
        return (self.next() >> 12) * 2.0**-52 * scale + a


def problem_using(*expressions):
    p = tw.Problem("p")
    for e in expressions:
        p += e * x
    return p


def test_independent_placeholders_are_drawn_last_name_first():
    p = problem_using(tw.Placeholder("a"), tw.Placeholder("b"), tw.Placeholder("c"))
    data = p.generate_random_dataset(seed=7)
    oracle = Oracle(7)
    expected = {name: oracle.closed(-1.0, 1.0) for name in ["c", "b", "a"]}
    assert list(data) == ["a", "b", "c"]
    assert data == expected


def test_lengths_before_elements_and_jagged_depth_first():
    dense = tw.Placeholder("d", shape=(None, None))
    jagged = tw.Placeholder("j", shape=(None, None), jagged=True)
    data = problem_using(dense.len_at(0), jagged.len_at(0)).generate_random_dataset(seed=11)
    oracle = Oracle(11)
    # "j" first (independent names in descending order): each row's length
    # just before its elements.
    rows = [[oracle.closed(-1.0, 1.0) for _ in range(oracle.size(1, 5))] for _ in range(oracle.size(1, 5))]
    assert isinstance(data["j"], tw.JaggedArray) and data["j"].dim == 2
    assert data["j"] == tw.JaggedArray(rows)
    # Then "d": both lengths, then the elements row-major.
    shape = (oracle.size(1, 5), oracle.size(1, 5))
    elements = [oracle.closed(-1.0, 1.0) for _ in range(shape[0] * shape[1])]
    np.testing.assert_array_equal(data["d"], np.array(elements).reshape(shape))


def test_the_same_seed_gives_the_same_data():
    c = tw.Placeholder("c", shape=(N, None))
    j = tw.Placeholder("j", shape=(None, None, None), jagged=True)
    p = problem_using(c.len_at(0), j.len_at(0))
    options = {"N": {"value": (2, 6)}}
    first = p.generate_random_dataset(options=options, seed=5)
    second = p.generate_random_dataset(options=options, seed=5)
    assert first.keys() == second.keys() == {"N", "c", "j"}
    assert first["N"] == second["N"]
    np.testing.assert_array_equal(first["c"], second["c"])
    assert first["j"] == second["j"]
    other = p.generate_random_dataset(options=options, seed=6)
    assert not (other["c"].shape == first["c"].shape and np.array_equal(other["c"], first["c"]))
    # Without a seed, entropy: two calls almost surely differ.
    a, b = (p.generate_random_dataset(options=options)["c"] for _ in range(2))
    assert not (a.shape == b.shape and np.array_equal(a, b))


@pytest.mark.parametrize("seed", [0, 1, 2**63, 2**64 - 1, np.uint64(3)])
def test_every_seed_works(seed):
    data = problem_using(tw.Placeholder("a")).generate_random_dataset(seed=seed)
    assert -1.0 <= data["a"] <= 1.0


def test_documented_example():
    import builtins

    c = tw.Placeholder("c", dtype=tw.DataType.FLOAT, shape=(N,))
    i = tw.Element("i", belong_to=(0, N))
    p = tw.Problem("p")
    p += tw.sum(i, c[i] * x)
    for seed in range(20):
        data = p.generate_random_dataset(
            options={"N": {"value": builtins.range(10, 20)}, "c": {"value": tw.range.value.closed(-1.0, 1.0)}},
            seed=seed,
        )
        assert list(data) == ["N", "c"]
        assert type(data["N"]) is float and data["N"].is_integer() and 10.0 <= data["N"] <= 19.0
        assert isinstance(data["c"], np.ndarray) and data["c"].dtype == np.float64
        assert data["c"].shape == (int(data["N"]),)
        assert ((-1.0 <= data["c"]) & (data["c"] <= 1.0)).all()


def test_lengths_follow_shape_expressions():
    a = tw.Placeholder("a", shape=(None,))
    M = tw.Placeholder("M", dtype=tw.DataType.INTEGER)
    b = tw.Placeholder("b", shape=(a.len_at(0), M + 1))
    data = problem_using(b.len_at(0)).generate_random_dataset(options={"M": {"value": (1, 4)}}, seed=3)
    assert data["b"].shape == (len(data["a"]), int(data["M"]) + 1)


def test_default_value_range_gives_integer_lengths_zero():
    c = tw.Placeholder("c", shape=(N,))
    data = problem_using(c.len_at(0)).generate_random_dataset(seed=1)
    assert data["N"] == 0.0 and data["c"].shape == (0,)


def test_integer_elements_are_truncated_toward_zero():
    # Negative draws stay negative whole numbers; never -0.0.
    a = tw.Placeholder("a", shape=(None,), dtype=tw.DataType.INTEGER)
    for value, expected in [((-5, -1), {-4.0, -3.0, -2.0, -1.0}), (tw.range.value.open(-1, 1), {0.0})]:
        data = problem_using(a.len_at(0)).generate_random_dataset(options={"a": {"size": 50, "value": value}}, seed=2)
        assert set(data["a"]) == expected
        assert not np.signbit(data["a"][data["a"] == 0.0]).any()


def test_negative_integer_lengths_are_refused():
    # INTEGER draws keep their sign, so a negative length is no length.
    c = tw.Placeholder("c", shape=(N,))
    with pytest.raises(tw.ModelingError, match="^Expected an integer, but got -[12]$"):
        problem_using(c.len_at(0)).generate_random_dataset(options={"N": {"value": (-2.5, -1)}}, seed=0)


def test_free_axes_of_a_dense_array_share_one_draw():
    c = tw.Placeholder("c", shape=(3, None))
    data = problem_using(c.len_at(0)).generate_random_dataset(seed=4)
    assert data["c"].shape[0] == 3


def test_jagged_rows_draw_their_own_lengths():
    j = tw.Placeholder("j", shape=(None, 2), jagged=True)
    p = problem_using(j.len_at(0))
    data = p.generate_random_dataset(seed=4)
    assert isinstance(data["j"], tw.JaggedArray) and data["j"].dim == 2
    assert all(data["j"].size_at([k]) == 2 for k in range(data["j"].size_at([])))
    j3 = tw.Placeholder("j", shape=(3, None), jagged=True)
    lengths = set()
    for seed in range(10):
        data = problem_using(j3.len_at(0)).generate_random_dataset(seed=seed)
        lengths.add(tuple(data["j"].size_at([k]) for k in range(3)))
    assert any(len(set(row)) > 1 for row in lengths)


def test_jagged_outer_list_drawn_empty_has_depth_one():
    j = tw.Placeholder("j", shape=(None, None), jagged=True)
    zero = {"start": {"Included": 0}, "end": {"Included": 0}}
    data = problem_using(j.len_at(0)).generate_random_dataset(options={"j": {"size": zero}}, seed=0)
    assert data["j"] == tw.JaggedArray([]) and data["j"].dim == 1


def test_an_option_replaces_the_default_hint_whole():
    c = tw.Placeholder("c", shape=(None,))
    p = problem_using(c.len_at(0))
    lengths = {
        len(p.generate_random_dataset(default={"size": (2, 3)}, options={"c": {"value": (0, 1)}}, seed=s)["c"])
        for s in range(40)
    }
    assert lengths == {1, 2, 3, 4, 5}
    only_default = {len(p.generate_random_dataset(default={"size": (2, 3)}, seed=s)["c"]) for s in range(10)}
    assert only_default == {2}


def test_unknown_option_names_are_ignored():
    p = problem_using(tw.Placeholder("a"))
    assert p.generate_random_dataset(options={"zzz": {"value": 5}}, seed=1) == p.generate_random_dataset(seed=1)


def test_positional_arguments_follow_the_binding_order():
    p = problem_using(tw.Placeholder("a"), tw.Placeholder("b"))
    assert p.generate_random_dataset({}, {}, 7) == p.generate_random_dataset(seed=7)
    assert p.generate_random_dataset(seed=None).keys() == {"a", "b"}


def test_no_placeholders():
    p = problem_using(tw.NumberLit(1))
    assert p.generate_random_dataset() == {}


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"default": None}, TypeError, "^argument 'default': Unsupported type for instance data hint: <class 'NoneType'>$"),
        ({"default": []}, TypeError, "^argument 'default': Unsupported type for instance data hint: <class 'list'>$"),
        ({"options": None}, TypeError, "^argument 'options': "),
        ({"options": {1: {}}}, TypeError, "^argument 'options': "),
        ({"options": {"a": 3}}, TypeError, "^argument 'options': Unsupported type for instance data hint: <class 'int'>$"),
        ({"default": {"size": 2.5}}, TypeError, "^argument 'default': failed to convert into size range"),
        ({"seed": -1}, OverflowError, ""),
        ({"seed": 2**64}, OverflowError, ""),
        ({"seed": 1.0}, TypeError, "^argument 'seed': "),
        ({"default": {"size": (5, 3)}}, ValueError, "^Invalid range: "),
    ],
)
def test_argument_errors(kwargs, error, message):
    p = problem_using(tw.Placeholder("a"))
    with pytest.raises(error, match=message or None):
        p.generate_random_dataset(**kwargs)


def test_generation_failures():
    i = tw.Element("i", belong_to=N)
    cases = [
        (tw.Placeholder("y", ndim=1), ValueError, '^Placeholder "y": no shape is given!$'),
        (tw.Placeholder("q\"", ndim=2), ValueError, r'^Placeholder "q\\"": no shape is given!$'),
        (tw.Placeholder("c", shape=(tw.Placeholder("F"),)), tw.ModelingError, "^Expected an integer, but got "),
        (tw.Placeholder("c", shape=(i,)), tw.InterpreterError, "^Unbound element 'i' is used$"),
    ]
    for placeholder, error, message in cases:
        p = problem_using(placeholder.len_at(0))
        with pytest.raises(error, match=message):
            p.generate_random_dataset(seed=0)


@pytest.mark.parametrize("value, text", [(-1, "-1"), (2.5, "2.5"), (-0.5, "-0.5"),
                                         (2.0**64, "18446744073709552000")])
def test_lengths_must_be_whole_and_non_negative(value, text):
    F = tw.Placeholder("F")
    p = problem_using(tw.Placeholder("c", shape=(F,)).len_at(0))
    with pytest.raises(tw.ModelingError, match=f"^Expected an integer, but got {text}$"):
        p.generate_random_dataset(options={"F": {"value": value}}, seed=0)


def test_huge_lengths_are_exhausted_memory():
    c = tw.Placeholder("c", shape=(None, None))
    p = problem_using(c.len_at(0))
    with pytest.raises(MemoryError):
        p.generate_random_dataset(default={"size": 2**62}, seed=0)


def test_the_problem_is_left_unchanged():
    c = tw.Placeholder("c", shape=(N,))
    p = problem_using(c.len_at(0))
    before = p.get_problem_schema()
    p.generate_random_dataset(seed=0)
    assert list(p.get_problem_schema()["inputs"]) == list(before["inputs"])
