"""kohport: Kohonen maps (self-organising maps) of the kohport library for NumPy.

Open a trained map in either file format, get its weights as a NumPy array,
and map rows of data onto it with the library's exact best match::

    import kohport
    som = kohport.load("examples/iris_6x6.kmap")
    som.weights.shape            # (6, 6, 4): weights[X, Y, i]
    units = som.bmu(X)           # int64 unit index per row of X
    som.coordinates(units)       # (rows, 2) grid positions
    som.quantization_error(X), som.topographic_error(X), som.hits(X)

``kohport.dask.bmu(map, dask_array)`` does the same for Dask arrays.
"""

import pkgutil as _pkgutil

# A build tree keeps the compiled part (kohport/_kohport*.so) in a directory
# of its own: any kohport directory on sys.path belongs to this package.
__path__ = _pkgutil.extend_path(__path__, __name__)

try:
    from . import _kohport  # noqa: E402
    from ._kohport import (  # noqa: E402
        Map,
        MapFileAccessError,
        MapFileError,
        MalformedMapError,
        convert,
        load,
    )
except ImportError as error:  # pragma: no cover - depends on the installation
    raise ImportError(
        "kohport's compiled part kohport._kohport was not found: install the package "
        "(pip install --no-build-isolation .) or put a CMake build's python/ folder on "
        "PYTHONPATH after python/ (see docs/python.md)"
    ) from error



def _map_from_state(sizes, inputs, weights, topology="rectangular", toroidal=False):
    """Rebuilds a pickled or copied Map from what Map.__reduce__ gives: its
    grid sizes, its number of inputs, its weights and its topology. A Python
    function, so that pickle refers to it by name under every protocol."""
    return _kohport._map_from_state(sizes, inputs, weights, topology, toroidal)


__all__ = [
    "Map",
    "MapFileAccessError",
    "MapFileError",
    "MalformedMapError",
    "convert",
    "load",
]
