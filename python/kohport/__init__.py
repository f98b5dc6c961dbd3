"""kohport: Kohonen maps (self-organising maps) of the kohport library for NumPy.

Open a trained map in either file format, get its weights as a NumPy array,
and map rows of data onto it with the library's exact best match::

    import kohport
    som = kohport.load("examples/iris_6x6.kmap")
    som.weights.shape            # (6, 6, 4): weights[X, Y, i]
    units = som.bmu(X)           # int64 unit index per row of X
    som.coordinates(units)       # (rows, 2) grid positions
    som.quantization_error(X), som.topographic_error(X), som.hits(X)

Train a new map, or an old one further, with ``kohport.train(X, grid=(10, 8))``.

``kohport.dask.bmu(map, dask_array)`` and ``kohport.dask.train(dask_array,
grid=...)`` do the same for Dask arrays.
"""

import pkgutil as _pkgutil

# A build tree keeps the compiled part (kohport/_kohport*.so) in a directory
# of its own: any kohport directory on sys.path belongs to this package.
__path__ = _pkgutil.extend_path(__path__, __name__)

try:
    from ._kohport import (  # noqa: E402
        Map,
        MapFileAccessError,
        MapFileError,
        MalformedMapError,
        __version__,
        convert,
        load,
    )
except ImportError as error:  # pragma: no cover - depends on the installation
    raise ImportError(
        "kohport's compiled part kohport._kohport was not found: install the package "
        "(pip install --no-build-isolation .) or put a CMake build's python/ folder on "
        "PYTHONPATH after python/ (see docs/python.md)"
    ) from error

from . import _kohport  # noqa: E402


def train(X, grid=None, *, topology="rectangular", toroidal=False, epochs=100, mode="batch",
          neighbourhood="gaussian", radius=None, rate=None, schedule="linear", init="pca",
          seed=0, threads=1):
    """A new Map trained on the rows of X (shape (rows, inputs), finite reals).

    grid:          the grid sizes in X, Y order, e.g. (10, 8); taken from init
                   when init is a Map (a grid given then must agree).
    topology:      "rectangular" or "hexagonal"; toroidal: wrap every axis.
    epochs:        passes over the rows.
    mode:          "batch" (each epoch sets every unit to the neighbourhood-
                   weighted mean of the rows) or "online" (row by row, in an
                   order shuffled from the seed each epoch).
    neighbourhood: "gaussian", "bubble" or "cutgaussian", over the grid distance.
    radius:        start radius, or (start, end); default start: the value
                   that covers 2/3 of the unit-to-unit grid distances, end 1.
    rate:          online learning rate, start or (start, end); default
                   (0.05, 0.01).
    schedule:      "linear", or "exponential" (radius geometric, online rate
                   by the inverse-time rule).
    init:          "pca" (along the data's first two principal components),
                   "random" (distinct rows drawn from the seed) or a Map to
                   train further (its grid and topology are kept).
    seed:          seed of the random start and the online order.
    threads:       threads to use (None: every core); the map is the same,
                   bit for bit, for any number of threads.

    Releases the GIL while it trains. Bad arguments and rows raise ValueError.
    """
    from . import _training

    sizes, shape, torus, init, options = _training.arguments(
        grid, init, topology, toroidal, epochs, mode, neighbourhood, radius, rate, schedule, seed)
    return _kohport._train(X, sizes, shape, torus, init, options, threads, 4096)


def _map_from_state(sizes, inputs, weights, topology="rectangular", toroidal=False):
    """Rebuilds a pickled or copied Map from what Map.__reduce__ gives: its
    grid sizes, its number of inputs, its weights and its topology. A Python
    function, so that pickle refers to it by name under every protocol."""
    return _kohport._map_from_state(sizes, inputs, weights, topology, toroidal)


__all__ = [
    "__version__",
    "Map",
    "MapFileAccessError",
    "MapFileError",
    "MalformedMapError",
    "convert",
    "load",
    "train",
]
