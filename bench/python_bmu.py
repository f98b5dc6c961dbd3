#!/usr/bin/env python3
"""Best match from Python: kohport's Map.bmu against the two NumPy ways.

On one 128 x 128 map of 64 inputs and 2,000 random rows, in one run:
  - map.bmu(X, threads=1) and threads=2: the library's exact batch best match;
  - the NumPy expansion |x|^2 - 2 x.w + |w|^2 through a matrix product (as
    MiniSom computes distances), at every BLAS thread count threadpoolctl
    can set (else at the BLAS library's own setting);
  - the NumPy direct loop: the definition, differences squared and summed
    over the inputs in order, vectorised over rows and units (one run).
Then the same winner comparison on rows near ties (midpoints of two units).
Prints each time (best of --repeat), its ratio to map.bmu on one thread, and
how often each NumPy way picks the same winner as map.bmu, then which BLAS
NumPy uses and with how many threads.

Run from a build tree (python/ and the built module on PYTHONPATH):
  PYTHONPATH=python:build/gcc/python /usr/bin/python3 bench/python_bmu.py
"""

import argparse
import contextlib
import io
import os
import time

import numpy as np

import kohport


def best_time(fn, repeat):
    """(wall seconds, process CPU seconds, result) of the fastest of `repeat` runs.
    On a shared machine the wall clock shows what the free cores allowed; the
    CPU time shows the work done, summed over threads."""
    best = (float("inf"), 0.0)
    result = None
    for _ in range(repeat):
        start, cpu = time.perf_counter(), time.process_time()
        result = fn()
        best = min(best, (time.perf_counter() - start, time.process_time() - cpu))
    return best[0], best[1], result


def expansion_bmu(X, W):
    """MiniSom's distance: sqrt(-2 x.w + |x|^2 + |w|^2), then argmin."""
    x_sq = np.power(X, 2).sum(axis=1, keepdims=True)
    w_sq = np.power(W, 2).sum(axis=1, keepdims=True)
    cross = np.dot(X, W.T)
    return np.argmin(np.sqrt(np.maximum(-2 * cross + x_sq + w_sq.T, 0)), axis=1)


def direct_bmu(X, W, chunk=64):
    """The definition, every step rounded on its own; ties to the lower index.
    Vectorised over a chunk of rows and all units, in place, with each
    input's weights contiguous."""
    WT = np.ascontiguousarray(W.T)
    winners = np.empty(len(X), dtype=np.int64)
    D = np.empty((chunk, len(W)))
    diff = np.empty((chunk, len(W)))
    for start in range(0, len(X), chunk):
        block = X[start:start + chunk]
        d, t = D[:len(block)], diff[:len(block)]
        d.fill(0.0)
        for i in range(X.shape[1]):
            np.subtract(block[:, i, None], WT[i][None, :], out=t)
            np.multiply(t, t, out=t)
            d += t
        winners[start:start + len(block)] = np.argmin(d, axis=1)
    return winners


def blas_description():
    """Which BLAS library this process loaded, and what NumPy was built with."""
    lines = []
    try:
        import threadpoolctl

        for info in threadpoolctl.threadpool_info():
            lines.append(f"threadpoolctl: {info.get('internal_api')} {info.get('version')} "
                         f"{info.get('filepath')} num_threads={info.get('num_threads')}")
    except ImportError:
        lines.append("threadpoolctl: not installed")
    loaded = set()
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if "blas" in os.path.basename(path).lower() or "lapack" in path.lower():
                loaded.add(os.path.realpath(path))
    lines.append("loaded: " + (", ".join(sorted(loaded)) or "none found"))
    if any("/blas/libblas.so" in path for path in loaded):
        lines.append("that is the reference BLAS (netlib): not threaded, one thread")
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        np.show_config()
    opt = out.getvalue().split("blas_opt_info:")[-1].split("lapack")[0]
    lines.append("numpy.show_config() blas_opt_info: " + " ".join(opt.split()))
    for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
        if var in os.environ:
            lines.append(f"{var}={os.environ[var]}")
    return lines


def blas_thread_settings():
    """(label, context manager) per BLAS thread count to time the expansion at."""
    try:
        import threadpoolctl
    except ImportError:
        return [("BLAS as configured", contextlib.nullcontext())]
    if not threadpoolctl.threadpool_info():
        return [("BLAS as configured", contextlib.nullcontext())]
    return [(f"{n} BLAS thread{'s' if n > 1 else ''}",
             threadpoolctl.threadpool_limits(limits=n, user_api="blas")) for n in (1, 2)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=128, help="map side (default 128)")
    parser.add_argument("--inputs", type=int, default=64, help="inputs (default 64)")
    parser.add_argument("--rows", type=int, default=2000, help="data rows (default 2000)")
    parser.add_argument("--repeat", type=int, default=3, help="runs per way, best kept")
    args = parser.parse_args()

    rng = np.random.default_rng(2026)
    som = kohport.Map.from_weights(rng.random((args.size, args.size, args.inputs)))
    W = som.weights.reshape(-1, args.inputs)
    X = rng.random((args.rows, args.inputs))
    print(f"map {args.size} x {args.size} of {args.inputs} inputs, {args.rows} rows, "
          f"best of {args.repeat}")

    t1, c1, reference = best_time(lambda: som.bmu(X, threads=1), args.repeat)
    rows = [("map.bmu, 1 thread", t1, c1, reference)]
    rows.append(("map.bmu, 2 threads", *best_time(lambda: som.bmu(X, threads=2), args.repeat)))
    for label, setting in blas_thread_settings():
        with setting:
            rows.append((f"numpy expansion, {label}",
                         *best_time(lambda: expansion_bmu(X, W), args.repeat)))
    rows.append(("numpy direct loop (one run)", *best_time(lambda: direct_bmu(X, W), 1)))

    print(f"{'way':36} {'wall s':>8} {'/ bmu(1)':>9} {'cpu s':>8} {'same winner as map.bmu':>23}")
    for label, seconds, cpu, winners in rows:
        agree = np.mean(winners == reference)
        print(f"{label:36} {seconds:8.4f} {seconds / t1:9.2f} {cpu:8.4f} {agree:22.2%}")
    # Rows near ties: the midpoints of pairs of units, where rounding decides.
    pairs = rng.integers(0, len(W), size=(args.rows // 10, 2))
    near = (W[pairs[:, 0]] + W[pairs[:, 1]]) / 2
    exact = som.bmu(near)
    print(f"rows near ties ({len(near)} midpoints of two units): expansion agrees on "
          f"{np.mean(expansion_bmu(near, W) == exact):.2%}, direct loop on "
          f"{np.mean(direct_bmu(near, W) == exact):.2%}")
    for line in blas_description():
        print(line)


if __name__ == "__main__":
    main()
