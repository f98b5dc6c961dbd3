"""Best match, coordinates, quality measures and labels against independent
NumPy definitions; thread-count independence; input conversions."""

import collections

import numpy as np
import pytest

import kohport
from conftest import definition_bmu, grid_coordinates, squared_distances


@pytest.fixture(scope="module")
def tied():
    """A 7 x 5 map of 3 inputs and rows with many exact ties: small integers
    everywhere, three duplicated units, and rows equal to a duplicated unit."""
    rng = np.random.default_rng(18)
    w = rng.integers(0, 3, size=(7, 5, 3)).astype(float)
    w[3, 4] = w[0, 1]
    w[6, 0] = w[0, 1]
    w[2, 2] = w[5, 3]
    X = rng.integers(0, 3, size=(3000, 3)).astype(float)
    X[::50] = w[0, 1]
    X[1::50] = w[5, 3]
    return kohport.Map.from_weights(w), w, X


def test_bmu_is_the_definition_with_ties_to_the_lower_index(tied):
    som, w, X = tied
    expected = definition_bmu(X, w)
    D = squared_distances(X, w)
    assert (np.sort(D, axis=1)[:, 1] == D.min(axis=1)).sum() > 1000  # ties are many
    units = som.bmu(X)
    assert units.dtype == np.int64 and units.shape == (len(X),)
    np.testing.assert_array_equal(units, expected)
    assert (units[::50] == 1).all()  # unit (0, 1) before its copies (3, 4) and (6, 0)


def test_bmu_on_random_real_data(iris, iris_data):
    rng = np.random.default_rng(1)
    w = rng.normal(size=(9, 11, 6))
    som = kohport.Map.from_weights(w)
    X = rng.normal(size=(5000, 6))
    np.testing.assert_array_equal(som.bmu(X), definition_bmu(X, w))
    np.testing.assert_array_equal(iris.bmu(iris_data), definition_bmu(iris_data, iris.weights))


def test_return_distance_is_the_exact_squared_distance(tied, iris, iris_data):
    for som, X in ((tied[0], tied[2]), (iris, iris_data)):
        units, dist = som.bmu(X, return_distance=True)
        D = squared_distances(X, som.weights)
        np.testing.assert_array_equal(units, som.bmu(X))
        np.testing.assert_array_equal(dist, D[np.arange(len(X)), units])  # bit for bit
        assert dist.dtype == np.float64


def test_results_do_not_depend_on_the_thread_count(tied):
    som, _, X = tied
    X = np.concatenate([X] * 3)  # 9000 rows: more than two quality blocks
    reference = som.bmu(X, return_distance=True, threads=1)
    quality = som.quality(X, threads=1)
    for threads in (2, 3, 8, None, 10**9):
        units, dist = som.bmu(X, return_distance=True, threads=threads)
        np.testing.assert_array_equal(units, reference[0])
        np.testing.assert_array_equal(dist, reference[1])
        again = som.quality(X, threads=threads)
        for key in ("quantization_error", "mean_squared_distance", "topographic_error"):
            assert again[key] == quality[key]  # the same bits
        np.testing.assert_array_equal(again["hits"], quality["hits"])


@pytest.mark.parametrize(
    "convert",
    [
        lambda X: np.asfortranarray(X),
        lambda X: X.astype(np.float32).astype(np.float64),  # compared on equal values
        lambda X: X.tolist(),
        lambda X: X.astype(">f8"),
        lambda X: np.repeat(X, 2, axis=0)[::2],  # strided rows
        lambda X: np.repeat(X, 2, axis=1)[:, ::2],  # strided columns
        lambda X: np.frombuffer(b"\0" + X.tobytes(), dtype=np.float64, offset=1).reshape(X.shape),
    ],
    ids=["fortran", "float32-values", "list", "big-endian", "row-stride", "column-stride",
         "unaligned"],
)
def test_any_layout_of_the_same_values_gives_the_same_winners(tied, convert):
    som, w, X = tied
    converted = convert(X)
    np.testing.assert_array_equal(som.bmu(converted), definition_bmu(np.asarray(converted, float), w))


def test_integer_and_boolean_rows_are_converted(tied):
    som, w, X = tied
    for dtype in (np.int8, np.uint64, np.int64, bool, np.float16):
        np.testing.assert_array_equal(som.bmu(X.astype(dtype)), definition_bmu(X.astype(dtype), w))


def test_coordinates(iris):
    units = np.arange(36)
    coords = iris.coordinates(units)
    assert coords.dtype == np.int64 and coords.shape == (36, 2)
    np.testing.assert_array_equal(coords, grid_coordinates((6, 6)))
    assert iris.coordinates(7).tolist() == [1, 1]
    assert iris.coordinates(np.array([[0, 35]], dtype=np.uint8)).shape == (1, 2, 2)
    assert iris.coordinates([]).shape == (0, 2)
    som = kohport.Map.from_weights(np.zeros((2, 3, 4, 1)))
    np.testing.assert_array_equal(som.coordinates(np.arange(24)), grid_coordinates((2, 3, 4)))


def definition_quality(X, w, adjacency):
    """Quality measures straight from their definitions."""
    sizes = w.shape[:-1]
    D = squared_distances(X, w)
    best = np.argmin(D, axis=1)
    rows = np.arange(len(X))
    d_best = D[rows, best]
    D2 = D.copy()
    D2[rows, best] = np.inf
    second = np.argmin(D2, axis=1)
    coords = grid_coordinates(sizes)
    delta = np.abs(coords[best] - coords[second])
    if adjacency == "all":
        neighbours = delta.max(axis=1) <= 1
    else:
        neighbours = delta.sum(axis=1) == 1
    return {
        "quantization_error": np.sqrt(d_best).mean(),
        "mean_squared_distance": d_best.mean(),
        "topographic_error": (~neighbours).sum() / len(X),
        "hits": np.bincount(best, minlength=int(np.prod(sizes))).reshape(sizes),
    }


@pytest.mark.parametrize("adjacency", ["all", "edges"])
def test_quality_measures_are_their_definitions(iris, iris_data, adjacency):
    rng = np.random.default_rng(3)
    w = rng.normal(size=(8, 6, 5))
    X = rng.normal(size=(10000, 5))  # three blocks of rows
    for som, weights, data in ((iris, iris.weights, iris_data),
                               (kohport.Map.from_weights(w), w, X)):
        expected = definition_quality(data, weights, adjacency)
        got = som.quality(data, adjacency=adjacency)
        assert got["rows"] == len(data) and got["units"] == som.units
        assert got["adjacency"] == adjacency
        assert got["quantization_error"] == pytest.approx(expected["quantization_error"], rel=1e-12)
        assert got["mean_squared_distance"] == pytest.approx(expected["mean_squared_distance"],
                                                             rel=1e-12)
        assert got["topographic_error"] == expected["topographic_error"]
        np.testing.assert_array_equal(got["hits"], expected["hits"])
        assert som.quantization_error(data) == got["quantization_error"]
        assert som.topographic_error(data, adjacency=adjacency) == got["topographic_error"]
        np.testing.assert_array_equal(som.hits(data), got["hits"])


def test_topographic_error_rules_differ_on_diagonal_neighbours():
    # Row 0 lies between units (0, 0) and (1, 1): diagonal neighbours.
    w = np.array([[[0.0], [10.0]], [[20.0], [1.0]]])
    som = kohport.Map.from_weights(w)
    X = np.array([[0.4]])
    assert som.topographic_error(X, adjacency="all") == 0.0
    assert som.topographic_error(X, adjacency="edges") == 1.0
    # A map of one unit has no second-best unit and no topographic error.
    assert kohport.Map.from_weights(np.ones((1, 1, 1))).topographic_error(X) == 0.0


def test_labels_count_the_labels_of_the_rows_each_unit_wins(iris, iris_data, iris_labels):
    result = iris.labels(iris_data, iris_labels)
    assert isinstance(result, list) and len(result) == iris.units
    expected = [collections.Counter() for _ in range(iris.units)]
    for unit, label in zip(definition_bmu(iris_data, iris.weights), iris_labels):
        expected[unit][label] += 1
    assert [dict(c) for c in expected] == result
    # In the order the labels first reached the unit.
    for unit, counts in enumerate(result):
        firsts = [l for u, l in zip(iris.bmu(iris_data), iris_labels) if u == unit]
        assert list(counts) == list(dict.fromkeys(firsts))


def test_labels_keep_python_labels(iris, iris_data, iris_labels):
    codes = np.array([{"setosa": 0, "versicolor": 1, "virginica": 2}[l] for l in iris_labels])
    by_code = iris.labels(iris_data, codes)
    by_name = iris.labels(iris_data, iris_labels)
    names = ["setosa", "versicolor", "virginica"]
    assert [{names[k]: v for k, v in d.items()} for d in by_code] == by_name
    assert all(type(k) is int for d in by_code for k in d)
    # Labels that differ only in case, or whose texts look alike, stay apart.
    mixed = ["a", "A", 1, "1", None, (1, 2)] * 25
    counted = iris.labels(iris_data, mixed)
    assert sum(sum(d.values()) for d in counted) == 150
    assert {k for d in counted for k in d} == {"a", "A", 1, "1", None, (1, 2)}


def test_a_map_without_measurable_units_is_refused_alike_for_any_thread_count():
    som = kohport.Map.from_weights(np.full((2, 2, 3), np.nan))
    X = np.zeros((10000, 3))
    messages = set()
    for threads in (1, 2, 4):
        with pytest.raises(ValueError) as error:
            som.bmu(X, threads=threads)
        messages.add(str(error.value))
    assert messages == {"No map unit is at a measurable distance from input row 0"}
    with pytest.raises(ValueError, match="measurable distance"):
        som.quality(X)
    # NaN weights elsewhere only keep that unit from winning.
    w = np.zeros((2, 2, 3))
    w[0, 0, 1] = np.nan
    np.testing.assert_array_equal(kohport.Map.from_weights(w).bmu(np.zeros((2, 3))), [1, 1])


def test_the_gil_is_released_while_rows_are_matched():
    """While one Python thread matches rows, another keeps running Python code;
    calls from several threads at once give the same results."""
    import threading

    rng = np.random.default_rng(11)
    som = kohport.Map.from_weights(rng.normal(size=(64, 64, 32)))
    X = rng.normal(size=(4000, 32))
    expected = som.bmu(X, threads=1)
    started, done = threading.Event(), threading.Event()
    results = {}

    def match():
        started.set()
        results["units"] = som.bmu(X, threads=1)
        done.set()

    worker = threading.Thread(target=match)
    worker.start()
    started.wait()
    steps = 0
    while not done.is_set():
        steps += 1
    worker.join()
    np.testing.assert_array_equal(results["units"], expected)
    assert steps > 1000  # a held GIL would have stopped this loop for the whole call

    outputs = [None] * 4

    def run(k):
        outputs[k] = som.bmu(X[k::4], threads=2)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in range(4):
        np.testing.assert_array_equal(outputs[k], expected[k::4])
