"""The quality measures are the numbers kohmap quality prints, to the bit,
on data of several blocks of rows, for any thread count on either side."""

import json
import os
import subprocess

import numpy as np
import pytest

import kohport

KOHMAP = os.environ.get("KOHMAP_EXE")
pytestmark = pytest.mark.skipif(not KOHMAP, reason="KOHMAP_EXE not set (kohmap not built)")


def test_quality_equals_kohmap_quality(tmp_path):
    rng = np.random.default_rng(16)
    som = kohport.Map.from_weights(np.round(rng.normal(size=(9, 7, 3)), 6))
    som.save(tmp_path / "map.net")
    X = rng.normal(size=(9000, 3))  # three blocks, the last one short
    with open(tmp_path / "data.txt", "w") as f:
        for row in X:
            f.write(" ".join(repr(float(v)) for v in row) + "\n")
    for adjacency in ("all", "edges"):
        ours = som.quality(X, adjacency=adjacency, threads=2)
        for jobs in ("1", "2"):
            out = subprocess.run(
                [KOHMAP, "quality", str(tmp_path / "map.net"), str(tmp_path / "data.txt"),
                 "--json", "--adjacency", adjacency, "-j", jobs],
                check=True, capture_output=True, text=True).stdout
            theirs = json.loads(out)
            assert theirs["rows"] == ours["rows"] == len(X)
            for key in ("quantization_error", "mean_squared_distance", "topographic_error"):
                assert theirs[key] == ours[key], key
            assert theirs["hits"] == ours["hits"].ravel().tolist()
            assert theirs["adjacency"] == adjacency
