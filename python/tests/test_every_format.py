"""One map in each of the five formats: kohport.load, kohmap info and kohmap
quality see the same map, and the exchange formats keep every double."""

import json
import os
import subprocess

import numpy as np
import pytest

import kohport

KOHMAP = os.environ.get("KOHMAP_EXE")
FORMATS = ("legacy", "network", "cod", "npy", "csv")


def short_decimal_map():
    # Weights of at most 4 significant digits, which even the legacy format
    # keeps; a 4 x 4 grid, which it can hold.
    rng = np.random.default_rng(21)
    return kohport.Map.from_weights(np.round(rng.uniform(-9, 9, size=(4, 4, 3)), 3))


@pytest.fixture()
def five_files(tmp_path):
    som = short_decimal_map()
    paths = {}
    for fmt in FORMATS:
        paths[fmt] = tmp_path / ("map." + fmt)
        som.save(paths[fmt], format=fmt)
    return som, paths


def test_load_recognises_every_format_by_content(five_files, tmp_path):
    som, paths = five_files
    for fmt, path in paths.items():
        # The name says nothing: the content decides.
        renamed = tmp_path / ("content_" + fmt)
        renamed.write_bytes(path.read_bytes())
        loaded = kohport.load(renamed)
        assert loaded.format == fmt
        assert loaded.dimensions == (4, 4) and loaded.inputs == 3
        np.testing.assert_array_equal(loaded.weights, som.weights)


@pytest.mark.skipif(not KOHMAP, reason="KOHMAP_EXE not set (kohmap not built)")
def test_kohmap_info_quality_and_map_agree_on_every_format(five_files, tmp_path):
    som, paths = five_files
    rng = np.random.default_rng(5)
    X = rng.uniform(-9, 9, size=(300, 3))
    data = tmp_path / "data.txt"
    data.write_text("".join(" ".join(repr(float(v)) for v in row) + "\n" for row in X))
    infos, qualities, tables = {}, {}, {}
    for fmt, path in paths.items():
        run = lambda *args: subprocess.run([KOHMAP, *args], check=True, capture_output=True,
                                           text=True).stdout
        info = json.loads(run("info", str(path), "--json"))
        assert info["format"] == fmt
        infos[fmt] = {k: v for k, v in info.items()
                      if k in ("dimensions", "inputs", "units", "weight_min", "weight_max",
                               "weight_mean", "weights")}
        quality = json.loads(run("quality", str(path), str(data), "--json"))
        assert quality.pop("format") == fmt
        qualities[fmt] = quality
        tables[fmt] = run("map", str(path), str(data))
    ours = som.quality(X)
    for fmt in FORMATS:
        assert infos[fmt] == infos["network"], fmt
        assert qualities[fmt] == qualities["network"], fmt
        assert tables[fmt] == tables["network"], fmt
        assert qualities[fmt]["quantization_error"] == ours["quantization_error"]


@pytest.mark.skipif(not KOHMAP, reason="KOHMAP_EXE not set (kohmap not built)")
def test_format_forces_a_reader(tmp_path):
    som = short_decimal_map()
    som.save(tmp_path / "map.cod", format="cod")
    run = lambda *args: subprocess.run([KOHMAP, *args], capture_output=True, text=True)
    assert json.loads(run("info", str(tmp_path / "map.cod"), "--format", "cod",
                          "--json").stdout)["format"] == "cod"
    # Forced, the legacy reader reads it, and says what it finds.
    done = run("info", str(tmp_path / "map.cod"), "--format", "legacy")
    assert done.returncode == 1 and done.stderr.count("\n") == 1
    assert done.stderr.startswith("kohmap: " + str(tmp_path / "map.cod") + ": line ")
    assert run("info", str(tmp_path / "map.cod"), "--format", "bogus").returncode != 0


@pytest.mark.parametrize("fmt", ["cod", "npy", "csv"])
def test_exchange_formats_keep_every_double(tmp_path, fmt):
    rng = np.random.default_rng(7)
    # Random doubles need 17 significant digits; extremes and signed zero too.
    w = rng.normal(size=(5, 3, 4)) * 10.0 ** rng.integers(-300, 300, size=(5, 3, 4))
    w[0, 0, :] = [-0.0, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308]
    som = kohport.Map.from_weights(w)
    som.save(tmp_path / "m", format=fmt)
    back = kohport.load(tmp_path / "m")
    assert back.format == fmt
    assert back.weights.tobytes() == w.tobytes()


def test_names_of_a_map_csv(tmp_path):
    named = tmp_path / "named.csv"
    named.write_text('unit,coord0,coord1,Alcohol,"Color, intensity"\n0,0,0,1,2\n1,0,1,3,4\n')
    som = kohport.load(named)
    assert som.names == ("Alcohol", "Color, intensity")
    som.save(tmp_path / "again.csv", format="csv")
    assert kohport.load(tmp_path / "again.csv").names == som.names
    som.save(tmp_path / "named.net")
    assert kohport.load(tmp_path / "named.net").names == som.names
    with pytest.warns(UserWarning, match="no place for the inputs' names: 2 names are dropped"):
        som.save(tmp_path / "named.npy", format="npy")
    assert kohport.load(tmp_path / "named.npy").names is None
    assert short_decimal_map().names is None
