"""Best matches of Dask arrays on a kohport.Map.

``bmu(map, X)`` maps every row of a Dask array onto a map with the library's
exact best match, block by block, on whatever scheduler the array is
computed with: threads, processes, or a ``dask.distributed`` cluster. The
map travels as one task of the graph: each worker receives it once, however
many blocks it maps.
"""

import re

import dask
import dask.array as da
import numpy as np

from . import Map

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
