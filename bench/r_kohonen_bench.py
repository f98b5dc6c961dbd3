#!/usr/bin/python3
"""kohmap train against R kohonen (Debian's r-cran-kohonen, run with Rscript).

Quality: both train on scikit-learn's wine data (standardised columns) with
the same hexagonal grid, epochs, bubble neighbourhood and linear radius
(from R's default start radius to 0), R in its batch and its online mode;
both maps are then measured here by one computation: the quantisation error
(mean distance of a row to its winner) and the topographic error (share of
rows whose two best units are not grid neighbours, from each map's own unit
positions).

Speed: both train in batch mode on scikit-learn's digits (1797 x 64) on a
40 x 40 rectangular grid, the same epochs and radius, one thread each, in
this one run; the ratio of R's time to ours, each the fastest of three
runs taken in turn: R's som() inside R against the whole kohmap process
(reading the text and writing the map included), and against
kohport.train on the same rows in memory. And our time per epoch (from
kohmap's log) against one exact best-match pass over the same rows on the
trained map (kohport.Map.bmu, one thread).

Usage: bench/r_kohonen_bench.py KOHMAP [PYTHONPATH of the kohport module]
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from sklearn.datasets import load_digits, load_wine

KOHMAP = sys.argv[1]
if len(sys.argv) > 2:
    sys.path[:0] = sys.argv[2].split(":")

RUNS = 3  # speed runs of each program

R_TRAIN = r"""
suppressMessages(library(kohonen))
args <- commandArgs(TRUE)
X <- as.matrix(read.table(args[1]))
xdim <- as.integer(args[2]); ydim <- as.integer(args[3])
grid <- somgrid(xdim, ydim, args[4], neighbourhood.fct = "bubble")
r0 <- quantile(unit.distances(grid), 2/3)
seeds <- as.integer(args[9])
t <- Inf
for (s in 1:seeds) {
  set.seed(s)
  t <- min(t, system.time(m <- som(X, grid, rlen = as.integer(args[5]), radius = c(r0, 0),
                                   mode = args[6], cores = 1))[["elapsed"]])
  write.table(m$codes[[1]], paste0(args[7], s), row.names = FALSE, col.names = FALSE)
}
write.table(unit.distances(grid), args[8], row.names = FALSE, col.names = FALSE)
cat(t, r0, "\n")
"""


def errors(codes, unit_distances, X):
    """Quantisation and topographic error of a map given by its codes and
    its units x units grid distances."""
    d = ((X[:, None, :] - codes[None, :, :]) ** 2).sum(axis=2)
    order = np.argsort(d, axis=1, kind="stable")
    best, second = order[:, 0], order[:, 1]
    qe = np.sqrt(d[np.arange(len(X)), best]).mean()
    te = (unit_distances[best, second] > 1.0 + 1e-9).mean()
    return qe, te


def our_unit_distances(rows, cols, hexagonal):
    u = np.arange(rows * cols)
    r, c = u // cols, u % cols
    x = c + np.where(hexagonal & (r % 2 == 1), 0.5, 0.0)
    y = r * (np.sqrt(3) / 2 if hexagonal else 1.0)
    return np.hypot(x[:, None] - x[None, :], y[:, None] - y[None, :])


def run_r(tmp, data, xdim, ydim, topo, epochs, mode, seeds=1):
    """R's fastest run, its start radius, the codes of each seed's map and
    the unit distances."""
    script = os.path.join(tmp, "train.R")
    with open(script, "w") as f:
        f.write(R_TRAIN)
    codes, dist = os.path.join(tmp, "codes.txt"), os.path.join(tmp, "dist.txt")
    out = subprocess.run(["Rscript", script, data, str(xdim), str(ydim), topo, str(epochs), mode,
                          codes, dist, str(seeds)], check=True, capture_output=True, text=True).stdout
    seconds, r0 = (float(w) for w in out.split())
    return (seconds, r0, [np.loadtxt(codes + str(s)) for s in range(1, seeds + 1)],
            np.loadtxt(dist))


def run_ours(tmp, data, rows, cols, topo, epochs, radius, extra=(), log=True):
    out = os.path.join(tmp, "ours.net")
    log = os.path.join(tmp, "log.jsonl") if log else None
    start = time.perf_counter()
    subprocess.run([KOHMAP, "train", data, "-o", out, "--grid", f"{rows}x{cols}", "--topology",
                    topo, "--epochs", str(epochs), "--neighbourhood", "bubble", "--radius",
                    f"{radius!r}:0", "-j", "1", "-q", *(["--log", log] if log else []), *extra],
                   check=True)
    seconds = time.perf_counter() - start
    npy = os.path.join(tmp, "ours.npy")
    # npy holds no topology, and export warns so; the grid is known here, so
    # its messages are shown only if it fails.
    done = subprocess.run([KOHMAP, "export", out, "--to", "npy", "-o", npy],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(done.stderr)
    epochs_log = [json.loads(line) for line in open(log)] if log else []
    return seconds, np.load(npy), epochs_log, out


def main():
    with tempfile.TemporaryDirectory() as tmp:
        # Quality on wine, standardised, a 8 x 6 hexagonal grid as R names it
        # (xdim 8 units a row, 6 rows): ours is 6 rows of 8, --grid 6x8.
        X = load_wine().data
        X = (X - X.mean(axis=0)) / X.std(axis=0)
        data = os.path.join(tmp, "wine.txt")
        np.savetxt(data, X, fmt="%.17g")
        epochs = 100
        print(f"quality: wine {X.shape[0]} x {X.shape[1]}, hexagonal 8 x 6, bubble, {epochs} "
              "epochs, radius linear from R's default to 0")
        ours_dist = our_unit_distances(6, 8, True)
        seeds = 15

        def show(name, results):
            qe = np.median([r[0] for r in results])
            te = np.median([r[1] for r in results])
            mqe = np.mean([r[0] for r in results])
            mte = np.mean([r[1] for r in results])
            print(f"  {name:22s} median qe {qe:.4f}, te {te:.4f}; mean qe {mqe:.4f}, te {mte:.4f}"
                  f"  ({len(results)} runs: qe {min(r[0] for r in results):.4f}.."
                  f"{max(r[0] for r in results):.4f}, te {min(r[1] for r in results):.4f}.."
                  f"{max(r[1] for r in results):.4f})")

        print(f"  medians over seeds 1..{seeds} (random starts); kohmap's pca start has no seed")
        for mode in ("batch", "online"):
            _, r0, maps, dist = run_r(tmp, data, 8, 6, "hexagonal", epochs, mode, seeds)
            show(f"R kohonen {mode}", [errors(codes, dist, X) for codes in maps])
        ours = []
        for seed in range(1, seeds + 1):
            _, w, _, _ = run_ours(tmp, data, 6, 8, "hexagonal", epochs, r0,
                                  ["--init", "random", "--seed", str(seed)], log=False)
            ours.append(errors(w.reshape(48, -1), ours_dist, X))
        show("kohmap batch, random", ours)
        _, w, _, _ = run_ours(tmp, data, 6, 8, "hexagonal", epochs, r0, ["--init", "pca"], log=False)
        show("kohmap batch, pca", [errors(w.reshape(48, -1), ours_dist, X)])

        # Speed on digits, 40 x 40 rectangular, batch, one thread each.
        X = load_digits().data.astype(np.float64)
        data = os.path.join(tmp, "digits.txt")
        np.savetxt(data, X, fmt="%.17g")
        epochs = 20
        try:
            import kohport
        except ImportError:
            kohport = None
        # The fastest of three runs each, taken in turn: the machine is
        # shared, its speed drifts over seconds, and a slow run says more
        # about the neighbours than about the program.
        r_times, our_times, train_times = [], [], []
        for _ in range(RUNS):
            r_seconds, r0, _, _ = run_r(tmp, data, 40, 40, "rectangular", epochs, "batch")
            r_times.append(r_seconds)
            our_times.append(run_ours(tmp, data, 40, 40, "rectangular", epochs, r0, log=False)[0])
            if kohport is not None:
                start = time.perf_counter()
                kohport.train(X, grid=(40, 40), topology="rectangular", epochs=epochs,
                              mode="batch", neighbourhood="bubble", radius=(r0, 0.0), threads=1)
                train_times.append(time.perf_counter() - start)
        r_seconds, seconds = min(r_times), min(our_times)
        # Again with the log, for the time of each epoch alone.
        _, _, log, out = run_ours(tmp, data, 40, 40, "rectangular", epochs, r0)
        print(f"speed: digits {X.shape[0]} x {X.shape[1]}, 40 x 40 rectangular, bubble, batch, "
              f"{epochs} epochs, one thread each, the fastest of {RUNS} runs each, in turn")
        print(f"  R kohonen {r_seconds:.2f} s (som() inside R), kohmap train {seconds:.3f} s (the "
              f"whole process: reading the text, training, writing the map): "
              f"ratio {r_seconds / seconds:.1f}x")
        if kohport is None:
            return
        print(f"  training alone on both sides, the data in memory: R kohonen {r_seconds:.2f} s, "
              f"kohport.train {min(train_times):.3f} s: ratio {r_seconds / min(train_times):.1f}x")
        som = kohport.load(out)
        start = time.perf_counter()
        som.bmu(X, threads=1)
        bmu = time.perf_counter() - start
        per_epoch = np.mean([e["seconds"] for e in log])
        late = np.mean([e["seconds"] for e in log[len(log) // 2:]])
        print(f"  per epoch: {per_epoch / bmu:.2f}x one best-match pass (late epochs "
              f"{late / bmu:.2f}x; the pass: {bmu * 1e3:.1f} ms)")


if __name__ == "__main__":
    main()
