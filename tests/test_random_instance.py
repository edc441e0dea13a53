# Problem.generate_random_instance: random data evaluated on a fresh
# interpreter, exactly as Interpreter(data).eval_problem(problem, hints).
import builtins

import pytest

import tarnwick as tw

N = tw.Placeholder("N", dtype=tw.DataType.INTEGER)
c = tw.Placeholder("c", dtype=tw.DataType.FLOAT, shape=(N,))
x = tw.BinaryVar("x", shape=(N,))
i = tw.Element("i", belong_to=(0, N))
OPTIONS = {"N": {"value": builtins.range(3, 6)}, "c": {"value": tw.range.value.closed(-1.0, 1.0)}}


def problem():
    p = tw.Problem("knapsack")
    p += tw.sum(i, c[i] * x[i])
    p += tw.Constraint("onehot", tw.sum(i, x[i]) == 1)
    return p


def summary(instance):
    return (
        instance.objective,
        [(k.id, k.name, k.function) for k in instance.constraints],
        sorted((v.id, v.name, tuple(v.subscripts)) for v in instance.decision_variables),
        [(h.constraint_id, list(h.decision_variables)) for h in instance.constraint_hints.one_hot_constraints],
    )


def test_instance_equals_evaluating_the_dataset():
    p = problem()
    instance = p.generate_random_instance(options=OPTIONS, seed=123)
    data = p.generate_random_dataset(options=OPTIONS, seed=123)
    assert type(instance).__module__ == "qeld.v1" and type(instance).__name__ == "Instance"
    assert summary(instance) == summary(tw.Interpreter(data).eval_problem(p))
    assert len(instance.decision_variables) == int(data["N"])
    # One hint for the one-hot constraint; a fresh interpreter per call, so
    # ids start afresh.
    assert summary(p.generate_random_instance(options=OPTIONS, seed=123)) == summary(instance)
    assert len(summary(instance)[3]) == 1


def test_hints_argument():
    p = problem()
    assert summary(p.generate_random_instance(options=OPTIONS, seed=1, hints=[]))[3] == []
    assert len(summary(p.generate_random_instance(options=OPTIONS, seed=1, hints=None))[3]) == 1
    with pytest.raises(TypeError, match="^argument 'hints': "):
        p.generate_random_instance(options=OPTIONS, seed=1, hints="OneHot")


def test_problem_without_placeholders():
    p = tw.Problem("p")
    p += tw.BinaryVar("y")
    instance = p.generate_random_instance()
    assert [v.name for v in instance.decision_variables] == ["y"]


def test_argument_errors_come_first():
    p = problem()
    with pytest.raises(TypeError, match="^argument 'default': Unsupported type for instance data hint"):
        p.generate_random_instance(default=None, hints="OneHot")
    with pytest.raises(TypeError, match="^argument 'hints': "):
        # The hints are read before anything is drawn (this draw would fail).
        p.generate_random_instance(options={"N": {"value": (1.0, 1.0)}}, seed=0, hints=5)


def test_evaluation_errors_are_interpreter_errors():
    a = tw.Placeholder("a", shape=(None,))
    p = tw.Problem("p")
    p += a[3] * tw.BinaryVar("y")
    with pytest.raises(tw.InterpreterError, match="out of range"):
        p.generate_random_instance(default={"size": 2}, seed=0)
