"""Writes the real data sets of the best-match benchmark as CSV files, one
row per line, no header: wine (178 x 13), breast_cancer (569 x 30) and digits
(1797 x 64), as scikit-learn ships them (the UCI data sets of those names).

    /usr/bin/python3 bench/data/export_datasets.py bench/data
"""

import pathlib
import sys

from sklearn.datasets import load_breast_cancer, load_digits, load_wine


def main(folder):
    out = pathlib.Path(folder)
    for name, load in (("wine", load_wine), ("breast_cancer", load_breast_cancer),
                       ("digits", load_digits)):
        data = load().data
        with open(out / f"{name}.csv", "w", encoding="ascii") as f:
            for row in data:
                f.write(",".join(repr(float(v)).removesuffix(".0") for v in row) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
