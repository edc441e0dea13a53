"""Trees that share their subtrees: `e = abs(e) * floor(e)` K times has 2^K
paths over 2K nodes; the utilities visit each shared node once, and a long
walk stops on Ctrl-C."""

import math
import os
import subprocess
import time

import pytest

import tarnwick as tw
from child_interrupt import SECOND, seconds_to_interrupt


def shared(k, base=None):
    e = tw.Placeholder("p") + tw.Placeholder("q", ndim=1)[0] if base is None else base
    for _ in range(k):
        e = tw.abs(e) * tw.floor(e)
    return e


def test_utilities_visit_a_shared_node_once():
    e = shared(60)
    y = tw.BinaryVar("y")
    assert [str(v) for v in tw.extract_variables(e * y)] == ["p", "q", "y"]
    assert tw.is_same(e, e)
    problem = tw.Problem("p")
    problem += e * y
    assert tw.is_same(problem.objective, e * y)


def test_sums_sharing_a_term_buffer_are_walked_once():
    # Each step appends `e * 2` to the term buffer of all the earlier sums,
    # so that term has one handle yet is reached through every later sum:
    # 2^200 paths over 402 nodes.
    e = tw.Placeholder("x")
    for _ in range(200):
        e = e + e * 2
    start = time.perf_counter()
    assert [str(v) for v in tw.extract_variables(e)] == ["x"]
    problem = tw.Problem("p")
    problem += e
    assert time.perf_counter() - start < 1.0


def test_forall_checks_walk_a_shared_node_once():
    # The element checks of a constraint and a penalty term on both kinds of
    # sharing; the free element must still be found, and a reduction's index
    # bound, however often its subtree is shared.
    n = tw.Placeholder("N")
    i, j = tw.Element("i", belong_to=n), tw.Element("j", belong_to=n)
    x = tw.BinaryVar("x", shape=(n, n))
    doubled = x[i, 0] + tw.sum(j, x[i, j])
    for _ in range(200):
        doubled = doubled + doubled * 2
    start = time.perf_counter()
    p = tw.Placeholder("P", ndim=2)
    for e in (doubled, shared(60, p[i, 0] + tw.sum(j, p[i, j])) * x[i, 0]):
        tw.Constraint("c", e <= 1, forall=[i])
        tw.CustomPenaltyTerm("t", e, forall=[i])
        with pytest.raises(tw.ModelingError):
            tw.Constraint("c", e <= 1)
    assert time.perf_counter() - start < 1.0


def test_a_nan_literal_keeps_a_node_unequal_to_itself():
    e = shared(60, tw.Placeholder("p") + math.nan)
    assert not tw.is_same(e, e)
    assert tw.is_same(shared(3), shared(3))


def test_an_element_chain_is_extracted_in_order():
    last = tw.Element("i0", belong_to=3)
    for k in range(1, 3000):
        last = tw.Element(f"i{k}", belong_to=last)
    names = [str(v) for v in tw.extract_variables(last)]
    assert names == [f"i{k}" for k in range(2999, -1, -1)]


def test_tuple_key_reads_as_indices():
    q = tw.Placeholder("q", ndim=2)
    k = tw.Element("k", belong_to=3)
    assert tw.is_same(q[k, k], q[k][k])
    x = tw.BinaryVar("x", shape=[3, 3])
    assert str(x[k, 1]) == str(x[k][1])


def test_ctrl_c_stops_a_long_walk():
    # Two trees built apart are compared path by path: 2^50 steps, stopped
    # only by Ctrl-C. The walk runs in a child that installs
    # signal.default_int_handler itself, so that neither a SIGINT ignored by
    # whoever started the suite (nohup, a background job) nor a walk that
    # never stops can hang it.
    import inspect

    lag = seconds_to_interrupt("tw.is_same(a, b)", inspect.getsource(shared) + "a, b = shared(50), shared(50)",
                               "assert tw.is_same(shared(3), shared(3)) and not tw.is_same(shared(3), shared(4))")
    assert lag < SECOND
