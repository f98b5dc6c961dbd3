"""kohport.train and kohport.dask.train: the same map for any thread count,
as kohmap train writes it, and on a Dask cluster for any chunking; bad
arguments raise ValueError; the GIL is released while training runs."""

import os
import subprocess
import threading

import numpy as np
import pytest

import kohport

EXAMPLES = os.environ.get("KOHPORT_EXAMPLES", "")
IRIS = os.path.join(EXAMPLES, "iris_data.txt")


@pytest.fixture(scope="module")
def rows():
    rng = np.random.default_rng(3)
    centres = rng.normal(scale=4.0, size=(5, 6))
    return centres[np.arange(3001) % 5] + rng.normal(size=(3001, 6))


OPTIONS = [
    dict(grid=(6, 5)),
    dict(grid=(6, 4), topology="hexagonal", toroidal=True, neighbourhood="bubble", init="random",
         seed=9),
    dict(grid=(5, 5), neighbourhood="cutgaussian", radius=(3, 0.5), schedule="exponential"),
]


@pytest.mark.parametrize("options", OPTIONS)
def test_any_thread_count_gives_the_same_map(rows, options):
    one = kohport.train(rows, epochs=5, threads=1, **options)
    for threads in (2, 3, None):
        other = kohport.train(rows, epochs=5, threads=threads, **options)
        assert other.weights.tobytes() == one.weights.tobytes()


def test_training_lowers_the_error_and_an_old_map_trains_further(rows):
    start = kohport.train(rows, grid=(6, 5), epochs=1, radius=(4, 4))
    trained = kohport.train(rows, grid=(6, 5), epochs=20)
    assert trained.quantization_error(rows) < start.quantization_error(rows)
    drifted = rows * 1.1 + 0.3
    further = kohport.train(drifted, init=trained, epochs=10, radius=(1, 0))
    assert further.weights.shape == trained.weights.shape
    assert further.quantization_error(drifted) < trained.quantization_error(drifted)
    online = kohport.train(rows, grid=(6, 5), epochs=5, mode="online", rate=(0.5, 0.01))
    assert online.quantization_error(rows) < start.quantization_error(rows)


@pytest.mark.skipif(not os.environ.get("KOHMAP_EXE"), reason="kohmap not built")
def test_kohport_train_equals_kohmap_train(tmp_path):
    out = tmp_path / "m.net"
    subprocess.run([os.environ["KOHMAP_EXE"], "train", IRIS, "-o", str(out), "--grid", "7x4",
                    "--topology", "hexagonal", "--epochs", "12", "--neighbourhood", "bubble",
                    "--seed", "5", "-q"], check=True)
    X = np.loadtxt(IRIS)
    ours = kohport.train(X, grid=(7, 4), topology="hexagonal", epochs=12,
                         neighbourhood="bubble", seed=5)
    # The same network file, byte for byte, through the same writer (which
    # keeps every digit, so the weights are the same bits).
    ours.save(str(tmp_path / "ours.net"), "network")
    assert (tmp_path / "ours.net").read_bytes() == out.read_bytes()


def test_the_gil_is_released(rows):
    big = np.tile(rows, (4, 1))
    done = threading.Event()
    worker = threading.Thread(
        target=lambda: (kohport.train(big, grid=(20, 20), epochs=6, threads=1), done.set()))
    worker.start()
    spins = 0
    while not done.is_set() and worker.is_alive():
        spins += 1
    worker.join()
    assert spins > 10000


@pytest.mark.parametrize("kwargs, message", [
    (dict(grid=(3, 0)), "at least 1"),
    (dict(grid="3x3"), "grid"),
    (dict(grid=(3, 3), epochs=0), "epochs"),
    (dict(grid=(3, 3), radius=-1), "start radius"),
    (dict(grid=(3, 3), radius=(1, 2, 3)), "radius"),
    (dict(grid=(3, 3), mode="fast"), "mode"),
    (dict(grid=(3, 3), neighbourhood="square"), "neighbourhood"),
    (dict(grid=(3, 3), schedule="cosine"), "schedule"),
    (dict(grid=(3, 3), topology="round"), "topology"),
    (dict(grid=(3, 3), topology="hexagonal", toroidal=True), "even number of rows"),
    (dict(grid=(3, 3), init="kmeans"), "init"),
    (dict(grid=(60, 60), init="random"), "at least as many rows as units"),
    (dict(), "grid is needed"),
    (dict(grid=(3, 3), seed=-1), "seed"),
])
def test_bad_arguments_raise_value_error(rows, kwargs, message):
    with pytest.raises(ValueError, match=message):
        kohport.train(rows[:100], **kwargs)


def test_bad_rows_raise_value_error(rows):
    bad = rows.copy()
    bad[1234, 2] = np.inf
    with pytest.raises(ValueError, match="row 1234"):
        kohport.train(bad, grid=(3, 3))
    old = kohport.train(rows, grid=(3, 3), epochs=1)
    with pytest.raises(ValueError, match="6 columns"):
        kohport.train(rows[:, :4], init=old)
    with pytest.raises(ValueError, match="disagrees"):
        kohport.train(rows, grid=(9, 1), init=old)


# ---- Dask ----------------------------------------------------------------

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
kohport_dask = pytest.importorskip("kohport.dask")


@pytest.mark.parametrize("options", OPTIONS)
def test_dask_train_equals_train_for_any_chunking(client, rows, options):
    expected = kohport.train(rows, epochs=4, **options)
    for chunks in ((1000, 1000, 1001), (17, 2000, 984), (3001,)):
        X = da.from_array(rows, chunks=(chunks, 6))
        got = kohport_dask.train(X, epochs=4, **options)
        assert got.weights.tobytes() == expected.weights.tobytes(), chunks


def test_dask_train_from_a_map_and_its_refusals(client, rows):
    old = kohport.train(rows, grid=(4, 3), epochs=2)
    X = da.from_array(rows, chunks=((700, 1300, 1001), 6))
    assert (kohport_dask.train(X, init=old, epochs=3, radius=(1, 0)).weights.tobytes()
            == kohport.train(rows, init=old, epochs=3, radius=(1, 0)).weights.tobytes())
    bad = rows.copy()
    bad[2500, 0] = np.nan
    with pytest.raises(ValueError, match="Row 2500"):
        kohport_dask.train(da.from_array(bad, chunks=((700, 1300, 1001), 6)), grid=(3, 3))
    with pytest.raises(ValueError, match="batch mode only"):
        kohport_dask.train(X, grid=(3, 3), mode="online")
