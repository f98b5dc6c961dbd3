"""Checks kohmap's numbers on the bundled iris map against values computed
here, independently of the library, with the Python standard library only.

usage: iris_check.py KOHMAP EXAMPLES_DIR

Computes from examples/iris_6x6.kmap, iris_data.txt and iris_labels.txt each
row's winner (smallest squared Euclidean distance, lowest index on a tie),
the second-best unit, the quantisation error, the mean squared distance, the
topographic error under both neighbour rules, the hits per unit and each
unit's majority label, and compares them with `kohmap map` and
`kohmap quality --json`.
"""
import json
import math
import os
import subprocess
import sys


def read_legacy_map(path):
    with open(path) as f:
        lines = f.read().split("\n")
    inputs = size = None
    table = None
    for i, line in enumerate(lines):
        words = line.split()
        if words[:1] == ["INPUTS:"]:
            inputs = int(words[1])
        elif words[:1] == ["MAPSIZE:"]:
            size = int(words[1])
        elif words[:2] == ["X", "Y"]:
            table = i + 1
            break
    units = [[0.0] * inputs for _ in range(size * size)]
    for line in lines[table:]:
        words = line.split()
        if not words:
            continue
        x, y = int(words[0]), int(words[1])
        units[x * size + y] = [float(w) for w in words[2:2 + inputs]]
    return size, units


def squared(row, weights):
    d = 0.0
    for a, w in zip(row, weights):
        d += (a - w) * (a - w)
    return d


def main():
    kohmap, examples = sys.argv[1], sys.argv[2]
    kmap = os.path.join(examples, "iris_6x6.kmap")
    data_path = os.path.join(examples, "iris_data.txt")
    labels_path = os.path.join(examples, "iris_labels.txt")
    size, units = read_legacy_map(kmap)
    with open(data_path) as f:
        rows = [[float(v) for v in line.split()] for line in f if line.strip()]
    with open(labels_path) as f:
        labels = [line.strip() for line in f if line.strip()]
    assert len(rows) == len(labels) == 150

    winners, seconds, dists = [], [], []
    for row in rows:
        d = [squared(row, w) for w in units]
        order = sorted(range(len(units)), key=lambda u: (d[u], u))
        winners.append(order[0])
        seconds.append(order[1])
        dists.append(d[order[0]])

    def neighbours(u, v, rule):
        dx = abs(u // size - v // size)
        dy = abs(u % size - v % size)
        if rule == "all":
            return max(dx, dy) == 1
        return dx + dy == 1

    hits = [winners.count(u) for u in range(len(units))]
    unit_labels = []
    for u in range(len(units)):
        counts = {}
        for w, label in zip(winners, labels):
            if w == u:
                counts[label] = counts.get(label, 0) + 1  # dicts keep first-seen order
        best = None
        for label, count in counts.items():
            if best is None or count > counts[best]:
                best = label
        unit_labels.append(best)
    purity = sum(1 for w, label in zip(winners, labels) if unit_labels[w] == label) / len(rows)
    qe = sum(math.sqrt(d) for d in dists) / len(rows)
    msd = sum(dists) / len(rows)

    failures = []

    def check(what, got, want, tol=0.0):
        ok = abs(got - want) <= tol * max(1.0, abs(want)) if tol else got == want
        if not ok:
            failures.append("%s: kohmap %r, expected %r" % (what, got, want))

    # Row by row: winners, coordinates and distances.
    out = subprocess.run([kohmap, "map", kmap, data_path, "--labels", labels_path],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    check("map header", out[0], "row\tunit\tcoord0\tcoord1\tdistance\tlabel")
    check("map rows", len(out) - 1, len(rows))
    for r, line in enumerate(out[1:]):
        f = line.split("\t")
        check("row %d number" % (r + 1), int(f[0]), r + 1)
        check("row %d winner" % (r + 1), int(f[1]), winners[r])
        check("row %d coordinates" % (r + 1), (int(f[2]), int(f[3])),
              (winners[r] // size, winners[r] % size))
        check("row %d distance" % (r + 1), float(f[4]), math.sqrt(dists[r]), 1e-12)
        check("row %d label" % (r + 1), f[5], labels[r])

    for rule in ("all", "edges"):
        errors = sum(1 for w, s in zip(winners, seconds) if not neighbours(w, s, rule))
        got = json.loads(subprocess.run(
            [kohmap, "quality", kmap, data_path, "--labels", labels_path, "--json",
             "--adjacency", rule], check=True, capture_output=True, text=True).stdout)
        check(rule + " rows", got["rows"], len(rows))
        check(rule + " units", got["units"], len(units))
        check(rule + " adjacency", got["adjacency"], rule)
        check(rule + " quantization_error", got["quantization_error"], qe, 1e-12)
        check(rule + " mean_squared_distance", got["mean_squared_distance"], msd, 1e-12)
        check(rule + " topographic_error", got["topographic_error"], errors / len(rows), 1e-15)
        check(rule + " hits", got["hits"], hits)
        check(rule + " unit_labels", got["unit_labels"], unit_labels)
        check(rule + " label_purity", got["label_purity"], purity, 1e-15)
        print("%s: quantization error %.12g, topographic error %d/%d, purity %.6g"
              % (rule, qe, errors, len(rows), purity))

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
