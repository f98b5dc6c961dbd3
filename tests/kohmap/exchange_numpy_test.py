"""kohmap export and import against NumPy and an independent reading of the
bundled legacy map: the .npy loads in numpy.load with the right shape and
values, arrays NumPy writes come in, round trips keep every bit, and bad
input fails with one line and status 1."""
import os
import subprocess

import numpy as np
import pytest

KOHMAP = os.environ["KOHMAP"]
EXAMPLES = os.environ["KOHPORT_EXAMPLES"]
IRIS = os.path.join(EXAMPLES, "iris_6x6.kmap")


def kohmap(*args, status=0):
    done = subprocess.run([KOHMAP, *args], capture_output=True, text=True)
    assert done.returncode == status, done.stderr
    return done


def legacy_rows(path):
    """The legacy table read independently: {(X, Y): [weights]}."""
    lines = open(path).read().splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("X Y"))
    rows = {}
    for line in lines[start + 1:]:
        words = line.split()
        if len(words) < 3:
            continue
        if words[-1] == ".":
            words = words[:-1]
        rows[(int(words[0]), int(words[1]))] = [float(w) for w in words[2:]]
    return rows


def test_exported_npy_loads_in_numpy_indexed_x_y_i(tmp_path):
    out = tmp_path / "iris.npy"
    kohmap("export", IRIS, "--to", "npy", "-o", str(out))
    array = np.load(out)
    assert array.dtype == np.float64 and array.shape == (6, 6, 4)
    assert array.flags["C_CONTIGUOUS"]
    for (x, y), weights in legacy_rows(IRIS).items():
        assert list(array[x, y, :]) == weights, (x, y)


def test_exported_cod_and_csv_agree_with_the_npy(tmp_path):
    kohmap("export", IRIS, "--to", "npy", "-o", str(tmp_path / "m.npy"))
    kohmap("export", IRIS, "--to", "cod", "-o", str(tmp_path / "m.cod"))
    kohmap("export", IRIS, "--to", "csv", "-o", str(tmp_path / "m.csv"))
    array = np.load(tmp_path / "m.npy")
    cod = (tmp_path / "m.cod").read_text().splitlines()
    assert cod[0] == "4 rect 6 6 bubble"
    codebook = np.array([[float(w) for w in l.split()] for l in cod[1:]])
    # SOM_PAK's x runs fastest: line y * xdim + x holds SOM_PAK (x, y) = our (X=y, Y=x).
    assert np.array_equal(codebook.reshape(6, 6, 4), array)
    csv = np.genfromtxt(tmp_path / "m.csv", delimiter=",", names=True)
    assert list(csv.dtype.names) == ["unit", "coord0", "coord1", "w1", "w2", "w3", "w4"]
    for row in csv:
        assert [row["w%d" % k] for k in range(1, 5)] == list(array[int(row["coord0"]),
                                                                  int(row["coord1"])])


@pytest.mark.parametrize("dtype", ["<f8", ">f8", "<f4", ">f4"])
def test_numpy_arrays_import_and_round_trip(tmp_path, dtype):
    # 4 x 4 with distinct weights of at most 15 significant digits (which the
    # network file keeps exactly): a transposition changes them.
    base = np.arange(4 * 4 * 3, dtype=np.float64).reshape(4, 4, 3) * 0.125 - 1.5
    array = base.astype(dtype)
    np.save(tmp_path / "in.npy", array)
    kohmap("import", str(tmp_path / "in.npy"), "-o", str(tmp_path / "m.knet"))
    for fmt in ("npy", "cod", "csv"):
        kohmap("export", str(tmp_path / "m.knet"), "--to", fmt, "-o", str(tmp_path / ("o." + fmt)))
    back = np.load(tmp_path / "o.npy")
    assert back.dtype == np.float64 and back.shape == (4, 4, 3)
    assert np.array_equal(back, array.astype(np.float64))
    # export -> import -> export gives the same network file, byte for byte.
    for fmt in ("npy", "cod", "csv"):
        kohmap("import", str(tmp_path / ("o." + fmt)), "-o", str(tmp_path / ("again_" + fmt)))
        assert (tmp_path / ("again_" + fmt)).read_bytes() == (tmp_path / "m.knet").read_bytes()


def test_legacy_round_trip_and_warning(tmp_path):
    kohmap("import", str(tmp_path / "x"), "-o", str(tmp_path / "y"), status=1)
    done = kohmap("export", IRIS, "--to", "legacy", "-o", str(tmp_path / "same.kmap"))
    assert done.stderr == "", "the iris map has 6 digits: nothing lost"
    np.save(tmp_path / "third.npy", np.full((2, 2, 1), 1.0 / 3.0))
    kohmap("import", str(tmp_path / "third.npy"), "-o", str(tmp_path / "third.knet"))
    done = kohmap("export", str(tmp_path / "third.knet"), "--to", "legacy", "-o",
                  str(tmp_path / "third.kmap"))
    assert done.stderr == ("kohmap: warning: the legacy format keeps 6 significant digits: "
                           "4 of 4 weights lose digits\n")
    done = kohmap("import", str(tmp_path / "third.npy"), "--to", "legacy", "-o",
                  str(tmp_path / "third2.kmap"))
    assert "0.333333" in (tmp_path / "third2.kmap").read_text()
    assert done.stderr == ("kohmap: warning: the legacy format keeps 6 significant digits: "
                           "4 of 4 weights lose digits\n")


def full_doubles(shape, seed):
    """Random doubles over many magnitudes, nearly all needing 17 digits."""
    rng = np.random.default_rng(seed)
    return rng.standard_normal(shape) * 10.0 ** rng.integers(-300, 300, shape)


def lost_at(weights, digits):
    return sum(float(f"{w:.{digits}g}") != w for w in weights.ravel())


def test_every_double_comes_back_through_every_format(tmp_path):
    """Weights that need 17 digits: import writes them whole, and every
    export -> import -> export comes back bit for bit, network file included."""
    array = full_doubles((5, 4, 3), 11)
    assert lost_at(array, 15) > 40
    np.save(tmp_path / "in.npy", array)
    done = kohmap("import", str(tmp_path / "in.npy"), "-o", str(tmp_path / "m.knet"))
    assert done.stderr == ""
    for fmt in ("npy", "cod", "csv", "network"):
        out = tmp_path / ("o." + fmt)
        done = kohmap("export", str(tmp_path / "m.knet"), "--to", fmt, "-o", str(out))
        assert done.stderr == "", fmt
        kohmap("import", str(out), "-o", str(tmp_path / "again.knet")) if fmt != "network" else None
        again = tmp_path / ("again.knet" if fmt != "network" else "o.network")
        kohmap("export", str(again), "--to", "npy", "-o", str(tmp_path / "back.npy"))
        back = np.load(tmp_path / "back.npy")
        assert back.tobytes() == array.tobytes(), fmt


@pytest.mark.parametrize("command", ["import", "export"])
def test_fewer_digits_on_request_warn_with_a_count(tmp_path, command):
    array = full_doubles((3, 3, 2), 5)
    array[0, 0, 0] = 0.5  # one weight 15 digits keep
    np.save(tmp_path / "in.npy", array)
    kohmap("import", str(tmp_path / "in.npy"), "-o", str(tmp_path / "m.knet"))
    source = tmp_path / ("in.npy" if command == "import" else "m.knet")
    args = ["--to", "network"] if command == "export" else []
    want = {}
    for digits in (15, 16, 17):
        out = tmp_path / f"d{digits}.knet"
        done = kohmap(command, str(source), *args, "--digits", str(digits), "-o", str(out))
        want[digits] = lost_at(array, digits)
        if want[digits]:
            assert done.stderr == (
                f"kohmap: warning: a network file written with --digits {digits} keeps "
                f"{digits} significant digits: {want[digits]} of 18 weights lose digits\n")
        else:
            assert done.stderr == ""
        kohmap("export", str(out), "--to", "npy", "-o", str(tmp_path / "back.npy"))
        back = np.load(tmp_path / "back.npy")
        assert int(np.sum(back != array)) == want[digits]
    assert want[15] >= 10 and want[17] == 0
    # The canonical layout is the one kohport writes: 15 digits, 20-character cells.
    assert "      0.5 " in (tmp_path / "d15.knet").read_text()
    kohmap(command, str(source), *args, "--digits", "14", "-o", str(tmp_path / "x"), status=1)


def test_cod_labels_are_dropped_with_a_warning(tmp_path):
    cod = tmp_path / "l.cod"
    cod.write_text("# SOM_PAK output\n2 rect 2 1 bubble\n1 2 setosa\n3 4\n")
    done = kohmap("import", str(cod), "-o", str(tmp_path / "l.knet"))
    assert done.stderr == f"kohmap: warning: {cod}: labels of 1 units dropped (a map here holds " \
                          "weights only)\n"


BAD = {
    "truncated_header.cod": (b"4 rect 3\n", "line 1: the header needs five fields"),
    "wrong_count.cod": (b"2 rect 1 2 bubble\n1 2\n3\n", "line 3: 2 weights expected, found 1"),
    "topology.cod": (b"2 hex 1 1 bubble\n1 2\n",
                     "line 1: unknown topology 'hex', \"rect\" or \"hexa\" expected"),
    "huge.cod": (b"3 rect 60000 60000 bubble\n1 2 3\n", "line 1: the grid has more units"),
    "missing.cod": (b"2 rect 1 1 bubble\n1 x\n", "line 2: weight 2 is missing ('x')"),
    "truncated.npy": (b"\x93NUMPY\x01\x00\x76\x00{'descr'", "the .npy header length 118 runs past"),
    "huge.npy": (b"\x93NUMPY\x01\x00\x45\x00{'descr': '<f8', 'fortran_order': False, "
                 b"'shape': (99999, 99999, 4)}\n" + bytes(16), "the grid has more units"),
    "wrong_count.npy": (b"\x93NUMPY\x01\x00\x3a\x00{'descr': '<f8', 'fortran_order': False, "
                        b"'shape': (1, 3)}\n" + bytes(16),
                        "the array of 3 numbers needs 24 bytes of data, the file holds 16"),
}


@pytest.mark.parametrize("name", sorted(BAD))
def test_bad_input_fails_with_one_line(tmp_path, name):
    content, message = BAD[name]
    path = tmp_path / name
    path.write_bytes(content)
    out = tmp_path / "out.knet"
    done = kohmap("import", str(path), "-o", str(out), status=1)
    assert done.stderr.startswith(f"kohmap: {path}: {message}"), done.stderr
    assert done.stderr.count("\n") == 1
    assert not out.exists()


def test_numpy_files_that_are_not_maps(tmp_path):
    cases = {
        "fortran": (np.asfortranarray(np.zeros((2, 3, 2))), "Fortran-order arrays"),
        "object": (np.array([[1, "a"]], dtype=object), "object arrays are not supported"),
        "integers": (np.zeros((2, 2, 2), dtype=np.int32), "unsupported element type '<i4'"),
    }
    for name, (array, message) in cases.items():
        path = tmp_path / (name + ".npy")
        np.save(path, array, allow_pickle=True)
        done = kohmap("import", str(path), "-o", str(tmp_path / "o"), status=1)
        assert message in done.stderr, (name, done.stderr)


def test_other_dimension_counts(tmp_path):
    np.save(tmp_path / "cube.npy", np.arange(2 * 3 * 2 * 2, dtype=float).reshape(2, 3, 2, 2))
    kohmap("import", str(tmp_path / "cube.npy"), "-o", str(tmp_path / "cube.knet"))
    done = kohmap("export", str(tmp_path / "cube.knet"), "--to", "cod", "-o",
                  str(tmp_path / "cube.cod"), status=1)
    assert "the cod format holds two-dimensional maps only; this map has 3 dimensions" in \
        done.stderr
    kohmap("export", str(tmp_path / "cube.knet"), "--to", "npy", "-o", str(tmp_path / "c.npy"))
    assert np.load(tmp_path / "c.npy").shape == (2, 3, 2, 2)
    done = kohmap("import", str(tmp_path / "cube.npy"), "--to", "legacy", "-o",
                  str(tmp_path / "cube.kmap"), status=1)
    assert "Only 2D square maps" in done.stderr


def test_standard_input_and_output(tmp_path):
    kohmap("export", IRIS, "--to", "cod", "-o", str(tmp_path / "m.cod"))
    done = kohmap("export", IRIS, "--to", "cod", "-o", "-")
    assert done.stdout == (tmp_path / "m.cod").read_text()
    with open(tmp_path / "m.cod", "rb") as cod:
        done = subprocess.run([KOHMAP, "import", "-", "-o", "-"], stdin=cod, capture_output=True)
    assert done.returncode == 0 and done.stdout.startswith(b"[FormatVersion = 1.0]")


def test_refused_legacy_export_leaves_no_file(tmp_path):
    np.save(tmp_path / "wide.npy", np.zeros((2, 3, 1)))
    kohmap("import", str(tmp_path / "wide.npy"), "-o", str(tmp_path / "wide.knet"))
    done = kohmap("export", str(tmp_path / "wide.knet"), "--to", "legacy", "-o",
                  str(tmp_path / "wide.kmap"), status=1)
    assert "Only 2D square maps" in done.stderr
    assert not (tmp_path / "wide.kmap").exists()


def test_unreadable_maps_and_bad_formats(tmp_path):
    absent = str(tmp_path / "absent.kmap")
    done = kohmap("export", absent, "--to", "cod", "-o", str(tmp_path / "o"), status=1)
    assert done.stderr.startswith(f"kohmap: {absent}: ") and done.stderr.count("\n") == 1
    done = kohmap("export", IRIS, "--to", "mat", "-o", str(tmp_path / "o"), status=1)
    assert done.stderr.startswith("kohmap: --to: ") and done.stderr.count("\n") == 1
    assert not (tmp_path / "o").exists()
    for name, message in ((IRIS, "line 1: 'TITLE:' starts a legacy map file, which is a map "
                                 "already"),
                          (str(tmp_path / "m.knet"), "a network description file, which is a "
                                                     "map already")):
        if name.endswith("knet"):
            kohmap("export", IRIS, "--to", "network", "-o", name)
        done = kohmap("import", name, "-o", str(tmp_path / "o"), status=1)
        assert done.stderr.startswith(f"kohmap: {name}: {message}"), done.stderr
    help_text = kohmap("export", "--help").stdout
    assert "LOSSY" in help_text and "our Y is SOM_PAK's x" in help_text


def test_a_bare_matrix_needs_its_grid(tmp_path):
    """A (units, inputs) matrix, as R's getCodes() gives, is refused without
    --grid, and with it is the map it came from; a one-dimensional map's .npy
    says how to read it back."""
    array = np.arange(7 * 5 * 3, dtype=float).reshape(7, 5, 3) / 8
    np.save(tmp_path / "flat.npy", array.reshape(35, 3))
    done = kohmap("import", str(tmp_path / "flat.npy"), "-o", str(tmp_path / "m.knet"), status=1)
    assert done.stderr.endswith("a (35, 3) array has no grid: give it with --grid, e.g. --grid 35 "
                                "for a one-dimensional map or --grid AxB with A x B = 35\n")
    kohmap("import", str(tmp_path / "flat.npy"), "--grid", "7x5", "-o", str(tmp_path / "m.knet"))
    kohmap("export", str(tmp_path / "m.knet"), "--to", "npy", "-o", str(tmp_path / "back.npy"))
    assert np.array_equal(np.load(tmp_path / "back.npy"), array)
    for grid, why in (("5x5", "--grid 5x5 has 25 units, but"), ("7x0", "at least 1"),
                      ("7y5", "is not sizes such as 10x8")):
        done = kohmap("import", str(tmp_path / "flat.npy"), "--grid", grid, "-o",
                      str(tmp_path / "x.knet"), status=1)
        assert why in done.stderr and done.stderr.count("\n") == 1, done.stderr
    # A file with a grid of its own: --grid must repeat it.
    np.save(tmp_path / "grid.npy", array)
    kohmap("import", str(tmp_path / "grid.npy"), "--grid", "7x5", "-o", str(tmp_path / "g.knet"))
    done = kohmap("import", str(tmp_path / "grid.npy"), "--grid", "5x7", "-o",
                  str(tmp_path / "g.knet"), status=1)
    assert "--grid 5x7 disagrees with the grid 7x5 of" in done.stderr
    # One dimension: the export warns, and --grid 35 reads it back.
    kohmap("import", str(tmp_path / "flat.npy"), "--grid", "35", "-o", str(tmp_path / "l.knet"))
    done = kohmap("export", str(tmp_path / "l.knet"), "--to", "npy", "-o", str(tmp_path / "l.npy"))
    assert "import gives it its grid back with --grid 35" in done.stderr
