"""Every array the binding takes is outside input. A table of hostile arrays
for each argument: each must be refused with ValueError and a message that
says what is wrong (never the library's assertion report, which would end
this process with status 3), or be accepted and give the definition's
answer."""

import numpy as np
import pytest

import kohport
from conftest import definition_bmu

GOOD = np.zeros((3, 4))


def hostile_rows():
    """(id, value, fragment of the message)."""
    nan = GOOD.copy()
    nan[2, 1] = np.nan
    inf = GOOD.copy()
    inf[1, 3] = np.inf
    ninf = np.asfortranarray(GOOD.copy())
    ninf[0, 0] = -np.inf
    return [
        ("none", None, "must hold real numbers"),
        ("scalar", 5.0, "2-D"),
        ("one row as 1-D", np.zeros(4), "2-D"),
        ("3-D", np.zeros((2, 3, 4)), "2-D"),
        ("too few columns", np.zeros((3, 3)), "4 columns"),
        ("too many columns", np.zeros((3, 5)), "4 columns"),
        ("no rows", np.zeros((0, 4)), "no rows"),
        ("no columns", np.zeros((3, 0)), "4 columns"),
        ("nothing at all", np.zeros((0, 0)), "4 columns"),
        ("nan", nan, "nan at row 2, column 1"),
        ("inf", inf, "inf at row 1, column 3"),
        ("-inf in Fortran order", ninf, "-inf at row 0, column 0"),
        ("nan in float32", nan.astype(np.float32), "nan at row 2"),
        ("complex", GOOD.astype(complex), "complex128"),
        ("strings", np.full((3, 4), "1.0"), "must hold real numbers"),
        ("bytes", np.full((3, 4), b"1"), "must hold real numbers"),
        ("objects", np.full((3, 4), None), "must hold real numbers"),
        ("numbers as objects", GOOD.astype(object), "must hold real numbers"),
        ("dates", np.zeros((3, 4), dtype="datetime64[s]"), "must hold real numbers"),
        ("durations", np.zeros((3, 4), dtype="timedelta64[s]"), "must hold real numbers"),
        ("structured", np.zeros((3, 4), dtype=[("a", float)]), "must hold real numbers"),
        ("ragged list", [[1.0, 2.0, 3.0, 4.0], [1.0]], "cannot be read as an array"),
        ("dict", {"a": 1}, "must hold real numbers"),
        ("broadcast huge", np.broadcast_to(np.nan, (10**7, 4)), "nan at row 0"),
    ]


@pytest.mark.parametrize("value,fragment", [c[1:] for c in hostile_rows()],
                         ids=[c[0] for c in hostile_rows()])
def test_hostile_rows_are_refused_by_every_method(iris, value, fragment):
    calls = [
        lambda: iris.bmu(value),
        lambda: iris.bmu(value, return_distance=True, threads=2),
        lambda: iris.quality(value),
        lambda: iris.quantization_error(value),
        lambda: iris.topographic_error(value, adjacency="edges"),
        lambda: iris.hits(value),
        lambda: iris.labels(value, ["a"] * 3),
    ]
    for call in calls:
        with pytest.raises(ValueError) as error:
            call()
        assert fragment in str(error.value)
        assert "Assertion" not in str(error.value)


def test_extreme_but_finite_rows_are_matched(iris):
    X = np.array([[1e308, -1e308, 1e308, 0.0], [5e-324, 0.0, -5e-324, 1e-310]])
    np.testing.assert_array_equal(iris.bmu(X), definition_bmu(X, iris.weights))
    units, dist = iris.bmu(X, return_distance=True)
    assert dist[0] == np.inf  # every distance overflows: the first unit wins
    assert units[0] == 0


@pytest.mark.parametrize(
    "threads,fragment",
    [(0, "at least 1"), (-3, "at least 1"), (1.5, "integer"), ("2", "integer"),
     (True, "integer"), ([2], "integer"), (-(2**80), "at least 1")],
)
def test_hostile_thread_counts(iris, threads, fragment):
    with pytest.raises(ValueError, match=fragment):
        iris.bmu(GOOD, threads=threads)
    with pytest.raises(ValueError, match=fragment):
        iris.quality(GOOD, threads=threads)


def test_thread_counts_that_are_integers_in_disguise(iris):
    for threads in (np.int64(2), np.uint8(1), 2**80):
        np.testing.assert_array_equal(iris.bmu(GOOD, threads=threads), iris.bmu(GOOD))


@pytest.mark.parametrize(
    "units,fragment",
    [(-1, "unit -1 is not"), (36, "unit 36 is not"), (np.uint64(2**63), "is not a unit"),
     ([0, 5, 99], "unit 99"), (1.0, "integers"), ([[0.5]], "integers"), ("3", "integers"),
     (None, "integers"), ([True], "integers"), (np.array([2**40]), "is not a unit"),
     ([[0, 1], [2]], "cannot be read as an array")],
)
def test_hostile_units(iris, units, fragment):
    with pytest.raises(ValueError, match=fragment):
        iris.coordinates(units)


@pytest.mark.parametrize(
    "weights,fragment",
    [
        (np.zeros(4), "at least 2 dimensions"),
        (5.0, "at least 2 dimensions"),
        (np.zeros((0, 3, 2)), "at least 1"),
        (np.zeros((3, 0, 2)), "at least 1"),
        (np.zeros((2, 2, 0)), "at least 1"),
        (np.zeros((2, 2, 3), dtype=complex), "real numbers"),
        (np.full((2, 2, 3), "x"), "real numbers"),
        (np.full((2, 2, 3), None), "real numbers"),
        ([[[1.0, 2.0]], [[1.0]]], "cannot be read as an array"),
        (np.broadcast_to(0.0, (50000, 50000, 1)), "too many units"),
        (np.broadcast_to(0.0, (40000, 40000, 2)), "too many weights"),
        (np.broadcast_to(0.0, (2,) * 32), "too many"),
    ],
    ids=["1-D", "scalar", "no rows of units", "no columns of units", "no inputs", "complex",
         "strings", "objects", "ragged", "units overflow", "weights overflow", "32 dimensions"],
)
def test_hostile_weights(weights, fragment):
    with pytest.raises(ValueError, match=fragment):
        kohport.Map.from_weights(weights)


def test_hostile_labels(iris):
    X = np.zeros((4, 4))
    for y, fragment in [
        (["a"] * 3, "3 labels for 4 rows"),
        ("abcd", "not a string"),
        (b"abcd", "not a string"),
        (np.zeros((2, 2)), "1-D"),
        ([[1], [2], [3], [4]], "not hashable"),
        (5, "sequence of labels"),
        (None, "sequence of labels"),
    ]:
        with pytest.raises(ValueError, match=fragment):
            iris.labels(X, y)


def test_hostile_options(iris, tmp_path):
    with pytest.raises(ValueError, match="adjacency must be"):
        iris.topographic_error(GOOD, adjacency="diagonal")
    with pytest.raises(ValueError, match="adjacency must be"):
        iris.quality(GOOD, adjacency="")
    with pytest.raises(ValueError, match="format must be"):
        iris.save(tmp_path / "x", format="")
    with pytest.raises(TypeError):
        iris.bmu(GOOD, return_distance="yes")


def test_maps_the_library_cannot_match_against(tmp_path):
    # A legacy map of 0 x 0 units loads; matching against it is refused.
    path = tmp_path / "empty.kmap"
    path.write_text("INPUTS: 2\nMAPSIZE: 0\n\nX Y     Input Weights\n")
    som = kohport.load(path)
    assert som.units == 0 and som.weights.shape == (0, 0, 2)
    with pytest.raises(ValueError, match="no units"):
        som.bmu(np.zeros((1, 2)))
    with pytest.raises(ValueError, match="no units"):
        som.quality(np.zeros((1, 2)))
    with pytest.raises(ValueError):
        som.labels(np.zeros((1, 2)), ["a"])
    with pytest.raises(ValueError, match="not a unit"):
        som.coordinates(0)


def test_pickled_state_is_checked():
    for state in [("not weights",), (np.ones((2, 2)), "extra"), (np.ones(3),), ()]:
        som = kohport.Map.__new__(kohport.Map)
        with pytest.raises(ValueError):
            som.__setstate__(state)


def test_an_instance_never_initialised_is_refused():
    som = kohport.Map.__new__(kohport.Map)
    calls = [
        lambda: som.units, lambda: som.inputs, lambda: som.dimensions, lambda: som.weights,
        lambda: som.format, lambda: som.title, lambda: som.description, lambda: repr(som),
        lambda: som.bmu(GOOD), lambda: som.coordinates(0), lambda: som.quality(GOOD),
        lambda: som.quantization_error(GOOD), lambda: som.topographic_error(GOOD),
        lambda: som.hits(GOOD), lambda: som.labels(GOOD, ["a"] * 3), lambda: som.save("x"),
        lambda: som.__getstate__(),
    ]
    for call in calls:
        with pytest.raises(TypeError):
            call()
    with pytest.raises(TypeError):
        kohport.Map()


def test_random_arrays_are_refused_or_matched_by_the_definition(iris):
    """A seeded stream of random shapes, dtypes, orders and values: each call
    either raises ValueError or returns the definition's winners."""
    rng = np.random.default_rng(1818)
    dtypes = [np.float64, np.float32, np.float16, np.int8, np.uint16, np.int64, bool,
              np.complex64, object, "U3", "datetime64[D]"]
    specials = [np.nan, np.inf, -np.inf, 0.0, -0.0, 1e308, 5e-324]
    refused = matched = 0
    for _ in range(300):
        shape = tuple(int(s) for s in rng.integers(0, 6, size=rng.integers(0, 4)))
        if rng.random() < 0.5:
            shape = (int(rng.integers(0, 6)), 4)  # the right shape, often
        values = np.asarray(rng.normal(size=shape) * 10 ** float(rng.integers(-3, 4)))
        if values.size and rng.random() < 0.3:
            values.flat[rng.integers(values.size)] = specials[rng.integers(len(specials))]
        with np.errstate(invalid="ignore", over="ignore"):
            X = values.astype(dtypes[rng.integers(len(dtypes))])
        if X.ndim == 2 and rng.random() < 0.5:
            X = np.asfortranarray(X)
        try:
            units = iris.bmu(X, threads=int(rng.integers(1, 4)))
        except ValueError:
            refused += 1
            continue
        matched += 1
        np.testing.assert_array_equal(units, definition_bmu(np.asarray(X, float), iris.weights))
    assert refused > 100 and matched > 30
