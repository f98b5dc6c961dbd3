"""Loading and saving maps: both formats recognised by content, both bundled
iris maps, weights as the file holds them and in the right orientation,
conversion as the kohport command does it, and every refusal of a file."""

import os
import pickle
import subprocess

import numpy as np
import pytest

import kohport
from conftest import EXAMPLES, TEST_DATA


def legacy_text(weights, title="T", description="D"):
    """A legacy map file of a square map: row "X Y w..." for every unit."""
    m, m2, n = weights.shape
    assert m == m2
    lines = [f"TITLE: {title}", f"DESCRIPTION {description}", "", f"INPUTS: {n}",
             f"MAPSIZE: {m}", "", "X Y     Input Weights"]
    for x in range(m):
        for y in range(m):
            lines.append(f"{x} {y} " + " ".join(repr(float(v)) for v in weights[x, y]) + " .")
    return "\n".join(lines) + "\n"


def read_legacy_rows(path):
    """An independent reader of the bundled legacy maps: {(X, Y): weights},
    each number as Python's float() (strtod) reads its text."""
    rows = {}
    for line in open(path):
        words = line.split()
        if words and words[-1] == "." and words[0].isdigit():
            rows[int(words[0]), int(words[1])] = [float(w) for w in words[2:-1]]
    return rows


@pytest.mark.parametrize("name", ["iris_6x6.kmap", "iris_6x6_full.kmap"])
def test_bundled_legacy_maps_hold_the_file_weights(name):
    som = kohport.load(EXAMPLES / name)
    rows = read_legacy_rows(EXAMPLES / name)
    m = som.dimensions[0]
    assert som.format == "legacy"
    assert som.dimensions == (m, m) and som.units == m * m and som.inputs == 4
    assert som.weights.shape == (m, m, 4) and som.weights.dtype == np.float64
    assert len(rows) == m * m
    for (x, y), w in rows.items():
        assert som.weights[x, y].tolist() == w  # bit for bit
        assert som.weights.reshape(-1, 4)[x * m + y].tolist() == w


def test_orientation_on_a_non_symmetric_map(tmp_path):
    # Unit (X, Y) holds (X, Y, 10X + Y): any transposition shows.
    m = 4
    w = np.array([[[x, y, 10 * x + y] for y in range(m)] for x in range(m)], dtype=float)
    path = tmp_path / "asym.kmap"
    path.write_text(legacy_text(w))
    som = kohport.load(path)
    np.testing.assert_array_equal(som.weights, w)
    # The unit nearest to (X, Y, 10X + Y) is unit X*m + Y at coordinates (X, Y).
    units = som.bmu(w.reshape(-1, 3))
    np.testing.assert_array_equal(units, np.arange(m * m))
    np.testing.assert_array_equal(som.coordinates(units), [[x, y] for x in range(m) for y in range(m)])


@pytest.mark.parametrize("name", ["iris_6x6.kmap", "iris_6x6_full.kmap"])
def test_network_file_from_kohport_loads_the_same_map(tmp_path, kohport_exe, name):
    legacy = kohport.load(EXAMPLES / name)
    net = tmp_path / "iris.net"
    subprocess.run([kohport_exe, str(EXAMPLES / name), str(net)], check=True)
    som = kohport.load(net)
    assert som.format == "network" and som.title is None
    assert som.dimensions == legacy.dimensions
    # The network format keeps 15 significant digits of each weight.
    rounded = np.vectorize(lambda v: float(f"{v:.15g}"))(legacy.weights)
    np.testing.assert_array_equal(som.weights, rounded)
    # The content decides, not the name.
    renamed = tmp_path / "looks_legacy.kmap"
    renamed.write_bytes(net.read_bytes())
    assert kohport.load(renamed).format == "network"


def test_convert_writes_what_kohport_writes(tmp_path, kohport_exe):
    ours, theirs = tmp_path / "ours.net", tmp_path / "theirs.net"
    kohport.convert(EXAMPLES / "iris_6x6_full.kmap", ours)
    subprocess.run([kohport_exe, str(EXAMPLES / "iris_6x6_full.kmap"), str(theirs)], check=True)
    assert ours.read_bytes() == theirs.read_bytes()


def test_convert_refuses_what_kohport_refuses(tmp_path, kohport_exe):
    net = tmp_path / "iris.net"
    kohport.convert(str(EXAMPLES / "iris_6x6.kmap"), str(net))
    result = subprocess.run([kohport_exe, str(net), str(tmp_path / "x.net")],
                            capture_output=True, text=True)
    assert result.returncode == 1
    with pytest.raises(kohport.MalformedMapError) as error:
        kohport.convert(net, tmp_path / "y.net")
    assert str(error.value) == result.stderr.strip()
    assert not (tmp_path / "y.net").exists()


@pytest.mark.parametrize("fmt", ["network", "legacy"])
def test_save_and_load_round_trip(tmp_path, iris, fmt):
    path = tmp_path / f"iris.{fmt}"
    iris.save(path, format=fmt)
    again = kohport.load(path)
    assert again.format == fmt
    np.testing.assert_array_equal(again.weights, iris.weights)
    if fmt == "legacy":
        # The writer puts two blanks after "TITLE:", which the title keeps.
        assert again.title == "  " + iris.title
        assert again.description == iris.description


def test_from_weights_keeps_any_grid_and_round_trips(tmp_path):
    rng = np.random.default_rng(5)
    # A 3-D grid, not square; weights of few digits, which both formats keep.
    w = np.round(rng.normal(size=(3, 5, 2, 4)), 6)
    som = kohport.Map.from_weights(w)
    assert som.dimensions == (3, 5, 2) and som.units == 30 and som.inputs == 4
    assert som.format is None
    np.testing.assert_array_equal(som.weights, w)
    som.save(tmp_path / "grid.net")
    np.testing.assert_array_equal(kohport.load(tmp_path / "grid.net").weights, w)
    # A bare (units, n) matrix needs its grid: a 1-D one, or the grid it came from.
    flat = w.reshape(30, 4)
    with pytest.raises(ValueError, match=r"grid=\(30,\) for a one-dimensional map"):
        kohport.Map.from_weights(flat)
    line = kohport.Map.from_weights(flat, grid=(30,))
    assert line.dimensions == (30,)
    again = kohport.Map.from_weights(flat, grid=[3, 5, 2])
    assert again.dimensions == (3, 5, 2)
    np.testing.assert_array_equal(again.weights, w)
    for bad, why in (((5, 5), "does not hold the 30 units"), ((0, 30), "at least 1"),
                     ("30", "sequence of sizes"), ((30.0,), "whole numbers"), ((), "at least one")):
        with pytest.raises(ValueError, match=why):
            kohport.Map.from_weights(flat, grid=bad)
    np.testing.assert_array_equal(line.coordinates([0, 29]), [[0], [29]])
    with pytest.raises(kohport.MalformedMapError, match="Only 2D square maps"):
        som.save(tmp_path / "grid.kmap", format="legacy")


def test_weights_are_a_read_only_view(iris):
    w = iris.weights
    assert not w.flags.writeable
    assert np.shares_memory(w, iris.weights)  # no copy
    with pytest.raises(ValueError):
        w[0, 0, 0] = 1.0
    copy = w.copy()
    copy[0, 0, 0] = 99.0
    assert iris.weights[0, 0, 0] != 99.0
    # The view keeps its map alive.
    som = kohport.Map.from_weights(np.ones((2, 2, 3)))
    view = som.weights
    del som
    assert view.sum() == 12.0


def test_pickle_keeps_grid_and_weights(iris):
    again = pickle.loads(pickle.dumps(iris))
    assert isinstance(again, kohport.Map)
    assert again.dimensions == iris.dimensions
    np.testing.assert_array_equal(again.weights, iris.weights)


def test_exception_classes():
    assert issubclass(kohport.MalformedMapError, ValueError)
    assert issubclass(kohport.MalformedMapError, kohport.MapFileError)
    assert issubclass(kohport.MapFileAccessError, OSError)
    assert issubclass(kohport.MapFileAccessError, kohport.MapFileError)


def refused_files(tmp_path):
    cases = {
        "missing": (tmp_path / "missing.kmap", kohport.MapFileAccessError, "Unable to open file"),
        "directory": (tmp_path, kohport.MapFileAccessError, ""),
    }
    files = {
        "empty legacy": ("", kohport.MalformedMapError),
        "legacy without rows": ("INPUTS: 2\nMAPSIZE: 2\n", kohport.MalformedMapError),
        "legacy row outside the grid": ("INPUTS: 1\nMAPSIZE: 1\n\nX Y\n5 5 1.0 .\n",
                                        kohport.MalformedMapError),
        "network cut short": ("[NeuralNetwork]\n[NetworkType = Kohonen]\n",
                              kohport.MalformedMapError),
        "network of another kind": (
            "[NeuralNetwork]\n[NetworkType = Basic]\n[NetworkInformation]\n"
            "[NumberOfLayers = 1]\n[~NetworkInformation]\n[Layer = 0]\n"
            "[LayerType = Simple]\n[NumberOfNeurons = 1]\n[~Layer]\n[~NeuralNetwork]\n",
            kohport.MalformedMapError),
        "binary bytes": ("\x00\xff[\x01", kohport.MalformedMapError),
    }
    for name, (text, error) in files.items():
        path = tmp_path / (name.replace(" ", "_") + ".map")
        path.write_bytes(text.encode("latin-1"))
        cases[name] = (path, error, "")
    return cases


def test_refused_files(tmp_path):
    for name, (path, error, message) in refused_files(tmp_path).items():
        with pytest.raises(error) as caught:
            kohport.load(path)
        assert str(caught.value), name
        assert message in str(caught.value), name


def test_refused_saves(tmp_path, iris):
    with pytest.raises(kohport.MapFileAccessError):
        iris.save(tmp_path / "no" / "such" / "dir.net")
    with pytest.raises(kohport.MapFileAccessError):
        iris.save(tmp_path / "no" / "such" / "dir.kmap", format="legacy")
    with pytest.raises(ValueError, match="format must be"):
        iris.save(tmp_path / "x", format="xml")
    with pytest.raises(ValueError, match="path must be"):
        iris.save(12)
    with pytest.raises(kohport.MapFileAccessError):
        kohport.convert(EXAMPLES / "iris_6x6.kmap", tmp_path / "no" / "dir.net")


def test_paths_as_str_bytes_and_pathlike(iris):
    path = EXAMPLES / "iris_6x6.kmap"
    for p in (path, str(path), os.fsencode(path)):
        np.testing.assert_array_equal(kohport.load(p).weights, iris.weights)


def test_bundled_legacy_test_map_with_odd_numbers():
    # inf and a subnormal among the weights: kept as the file says.
    som = kohport.load(TEST_DATA / "legacy" / "map_2x2.kmap")
    assert som.weights[1, 1, 1] == np.inf
    assert som.weights[1, 1, 2] == 2.5e-310


def test_version_is_the_projects():
    cmake = open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")).read()
    assert f"project(kohport VERSION {kohport.__version__} " in cmake


def test_save_keeps_every_double_and_warns_when_asked_for_fewer_digits(tmp_path):
    rng = np.random.default_rng(9)
    w = rng.standard_normal((4, 4, 3)) * 10.0 ** rng.integers(-200, 200, (4, 4, 3))
    som = kohport.Map.from_weights(w)
    lost = {d: sum(float(f"{v:.{d}g}") != v for v in w.ravel()) for d in (6, 15, 16)}
    assert lost[15] > 0
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        som.save(tmp_path / "full.net")
    assert kohport.load(tmp_path / "full.net").weights.tobytes() == w.tobytes()
    for digits in (15, 16):
        with pytest.warns(UserWarning, match=f"digits={digits} keeps {digits} significant digits: "
                                             f"{lost[digits]} of 48 weights lose digits"):
            som.save(tmp_path / "fewer.net", digits=digits)
        back = kohport.load(tmp_path / "fewer.net").weights
        assert int(np.sum(back != w)) == lost[digits]
    with pytest.warns(UserWarning, match=f"legacy format keeps 6 significant digits: {lost[6]} of 48"):
        som.save(tmp_path / "old.kmap", format="legacy")
    for digits in (14, 18):
        with pytest.raises(ValueError, match="digits must be 15, 16 or 17"):
            som.save(tmp_path / "x.net", digits=digits)
