"""kohmap train through the built program: the same bytes for any thread
count and block size, the log, the archive case (an old map trained further
on new data keeps its grid and fits the new data better), and refusals with
one line, status 1 and nothing written."""
import json
import os
import subprocess

import numpy as np
import pytest

KOHMAP = os.environ["KOHMAP"]
EXAMPLES = os.environ["KOHPORT_EXAMPLES"]
IRIS = os.path.join(EXAMPLES, "iris_data.txt")


def kohmap(*args, status=0):
    done = subprocess.run([KOHMAP, *args], capture_output=True, text=True)
    assert done.returncode == status, done.stderr
    return done


def quality(map_path, data_path):
    out = kohmap("quality", map_path, data_path, "--json", "-q").stdout
    return json.loads(out)


@pytest.mark.parametrize("options", [
    ["--grid", "6x5"],
    ["--grid", "6x5", "--neighbourhood", "bubble", "--init", "random", "--seed", "3"],
    ["--grid", "6x4", "--topology", "hexagonal", "--toroidal", "--neighbourhood", "cutgaussian"],
    ["--grid", "4x4", "--mode", "online", "--schedule", "exponential", "--rate", "0.3:0.02"],
])
def test_threads_and_blocks_write_the_same_bytes(tmp_path, options):
    written = []
    for extra in (["-j", "1"], ["-j", "2"], ["-j", "2", "--block-rows", "7"], ["-j", "3", "--block-rows", "1"]):
        out = tmp_path / ("map%d.net" % len(written))
        kohmap("train", IRIS, "-o", str(out), "--epochs", "8", "-q", *options, *extra)
        written.append(out.read_bytes())
    assert all(w == written[0] for w in written)


def test_log_has_one_line_per_epoch(tmp_path):
    log = tmp_path / "log.jsonl"
    kohmap("train", IRIS, "-o", str(tmp_path / "m.net"), "--grid", "5x5", "--epochs", "6",
           "--radius", "3:1", "--log", str(log))
    lines = [json.loads(l) for l in log.read_text().splitlines()]
    assert [l["epoch"] for l in lines] == [1, 2, 3, 4, 5, 6]
    assert lines[0]["radius"] == 3 and lines[-1]["radius"] == 1
    assert all(l["rate"] is None for l in lines)
    assert set(lines[0]) == {"epoch", "radius", "rate", "quantisation_error", "topographic_error",
                             "seconds"}
    assert lines[-1]["quantisation_error"] < lines[0]["quantisation_error"]
    # The log's last error is the written map's.
    q = quality(str(tmp_path / "m.net"), IRIS)
    assert lines[-1]["quantisation_error"] == pytest.approx(q["quantization_error"], rel=1e-12)


def test_archive_case_keeps_the_grid_and_fits_the_new_data_better(tmp_path):
    data = np.loadtxt(IRIS)
    old_rows, new_rows = data[::2], data[1::2] * 1.1 + 0.2  # this year's data have drifted
    np.savetxt(tmp_path / "old.txt", old_rows)
    np.savetxt(tmp_path / "new.txt", new_rows)
    old = str(tmp_path / "old.net")
    new = str(tmp_path / "new.net")
    kohmap("train", str(tmp_path / "old.txt"), "-o", old, "--grid", "7x4", "--topology",
           "hexagonal", "--epochs", "20")
    kohmap("train", str(tmp_path / "new.txt"), "-o", new, "--init", old, "--epochs", "10",
           "--radius", "1:0")
    before = quality(old, str(tmp_path / "new.txt"))
    after = quality(new, str(tmp_path / "new.txt"))
    assert after["dimensions"] == [7, 4] == before["dimensions"]
    info = json.loads(kohmap("info", new, "--json").stdout)
    assert info.get("topology", "hexagonal") == "hexagonal"
    assert after["quantization_error"] < before["quantization_error"]
    # A --grid that agrees with the map is accepted; one that does not is refused.
    kohmap("train", str(tmp_path / "new.txt"), "-o", new, "--init", old, "--epochs", "1",
           "--grid", "7x4")
    done = kohmap("train", str(tmp_path / "new.txt"), "-o", str(tmp_path / "x.net"), "--init",
                  old, "--grid", "4x7", status=1)
    assert "disagrees with the grid 7x4" in done.stderr


@pytest.mark.parametrize("args, message", [
    (["--grid", "3x0"], "at least 1"),
    (["--grid", "20x20", "--init", "random"], "at least as many rows as units"),
    (["--grid", "3x3", "--radius", "-1"], "start radius"),
    (["--grid", "3x3", "--epochs", "0"], "epochs"),
    (["--grid", "3x3", "--mode", "fast"], "Unknown training mode 'fast'"),
    (["--grid", "3x3", "--neighbourhood", "square"], "Unknown neighbourhood 'square'"),
    (["--grid", "3x3", "--topology", "round"], "unknown topology 'round'"),
    (["--grid", "3x3", "--topology", "hexagonal", "--toroidal"], "even number of rows"),
    ([], "--grid is needed"),
])
def test_bad_input_is_refused_and_nothing_is_written(tmp_path, args, message):
    out = tmp_path / "m.net"
    log = tmp_path / "log"
    data = tmp_path / "d.txt"
    np.savetxt(data, np.loadtxt(IRIS)[:100])
    done = kohmap("train", str(data), "-o", str(out), "--log", str(log), *args, status=1)
    assert message in done.stderr and done.stderr.count("\n") == 1, done.stderr
    assert not out.exists() and not log.exists()


def test_width_of_the_initial_map_must_match(tmp_path):
    old = str(tmp_path / "old.net")
    kohmap("train", IRIS, "-o", old, "--grid", "3x3", "--epochs", "1")
    np.savetxt(tmp_path / "wide.txt", np.ones((10, 5)))
    done = kohmap("train", str(tmp_path / "wide.txt"), "-o", str(tmp_path / "x.net"), "--init",
                  old, status=1)
    assert "values" in done.stderr or "inputs" in done.stderr, done.stderr


def test_a_header_names_the_inputs_of_the_map(tmp_path):
    rng = np.random.default_rng(5)
    rows = "\n".join("%.3f,%.3f,%s" % (a, b, "ab"[i % 2])
                     for i, (a, b) in enumerate(rng.uniform(0, 1, (12, 2))))
    named = tmp_path / "named.csv"
    named.write_text('"petal, length",width,species\n' + rows + "\n")
    plain = tmp_path / "plain.csv"
    plain.write_text(rows + "\n")

    def names(path):
        return json.loads(kohmap("info", str(path), "--json").stdout)["names"]

    out = tmp_path / "m.net"
    kohmap("train", str(named), "-o", str(out), "--grid", "2x2", "--label-column", "3",
           "--epochs", "2", "-q")
    assert names(out) == ["petal, length", "width"]
    kohmap("train", str(named), "-o", str(tmp_path / "w.net"), "--grid", "2x2", "--columns", "2",
           "--epochs", "2", "-q")
    assert names(tmp_path / "w.net") == ["width"]
    # Data without a header keep a starting map's names; a map without names stays so.
    kohmap("train", str(plain), "-o", str(tmp_path / "again.net"), "--init", str(out),
           "--label-column", "3", "--epochs", "1", "-q")
    assert names(tmp_path / "again.net") == ["petal, length", "width"]
    kohmap("train", str(plain), "-o", str(tmp_path / "none.net"), "--grid", "2x2",
           "--label-column", "3", "--epochs", "1", "-q")
    assert names(tmp_path / "none.net") is None


def test_quoted_labels_with_blanks_and_commas_train(tmp_path):
    data = tmp_path / "quoted.csv"
    data.write_text('x,y,kind\n0.1,0.2,"a, b"\n0.3,0.4,"c d"\n0.5,0.6,"e"\n0.7,0.8,"a, b"\n')
    out = tmp_path / "q.net"
    kohmap("train", str(data), "-o", str(out), "--grid", "2x1", "--label-column", "3",
           "--epochs", "2", "-q")
    info = json.loads(kohmap("info", str(out), "--json").stdout)
    assert info["inputs"] == 2 and info["names"] == ["x", "y"]
    bad = tmp_path / "bad.csv"
    bad.write_text('0.1,0.2,"open\n')
    done = kohmap("train", str(bad), "-o", str(tmp_path / "b.net"), "--grid", "2x1",
                  "--label-column", "3", status=1)
    assert done.stderr == "kohmap: DATA line 1: value 3: a quoted value does not close on its line\n"
    assert not (tmp_path / "b.net").exists()
