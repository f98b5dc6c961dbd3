"""Grid topology from Python: hexagonal and toroidal maps, their grid
distances against R kohonen's, and the topographic error of a hexagonal map
that R trained (fixtures made by the R scripts beside them)."""

import os
import pickle
import subprocess

import numpy as np
import pytest

import kohport
from conftest import TEST_DATA

FIXTURES = TEST_DATA / "NeuralNets" / "topology"
KOHMAP = os.environ.get("KOHMAP_EXE")


def r_unit(ours, columns):
    """R kohonen's number of our unit: R shifts the even rows, we the odd."""
    return ours // columns * columns + (columns - 1 - ours % columns)


@pytest.mark.parametrize(
    "name, sizes, topology, toroidal",
    [
        ("hexagonal_7x5.txt", (5, 7), "hexagonal", False),
        ("hexagonal_toroidal_8x6.txt", (6, 8), "hexagonal", True),
    ],
)
def test_unit_distances_are_r_kohonens(name, sizes, topology, toroidal):
    som = kohport.Map.from_weights(np.zeros(sizes + (2,)), topology=topology, toroidal=toroidal)
    assert (som.topology, som.toroidal) == (topology, toroidal)
    r = np.loadtxt(FIXTURES / name, comments="#")
    order = r_unit(np.arange(som.units), sizes[1])
    np.testing.assert_allclose(som.unit_distances(), r[np.ix_(order, order)], rtol=0, atol=1e-12)


def test_rectangular_torus_distances_are_euclidean_the_shortest_way_round():
    som = kohport.Map.from_weights(np.zeros((6, 8, 1)), toroidal=True)
    d = som.unit_distances()
    assert d.shape == (48, 48)
    assert d[0, 7] == 1.0  # (0, 0) and (0, 7) across the seam
    assert d[0, 5 * 8 + 7] == pytest.approx(np.sqrt(2))
    assert d[0, 3 * 8 + 4] == pytest.approx(5.0)
    # R's units at distance 1 (its largest axis difference) are the 8 neighbours.
    r = np.loadtxt(FIXTURES / "rectangular_toroidal_8x6.txt", comments="#")
    np.testing.assert_array_equal(r == 1, (d > 0) & (d < 1.5))


def test_hexagonal_map_trained_by_r_kohonen():
    data = np.loadtxt(FIXTURES / "wine_data.txt")
    codes = np.loadtxt(FIXTURES / "wine_codes.txt")
    winners = np.loadtxt(FIXTURES / "wine_winners.txt", dtype=np.int64)
    r_error = float((FIXTURES / "wine_quality.txt").read_text())
    som = kohport.Map.from_weights(codes.reshape(5, 7, -1), topology="hexagonal")
    np.testing.assert_array_equal(som.bmu(data), winners)
    for adjacency in ("all", "edges"):
        assert som.topographic_error(data, adjacency) == pytest.approx(r_error, abs=1e-15)
    assert som.quality(data)["topographic_error"] == pytest.approx(r_error, abs=1e-15)
    # Read as a rectangular grid, the same weights give another error.
    flat = kohport.Map.from_weights(codes.reshape(5, 7, -1))
    assert flat.topographic_error(data) != pytest.approx(r_error, abs=1e-15)


@pytest.mark.skipif(not KOHMAP, reason="KOHMAP_EXE not set (kohmap not built)")
def test_a_hexagonal_cod_file_loads_as_a_hexagonal_map(tmp_path):
    """R's wine map as a SOM_PAK codebook with its "hexa" header, brought in
    by ``kohmap import``: the same units in the same order on the same grid,
    so R's winners and topographic error."""
    cod = FIXTURES / "wine_map.cod"
    subprocess.run([KOHMAP, "import", str(cod), "-o", str(tmp_path / "wine.net")], check=True)
    som = kohport.load(tmp_path / "wine.net")
    assert (som.topology, som.toroidal) == ("hexagonal", False)
    header, *units = cod.read_text().splitlines()
    assert header == "13 hexa 7 5 bubble"
    codes = np.array([[float(v) for v in line.split()] for line in units])
    np.testing.assert_array_equal(som.weights, codes.reshape(5, 7, 13))
    data = np.loadtxt(FIXTURES / "wine_data.txt")
    np.testing.assert_array_equal(som.bmu(data),
                                  np.loadtxt(FIXTURES / "wine_winners.txt", dtype=np.int64))
    r_error = float((FIXTURES / "wine_quality.txt").read_text())
    assert som.topographic_error(data) == pytest.approx(r_error, abs=1e-15)


@pytest.mark.parametrize(
    "topology, toroidal", [("rectangular", False), ("rectangular", True), ("hexagonal", False),
                           ("hexagonal", True)])
def test_topology_survives_files_and_pickles(tmp_path, topology, toroidal):
    w = np.arange(4 * 3 * 2, dtype=float).reshape(4, 3, 2)
    som = kohport.Map.from_weights(w, topology=topology, toroidal=toroidal)
    path = tmp_path / "map.net"
    som.save(path)
    for back in (kohport.load(path), pickle.loads(pickle.dumps(som))):
        assert (back.topology, back.toroidal) == (topology, toroidal)
        np.testing.assert_array_equal(back.weights, w)
    assert ("Topology" in path.read_text()) == (topology != "rectangular" or toroidal)


def test_repr_names_a_topology_other_than_the_default():
    assert repr(kohport.Map.from_weights(np.zeros((2, 2, 1)))) == "<kohport.Map 2 x 2 units, 1 inputs>"
    som = kohport.Map.from_weights(np.zeros((2, 2, 1)), topology="hexagonal", toroidal=True)
    assert repr(som) == "<kohport.Map 2 x 2 units, 1 inputs, hexagonal, toroidal>"


def test_a_legacy_file_refuses_a_hexagonal_or_toroidal_map(tmp_path):
    for kwargs in ({"topology": "hexagonal"}, {"toroidal": True}):
        som = kohport.Map.from_weights(np.zeros((2, 2, 1)), **kwargs)
        with pytest.raises(kohport.MalformedMapError, match="Only rectangular planar maps"):
            som.save(tmp_path / "map.kmap", format="legacy")


@pytest.mark.parametrize(
    "shape, kwargs, message",
    [
        ((2, 2, 1), {"topology": "hexa"}, 'topology must be "rectangular" or "hexagonal", not "hexa"'),
        ((2, 2, 2, 1), {"topology": "hexagonal"}, "A hexagonal grid has 2 dimensions, not 3"),
        ((5, 4, 1), {"topology": "hexagonal", "toroidal": True},
         "A toroidal hexagonal grid needs an even number of rows, not 5"),
    ],
)
def test_grids_the_topology_cannot_have_are_refused(shape, kwargs, message):
    with pytest.raises(ValueError) as caught:
        kohport.Map.from_weights(np.zeros(shape), **kwargs)
    assert str(caught.value) == message
