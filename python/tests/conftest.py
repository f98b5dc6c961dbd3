"""Shared fixtures: where the bundled maps and the kohport command are, the
iris map and data, a local Dask cluster, a scratch directory, and the independent definitions that
the module's results are compared with."""

import os
import pathlib

import numpy as np
import pytest

import kohport

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = pathlib.Path(os.environ.get("KOHPORT_EXAMPLES", ROOT / "examples"))
TEST_DATA = pathlib.Path(os.environ.get("KOHPORT_TEST_DATA", ROOT / "tests" / "data"))


@pytest.fixture(scope="session")
def kohport_exe():
    """The kohport command of the build under test (CTest passes its path)."""
    exe = os.environ.get("KOHPORT_EXE")
    if not exe:
        pytest.skip("KOHPORT_EXE not set (run through CTest)")
    return exe


@pytest.fixture(scope="module")
def client():
    """A client of a local Dask cluster of two worker processes, one thread each."""
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
        dashboard_address=None, worker_dashboard_address=None)
    with cluster, distributed.Client(cluster) as c:
        yield c


@pytest.fixture(scope="session")
def iris():
    return kohport.load(EXAMPLES / "iris_6x6.kmap")


@pytest.fixture(scope="session")
def iris_data():
    return np.loadtxt(EXAMPLES / "iris_data.txt")


@pytest.fixture(scope="session")
def iris_labels():
    return (EXAMPLES / "iris_labels.txt").read_text().split()


def squared_distances(X, W):
    """(rows, units) squared distances by the definition: for each pair, a sum
    from 0.0 over the inputs in order, every difference, square and addition
    rounded on its own (NumPy's elementwise operations never fuse them)."""
    X = np.asarray(X, dtype=np.float64)
    W = np.asarray(W, dtype=np.float64).reshape(-1, X.shape[1])
    D = np.zeros((X.shape[0], W.shape[0]))
    with np.errstate(over="ignore", invalid="ignore"):
        for i in range(X.shape[1]):
            diff = X[:, i, None] - W[None, :, i]
            D = D + diff * diff
    return D


def definition_bmu(X, W):
    """Winners by the definition: smallest distance, ties to the lower index."""
    return np.argmin(squared_distances(X, W), axis=1)


def grid_coordinates(sizes):
    """(units, dims) coordinates of every unit, row-major."""
    return np.array(list(np.ndindex(*sizes)), dtype=np.int64).reshape(-1, len(sizes))
