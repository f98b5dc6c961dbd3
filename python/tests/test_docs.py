"""The worked example of docs/python.md runs as written and shows the values
its comments give."""

import os
import pathlib
import re

import pytest

from conftest import EXAMPLES

DOC = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"


def blocks_after(heading):
    text = DOC.read_text()
    section = text.split(heading, 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


@pytest.mark.skipif(not DOC.exists(), reason="docs/python.md not beside the tests")
def test_worked_example_runs_and_shows_its_values(monkeypatch):
    monkeypatch.chdir(EXAMPLES.parent)
    example = blocks_after("## A worked example on the iris map")[0]
    scope = {}
    exec(compile(example, str(DOC), "exec"), scope)
    checked = 0
    for line in example.splitlines():
        # "expression   # value ..." lines whose comment starts with the value's repr.
        match = re.match(r"^(\S.*?)\s+# (\(\(\d+, \d+\), \d+, \d+\)|\d\.\d+|\(\{.*\}\))", line)
        if match:
            assert repr(eval(match.group(1), scope)).startswith(match.group(2)), line
            checked += 1
    assert checked == 5
    assert scope["majority"][:2] == ["virginica", "virginica"]


@pytest.mark.skipif(not DOC.exists(), reason="docs/python.md not beside the tests")
def test_dask_example_runs(monkeypatch):
    pytest.importorskip("dask.array")
    monkeypatch.chdir(EXAMPLES.parent)
    scope = {}
    exec(compile(blocks_after("## A worked example on the iris map")[0], str(DOC), "exec"), scope)
    exec(compile(blocks_after("## Beyond one machine: Dask")[0], str(DOC), "exec"), scope)
    assert (scope["units"].compute() == scope["som"].bmu(scope["X"])).all()
