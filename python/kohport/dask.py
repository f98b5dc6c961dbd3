"""Best matches of Dask arrays on a kohport.Map.

``bmu(map, X)`` maps every row of a Dask array onto a map with the library's
exact best match, block by block, on whatever scheduler the array is
computed with: threads, processes, or a ``dask.distributed`` cluster. The
map travels as one task of the graph: each worker receives it once, however
many blocks it maps.

``train(X, grid=...)`` trains a map on the rows of a Dask array, the same map
kohport.train makes from the same rows.
"""

import re

import dask
import dask.array as da
import numpy as np

from . import Map, _kohport

# The row number in the message of a refused block ("... at row 57, column 2").
_ROW = re.compile(r"\bat row (\d+)")


def _block_bmu(block, som, threads, block_info=None):
    """The winners (int64, shape (rows,)) of one block of rows (rows, inputs).

    A refusal names the row by its number in the whole array, not in the block.
    """
    if block.shape[0] == 0:
        return np.empty((0,), dtype=np.int64)
    try:
        return som.bmu(block, threads=threads)
    except ValueError as error:
        first = block_info[0]["array-location"][0][0] if block_info else 0
        message = _ROW.sub(lambda m: f"at row {int(m.group(1)) + first}", str(error), count=1)
        raise ValueError(message) from None


def bmu(map, X, threads=1):
    """Best-matching units of the rows of a Dask array.

    map:     a kohport.Map.
    X:       a dask.array.Array (or anything dask.array.asarray takes) of shape
             (rows, map.inputs), any real dtype; chunked along the rows as you
             like (the columns are joined into one chunk if they are split).
    threads: threads per block, 1 by default: Dask already runs blocks in
             parallel, one per worker thread.

    Returns a lazy int64 dask.array.Array of shape (rows,), chunked as X's
    rows, holding each row's unit index exactly as ``map.bmu`` gives it. The
    map is one task of the graph (a Delayed holding it), so it is pickled
    once and sent once to each worker that maps blocks, not once per block.
    Blocks are checked as map.bmu checks arrays (a non-finite value raises
    ValueError when the block is computed); the shape is checked here.
    """
    if not isinstance(map, Map):
        raise TypeError(f"map must be a kohport.Map, not {type(map).__name__}")
    X = da.asarray(X)
    if X.ndim != 2 or X.shape[1] != map.inputs:
        raise ValueError(
            f"X must be a 2-D array of shape (rows, {map.inputs}), not of shape {X.shape}"
        )
    if X.numblocks[1] != 1:
        X = X.rechunk({1: -1})
    shipped = dask.delayed(map, pure=True)
    return da.map_blocks(
        _block_bmu,
        X,
        shipped,
        threads,
        drop_axis=1,
        dtype=np.int64,
        meta=np.empty((0,), dtype=np.int64),
    )


def _scale_block(block, first_row):
    return _kohport._scale_block(np.ascontiguousarray(block, dtype=np.float64), first_row)


def _pca_means_block(block, max_abs):
    return _kohport._pca_means_block(np.ascontiguousarray(block, dtype=np.float64), max_abs)


def _pca_products_block(block, max_abs, mean):
    return _kohport._pca_products_block(np.ascontiguousarray(block, dtype=np.float64), max_abs,
                                        mean)


def _batch_block(som, block, max_abs):
    return _kohport._batch_block(som, np.ascontiguousarray(block, dtype=np.float64), max_abs)


def _sum_fixed(parts):
    """(rows or counts, fixed-point words) of every block, added up: integer
    sums, so their order does not matter."""
    total_count, total = parts[0]
    for count, words in parts[1:]:
        total_count = total_count + count
        total = _kohport._fixed_add(total, words)
    return total_count, total


def train(X, grid=None, *, topology="rectangular", toroidal=False, epochs=100, mode="batch",
          neighbourhood="gaussian", radius=None, rate=None, schedule="linear", init="pca",
          seed=0):
    """kohport.train on the rows of a Dask array, on whatever scheduler it is
    computed with, batch mode only.

    Takes kohport.train's options (without threads). Every epoch the workers
    compute their blocks' per-winner sums, the client adds them up and
    updates the map, which is sent to the workers once per epoch as one task
    of the graph. The sums are exact integer sums, so the map equals
    kohport.train's on the same rows bit for bit, however X is chunked. A row
    with a value that is not finite raises ValueError naming its row in the
    whole array. Online training visits the rows one at a time in a shuffled
    order and is refused here (ValueError): compute X and use kohport.train.
    """
    from . import _training

    sizes, shape, torus, init, options = _training.arguments(
        grid, init, topology, toroidal, epochs, mode, neighbourhood, radius, rate, schedule, seed)
    if options["mode"] != "batch":
        raise ValueError("kohport.dask.train trains in batch mode only; online training is "
                         "sequential: compute the array and use kohport.train")
    X = da.asarray(X)
    if X.ndim != 2:
        raise ValueError(f"X must be a 2-D array of shape (rows, inputs), not of shape {X.shape}")
    if isinstance(init, Map) and X.shape[1] != init.inputs:
        raise ValueError(f"The data have {X.shape[1]} columns but the initial map has "
                         f"{init.inputs} inputs")
    if X.shape[0] == 0:
        raise ValueError("There are no rows to train on")
    if X.shape[1] == 0:
        raise ValueError("The rows have no columns to train on")
    if X.numblocks[1] != 1:
        X = X.rechunk({1: -1})
    inputs = X.shape[1]
    units = int(np.prod(sizes))
    if isinstance(init, str) and init == "random" and X.shape[0] < units:
        _kohport._random_rows(X.shape[0], units, options["seed"])  # refuses
    blocks = X.to_delayed().ravel()
    starts = np.concatenate([[0], np.cumsum(X.chunks[0])[:-1]]).tolist()

    # The scale, which refuses values that are not finite.
    maxima = dask.compute(*[dask.delayed(_scale_block)(b, int(s)) for b, s in zip(blocks, starts)])
    max_abs = np.maximum.reduce(list(maxima))

    if isinstance(init, Map):
        weights = np.ascontiguousarray(init.weights, dtype=np.float64).reshape(units, inputs)
    elif init == "random":
        rows = np.asarray(_kohport._random_rows(X.shape[0], units, options["seed"]))
        weights = np.asarray(X[rows].compute(), dtype=np.float64).reshape(units, inputs)
    else:
        shipped = dask.delayed(max_abs, pure=True)
        means = dask.compute(*[dask.delayed(_pca_means_block)(b, shipped) for b in blocks])
        count, words = _sum_fixed(list(means))
        mean = _kohport._pca_mean(count, words, max_abs)
        shipped_mean = dask.delayed(mean, pure=True)
        products = dask.compute(
            *[dask.delayed(_pca_products_block)(b, shipped, shipped_mean) for b in blocks])
        count, words = _sum_fixed(list(products))
        weights = _kohport._pca_weights(count, words, mean, max_abs, sizes, shape, torus)

    r0 = options["radius0"]
    if r0 is None:
        r0 = _kohport._start_radius(sizes, shape, torus)
    shipped_scale = dask.delayed(max_abs, pure=True)
    for epoch in range(options["epochs"]):
        radius = _kohport._radius(options, r0, epoch)
        som = dask.delayed(Map.from_weights(weights.reshape(tuple(sizes) + (inputs,))), pure=True)
        parts = dask.compute(*[dask.delayed(_batch_block)(som, b, shipped_scale) for b in blocks])
        counts, sums = _sum_fixed(list(parts))
        weights = _kohport._batch_apply(weights, counts, sums, max_abs, sizes, shape, torus,
                                        options["neighbourhood"], radius)
    return _kohport._new_map(sizes, shape, torus, weights)
