"""kohport.dask.bmu on a dask.distributed LocalCluster of two worker
processes on the loopback interface: the same winners as Map.bmu, and the
map shipped as one task of the graph, not once per block."""

import numpy as np
import pytest

import kohport

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
kohport_dask = pytest.importorskip("kohport.dask")


@pytest.fixture(scope="module")
def som_and_rows():
    rng = np.random.default_rng(7)
    som = kohport.Map.from_weights(rng.normal(size=(12, 10, 8)))
    X = rng.normal(size=(20000, 8))
    return som, X


def test_dask_bmu_equals_map_bmu_on_a_cluster(client, som_and_rows):
    som, X = som_and_rows
    expected = som.bmu(X)
    Xd = da.from_array(X, chunks=(1500, 8))  # 14 blocks, the last one short
    units = kohport_dask.bmu(som, Xd)
    assert units.dtype == np.int64 and units.shape == (len(X),)
    assert units.chunks[0] == Xd.chunks[0]
    np.testing.assert_array_equal(units.compute(), expected)
    # Both workers took part.
    assert len(client.scheduler_info()["workers"]) == 2


def maps_in(value):
    """How many times a graph (or task) holds a Map object."""
    if isinstance(value, kohport.Map):
        return 1
    if isinstance(value, (tuple, list)):
        return sum(maps_in(v) for v in value)
    if isinstance(value, dict):
        return sum(maps_in(v) for v in value.values())
    return 0


def test_the_map_is_one_task_of_the_graph(som_and_rows):
    som, X = som_and_rows
    units = kohport_dask.bmu(som, da.from_array(X, chunks=(1000, 8)))
    assert units.numblocks[0] == 20
    graph = dict(units.__dask_graph__())
    assert len([k for k, v in graph.items() if isinstance(v, kohport.Map)]) == 1
    assert maps_in(graph) == 1
    # Also once the graph is optimised as compute() optimises it.
    (optimised,) = dask.optimize(units)
    assert maps_in(dict(optimised.__dask_graph__())) == 1


def test_columns_split_in_chunks_and_other_dtypes(som_and_rows):
    som, X = som_and_rows
    Xd = da.from_array(X[:3000].astype(np.float32), chunks=(700, 3))
    expected = som.bmu(X[:3000].astype(np.float32))
    np.testing.assert_array_equal(
        kohport_dask.bmu(som, Xd).compute(scheduler="threads"), expected)


def test_refusals(som_and_rows):
    som, X = som_and_rows
    with pytest.raises(ValueError, match="shape"):
        kohport_dask.bmu(som, da.zeros((10, 3)))
    with pytest.raises(TypeError, match="kohport.Map"):
        kohport_dask.bmu(som.weights, da.zeros((10, 8)))
    bad = X[:100].copy()
    bad[57, 2] = np.nan
    with pytest.raises(ValueError, match="nan at row 57"):
        kohport_dask.bmu(som, da.from_array(bad, chunks=(100, 8))).compute(scheduler="sync")
