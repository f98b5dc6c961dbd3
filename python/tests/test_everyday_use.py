"""What users do with maps every day besides matching rows: pickle and copy
them in every way Python offers, hand paths that the system would cut short,
label with very many distinct labels, and map Dask arrays whose bad rows
must be found in the whole array."""

import copy
import pickle

import numpy as np
import pytest

import kohport
from conftest import EXAMPLES


def legacy_map(path, inputs, size, weights="0.5"):
    """A legacy map file of size x size units of `inputs` inputs each."""
    rows = "".join(f"{x} {y}" + f" {weights}" * inputs + " .\n"
                   for x in range(size) for y in range(size))
    path.write_text(f"TITLE: t\nINPUTS: {inputs}\nMAPSIZE: {size}\n\nX Y     Input Weights\n{rows}")
    return path


def make_map(kind, tmp_path):
    if kind == "iris":
        return kohport.load(EXAMPLES / "iris_6x6.kmap")
    if kind == "three_dimensions":
        rng = np.random.default_rng(3)
        return kohport.Map.from_weights(rng.normal(size=(2, 3, 4, 5)))
    if kind == "hexagonal_toroidal":
        rng = np.random.default_rng(4)
        return kohport.Map.from_weights(rng.normal(size=(4, 3, 2)), topology="hexagonal",
                                        toroidal=True)
    if kind == "no_units":
        return kohport.load(legacy_map(tmp_path / "no_units.kmap", 3, 0))
    if kind == "no_inputs":
        return kohport.load(legacy_map(tmp_path / "no_inputs.kmap", 0, 2))
    raise AssertionError(kind)


def same_map(a, b):
    assert a.dimensions == b.dimensions
    assert (a.topology, a.toroidal) == (b.topology, b.toroidal)
    assert a.inputs == b.inputs and a.units == b.units
    assert a.weights.shape == b.weights.shape
    np.testing.assert_array_equal(a.weights, b.weights)


COPIES = [pytest.param(lambda m, p=p: pickle.loads(pickle.dumps(m, p)), id=f"pickle-{p}")
          for p in range(pickle.HIGHEST_PROTOCOL + 1)]
COPIES += [pytest.param(copy.copy, id="copy"), pytest.param(copy.deepcopy, id="deepcopy")]


@pytest.mark.parametrize(
    "kind", ["iris", "three_dimensions", "hexagonal_toroidal", "no_units", "no_inputs"])
@pytest.mark.parametrize("duplicate", COPIES)
def test_every_pickle_protocol_and_copy(kind, duplicate, tmp_path):
    original = make_map(kind, tmp_path)
    again = duplicate(original)
    assert type(again) is kohport.Map
    same_map(again, original)
    if original.units and original.inputs:
        X = np.random.default_rng(1).normal(size=(50, original.inputs))
        np.testing.assert_array_equal(again.bmu(X), original.bmu(X))


def test_pickles_of_the_older_form_still_load(iris):
    # What earlier versions wrote: Map.__new__, then __setstate__((weights,)).
    restored = kohport.Map.__new__(kohport.Map)
    restored.__setstate__((iris.weights.copy(),))
    same_map(restored, iris)


PATH_CALLS = [
    pytest.param(lambda d, p: kohport.load(p), id="load"),
    pytest.param(lambda d, p: kohport.load(p).save(d / "x.net"), id="load-then-save"),
    pytest.param(lambda d, p: make_map("iris", d).save(p), id="save-network"),
    pytest.param(lambda d, p: make_map("iris", d).save(p, format="legacy"), id="save-legacy"),
    pytest.param(lambda d, p: kohport.convert(EXAMPLES / "iris_6x6.kmap", p), id="convert-new"),
    pytest.param(lambda d, p: kohport.convert(p, d / "x.net"), id="convert-old"),
]


@pytest.mark.parametrize("call", PATH_CALLS)
@pytest.mark.parametrize("form", [str, lambda s: s.encode()], ids=["str", "bytes"])
def test_a_path_with_a_nul_byte_is_refused_as_open_refuses_it(call, form, tmp_path):
    path = form(str(tmp_path / "cut") + "\0tail.net")
    with pytest.raises(ValueError, match="embedded null byte"):
        open(path, "rb")
    with pytest.raises(ValueError, match="embedded null byte"):
        call(tmp_path, path)
    assert not (tmp_path / "cut").exists()


def test_labels_with_very_many_distinct_labels(tmp_path):
    # Every row a label of its own, all won by the one unit: counted once
    # each, in the order they came.
    som = kohport.load(legacy_map(tmp_path / "one.kmap", 2, 1))
    rows = 60000
    labels = [f"label {r}" for r in range(rows)]
    counts = som.labels(np.zeros((rows, 2)), labels)
    assert len(counts) == 1
    assert list(counts[0]) == labels
    assert set(counts[0].values()) == {1}


@pytest.mark.parametrize("chunk, bad_row", [(100, 57), (100, 257), (70, 69), (70, 70), (333, 999)])
def test_dask_names_the_bad_row_in_the_whole_array(chunk, bad_row):
    da = pytest.importorskip("dask.array")
    kohport_dask = pytest.importorskip("kohport.dask")
    rng = np.random.default_rng(5)
    som = kohport.Map.from_weights(rng.normal(size=(3, 3, 4)))
    X = rng.normal(size=(1000, 4))
    X[bad_row, 2] = np.inf
    with pytest.raises(ValueError, match=rf"inf at row {bad_row}, column 2"):
        kohport_dask.bmu(som, da.from_array(X, chunks=(chunk, 4))).compute(scheduler="sync")


@pytest.mark.parametrize("format", ["network", "legacy"])
@pytest.mark.parametrize("where, reason", [
    ("directory", "Is a directory"),
    ("missing/dir/map.net", "No such file or directory"),
])
def test_save_failures_name_the_file_and_the_reason(iris, tmp_path, format, where, reason):
    path = tmp_path if where == "directory" else tmp_path / where
    with pytest.raises(kohport.MapFileAccessError,
                       match=f"cannot open {path} for writing: {reason}"):
        iris.save(path, format=format)
