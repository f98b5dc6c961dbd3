"""kohmap draw, rendered by a real SVG renderer (rsvg-convert) and checked
pixel by pixel; every picture is well-formed XML (xmllint --noout)."""
import json
import os
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest

from pngread import read_png

KOHMAP = os.environ["KOHMAP"]
EXAMPLES = os.environ["KOHPORT_EXAMPLES"]
SVG = "{http://www.w3.org/2000/svg}"

VIRIDIS_LOW = (0x44, 0x01, 0x54)
VIRIDIS_HIGH = (0xFD, 0xE7, 0x25)


def kohmap(*args, status=0):
    done = subprocess.run([KOHMAP, *args], capture_output=True, text=True)
    assert done.returncode == status, done.stderr
    return done


def render(svg, tmp_path):
    subprocess.run(["xmllint", "--noout", str(svg)], check=True)
    png = tmp_path / (svg.stem + ".png")
    subprocess.run(["rsvg-convert", "-f", "png", "-o", str(png), str(svg)], check=True)
    return read_png(png)


def grid_box(svg):
    """The first panel's grid: the outlined rect drawn around the cells."""
    for rect in ET.parse(svg).getroot().iter(SVG + "rect"):
        if rect.get("fill") == "none":
            return [float(rect.get(k)) for k in ("x", "y", "width", "height")]
    raise AssertionError("no grid outline")


def cell_pixel(rows, box, X, Y, sizes):
    """A pixel near the cell's top left corner, clear of text on the cell."""
    x0, y0, w, h = box
    px = int(x0 + (Y + 0.2) * w / sizes[1])
    py = int(y0 + (X + 0.2) * h / sizes[0])
    return rows[py][px]


def brightness(rgb):
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]


def near(a, b, tolerance=6):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def ridge_map(tmp_path, m, suffix):
    """An m x m map of one input: 0 left of the middle column, 10 from it on;
    the U-matrix has a ridge along the two middle columns (Y = m/2 - 1, m/2)."""
    weights = np.zeros((m, m, 1))
    weights[:, m // 2:, 0] = 10.0
    npy = tmp_path / f"ridge{suffix}.npy"
    np.save(npy, weights)
    net = tmp_path / f"ridge{suffix}.knet"
    kohmap("import", str(npy), "-o", str(net))
    return net


@pytest.mark.parametrize("m", [8, 80])  # drawn as cells, and as one embedded image
def test_umatrix_ridge_is_brighter(tmp_path, m):
    net = ridge_map(tmp_path, m, m)
    svg = tmp_path / f"ridge{m}.svg"
    kohmap("draw", str(net), "--umatrix", "--adjacency", "edges", "-o", str(svg))
    _, _, rows = render(svg, tmp_path)
    box = grid_box(svg)
    ridge = {m // 2 - 1, m // 2}
    for X in range(0, m, max(1, m // 8)):
        for Y in range(m):
            rgb = cell_pixel(rows, box, X, Y, (m, m))
            if Y in ridge:
                # 2.5 inside, 10/3 on the border (three neighbours): the top of the scale.
                assert brightness(rgb) > brightness(VIRIDIS_LOW) + 100, (X, Y, rgb)
                if X in (0, m - 1):
                    assert near(rgb, VIRIDIS_HIGH), (X, Y, rgb)
            else:
                assert near(rgb, VIRIDIS_LOW), (X, Y, rgb)


def test_colour_bar_ends_have_the_scale_end_colours(tmp_path):
    net = ridge_map(tmp_path, 6, "bar")
    svg = tmp_path / "bar.svg"
    kohmap("draw", str(net), "--umatrix", "-o", str(svg))
    _, _, rows = render(svg, tmp_path)
    bar = next(r for r in ET.parse(svg).getroot().iter(SVG + "rect")
               if r.get("fill") == "url(#viridis)")
    x, y, w, h = (float(bar.get(k)) for k in ("x", "y", "width", "height"))
    assert near(rows[int(y + 1)][int(x + w / 2)], VIRIDIS_HIGH)
    assert near(rows[int(y + h - 2)][int(x + w / 2)], VIRIDIS_LOW)
    texts = [t.text for t in ET.parse(svg).getroot().iter(SVG + "text")]
    assert any("U-matrix" in (t or "") for t in texts)
    assert any("X (coord0) down" in (t or "") and "Y (coord1) across" in (t or "") for t in texts)


def test_orientation_of_a_plane_x_down_y_across(tmp_path):
    # Weight = 10 * X + Y on a 3 x 5 map: the brightest cell is bottom right
    # (X = 2, Y = 4), the darkest top left; the top right is darker than the
    # bottom left, which a transposed or mirrored drawing would swap.
    weights = np.array([[[10.0 * X + Y] for Y in range(5)] for X in range(3)])
    np.save(tmp_path / "grad.npy", weights)
    kohmap("import", str(tmp_path / "grad.npy"), "-o", str(tmp_path / "grad.knet"))
    svg = tmp_path / "grad.svg"
    kohmap("draw", str(tmp_path / "grad.knet"), "--plane", "1", "-o", str(svg))
    _, _, rows = render(svg, tmp_path)
    box = grid_box(svg)
    assert box[2] > box[3], "5 columns across, 3 rows down"
    pixel = lambda X, Y: cell_pixel(rows, box, X, Y, (3, 5))
    assert near(pixel(2, 4), VIRIDIS_HIGH)
    assert near(pixel(0, 0), VIRIDIS_LOW)
    assert brightness(pixel(2, 0)) > brightness(pixel(0, 4))


def test_planes_draw_a_panel_per_input(tmp_path):
    svg = tmp_path / "planes.svg"
    kohmap("draw", os.path.join(EXAMPLES, "iris_6x6.kmap"), "--planes", "-o", str(svg))
    render(svg, tmp_path)
    titles = [t.text for t in ET.parse(svg).getroot().iter(SVG + "text")]
    for k in range(1, 5):
        assert f"input {k}" in titles


def test_hits_and_majority_on_iris(tmp_path):
    kmap = os.path.join(EXAMPLES, "iris_6x6.kmap")
    data = os.path.join(EXAMPLES, "iris_data.txt")
    labels = os.path.join(EXAMPLES, "iris_labels.txt")
    svg = tmp_path / "hits.svg"
    kohmap("draw", kmap, "--hits", data, "-o", str(svg))
    _, _, rows = render(svg, tmp_path)
    root = ET.parse(svg).getroot()
    counts = [int(t.text) for t in root.iter(SVG + "text") if (t.text or "").isdigit()
              and t.get("text-anchor") == "middle" and t.get("fill") != "#555555"]
    assert len(counts) == 36 and sum(counts) == 150
    box = grid_box(svg)
    most = counts.index(max(counts))
    assert near(cell_pixel(rows, box, most // 6, most % 6, (6, 6)), VIRIDIS_HIGH)

    quality = json.loads(kohmap("quality", kmap, data, "--labels", labels, "--json").stdout)
    assert counts == quality["hits"]

    svg = tmp_path / "majority.svg"
    kohmap("draw", kmap, "--majority", data, "--labels", labels, "-o", str(svg))
    _, _, rows = render(svg, tmp_path)
    root = ET.parse(svg).getroot()
    cells = [t.text for t in root.iter(SVG + "text")
             if t.get("text-anchor") == "middle" and t.get("fill") != "#555555"]
    assert cells == [label for label in quality["unit_labels"] if label is not None]
    # Each labelled cell has its legend colour.
    legend = {}
    texts = list(root.iter(SVG + "text"))
    for rect in root.iter(SVG + "rect"):
        if rect.get("width") == "12":
            name = next(t.text for t in texts if float(t.get("y")) == float(rect.get("y")) + 10)
            legend[name] = tuple(int(rect.get("fill")[k:k + 2], 16) for k in (1, 3, 5))
    box = grid_box(svg)
    for unit, label in enumerate(quality["unit_labels"]):
        colour = legend[label if label is not None else "(no rows)"]
        assert near(cell_pixel(rows, box, unit // 6, unit % 6, (6, 6)), colour, 2), unit


def test_readme_images_are_the_programs_output(tmp_path):
    """docs/images holds what these commands (given in the README) write."""
    images = os.path.join(EXAMPLES, "..", "docs", "images")
    os.chdir(os.path.join(EXAMPLES, ".."))
    commands = {
        "iris_umatrix.svg": ["examples/iris_6x6.kmap", "--umatrix"],
        "iris_hits.svg": ["examples/iris_6x6.kmap", "--hits", "examples/iris_data.txt"],
    }
    for name, args in commands.items():
        kohmap("draw", *args, "-o", str(tmp_path / name))
        with open(os.path.join(images, name), "rb") as committed:
            assert (tmp_path / name).read_bytes() == committed.read(), name
        render(tmp_path / name, tmp_path)


def test_bad_draw_requests_fail_with_one_line(tmp_path):
    kmap = os.path.join(EXAMPLES, "iris_6x6.kmap")
    out = str(tmp_path / "x.svg")
    for args in (["--plane", "5"], ["--plane", "0"], ["--hits", str(tmp_path / "absent")],
                 ["--mapping", str(tmp_path / "absent")], ["--umatrix", "--origin", "left"],
                 ["--umatrix", "--mapping", os.path.join(EXAMPLES, "iris_data.txt")]):
        done = kohmap("draw", kmap, *args, "-o", out, status=1)
        assert done.stderr.startswith("kohmap: ") and done.stderr.count("\n") == 1, done.stderr
    assert not os.path.exists(out)


def test_hits_are_the_same_for_any_thread_count(tmp_path):
    # 10,500 rows: three blocks of rows, split across threads.
    rows = open(os.path.join(EXAMPLES, "iris_data.txt")).read().splitlines() * 70
    data = tmp_path / "many.txt"
    data.write_text("\n".join(rows) + "\n")
    kmap = os.path.join(EXAMPLES, "iris_6x6.kmap")
    outputs = []
    for threads in ("1", "2", "3"):
        out = tmp_path / f"hits{threads}.svg"
        kohmap("draw", kmap, "--hits", str(data), "-j", threads, "-o", str(out))
        outputs.append(out.read_bytes())
    assert outputs[0] == outputs[1] == outputs[2]
    assert b"10500 in all" in outputs[0]


def test_other_grids_and_requests(tmp_path):
    np.save(tmp_path / "line.npy", np.arange(5.0).reshape(5, 1))
    kohmap("import", str(tmp_path / "line.npy"), "--grid", "5", "-o", str(tmp_path / "line.knet"))
    svg = tmp_path / "line.svg"
    kohmap("draw", str(tmp_path / "line.knet"), "--umatrix", "-o", str(svg))
    _, _, rows = render(svg, tmp_path)
    box = grid_box(svg)
    assert box[3] == 5 * box[2], "a 1-D map draws as one column, X down"

    np.save(tmp_path / "cube.npy", np.zeros((2, 2, 2, 1)))
    kohmap("import", str(tmp_path / "cube.npy"), "-o", str(tmp_path / "cube.knet"))
    done = kohmap("draw", str(tmp_path / "cube.knet"), "--umatrix", "-o", str(svg), status=1)
    assert "one or two dimensions" in done.stderr

    kmap = os.path.join(EXAMPLES, "iris_6x6.kmap")
    data = os.path.join(EXAMPLES, "iris_data.txt")
    for args, message in (
            (["--majority", data], "--majority needs labels"),
            (["--umatrix", "--planes"], "draw one picture"),
            ([], "draw one picture"),
            (["--umatrix", "--adjacency", "diagonal"], "--adjacency")):
        done = kohmap("draw", kmap, *args, "-o", str(tmp_path / "no.svg"), status=1)
        assert message in done.stderr and done.stderr.count("\n") == 1, done.stderr
    assert not (tmp_path / "no.svg").exists()

    done = kohmap("draw", kmap, "--plane", "2", "-o", "-")
    assert done.stdout.startswith("<?xml") and "component plane of input 2" in done.stdout


def test_units_without_hits_are_grey_and_the_others_coloured(tmp_path):
    iris = os.path.join(EXAMPLES, "iris_6x6.kmap")
    data = os.path.join(EXAMPLES, "iris_data.txt")
    hits = json.loads(kohmap("quality", iris, data, "--json").stdout)["hits"]
    assert 0 in hits and max(hits) > 1
    svg = tmp_path / "hits.svg"
    kohmap("draw", iris, "--hits", data, "-o", str(svg))
    _, _, rows = render(svg, tmp_path)
    box = grid_box(svg)
    for unit, count in enumerate(hits):
        rgb = cell_pixel(rows, box, unit // 6, unit % 6, (6, 6))
        if count == 0:
            assert near(rgb, (0xCC, 0xCC, 0xCC), 2), (unit, rgb)
        else:
            assert not near(rgb, (0xCC, 0xCC, 0xCC), 16), (unit, rgb)
    fewest = hits.index(min(h for h in hits if h > 0))
    assert near(cell_pixel(rows, box, fewest // 6, fewest % 6, (6, 6)), VIRIDIS_LOW)


def test_constant_plane_reads_one_rounded_number(tmp_path):
    weights = np.zeros((3, 3, 2))
    weights[:, :, 0] = 6.42285e-323
    weights[:, :, 1] = 0.1 + 0.2
    np.save(tmp_path / "flat.npy", weights)
    net = tmp_path / "flat.knet"
    kohmap("import", str(tmp_path / "flat.npy"), "-o", str(net))
    svg = tmp_path / "flat.svg"
    kohmap("draw", str(net), "--planes", "-o", str(svg))
    texts = [t.text for t in ET.parse(svg).getroot().iter(SVG + "text")]
    assert "0 (every unit)" in texts
    assert "0.3 (every unit)" in texts
    assert not any("e-3" in (t or "") for t in texts)


def test_many_and_long_labels_fit_the_legend(tmp_path):
    iris = os.path.join(EXAMPLES, "iris_6x6.kmap")
    data = os.path.join(EXAMPLES, "iris_data.txt")
    labels = tmp_path / "labels.txt"
    labels.write_text("".join(f"a rather long label number {k % 25}\n" for k in range(150)))
    svg = tmp_path / "labels.svg"
    kohmap("draw", iris, "--majority", data, "--labels", str(labels), "-o", str(svg))
    texts = [t.text or "" for t in ET.parse(svg).getroot().iter(SVG + "text")]
    legend = [t for t in texts if t.startswith("a rather")]
    # In the legend, shortened; on the cells, too small to read, so left out.
    assert legend and all(len(t) == 22 and "\u2026" in t for t in legend)
    assert len(legend) == len(set(legend))
    repeat = [t for t in texts if "colours repeat" in t]
    if len(legend) > 20:
        assert repeat
    render(svg, tmp_path)


def hex_neighbours(X, Y, rows, cols):
    """The units at distance 1 on a planar hexagonal grid whose odd rows are
    shifted half a unit right, worked out from the positions."""
    pos = lambda x, y: (y + 0.5 * (x % 2), x * np.sqrt(3) / 2)
    here = pos(X, Y)
    return [(x, y) for x in range(rows) for y in range(cols)
            if (x, y) != (X, Y) and abs(np.hypot(*np.subtract(pos(x, y), here)) - 1) < 1e-9]


def hex_centres(svg, rows, cols):
    """Each unit's hexagon centre on the page, in unit order: the mean of
    its polygon's corners, or where the embedded image puts it."""
    root = ET.parse(svg).getroot()
    polygons = list(root.iter(SVG + "polygon"))
    if polygons:
        assert len(polygons) == rows * cols
        centres = []
        for p in polygons:
            corners = np.array([[float(v) for v in c.split(",")] for c in p.get("points").split()])
            assert len(corners) == 6
            centres.append(corners.mean(axis=0))
        return centres
    image = next(root.iter(SVG + "image"))
    x, y, w, h = (float(image.get(k)) for k in ("x", "y", "width", "height"))
    width, height = cols + 0.5, (rows - 1) * np.sqrt(3) / 2 + 2 / np.sqrt(3)
    return [(x + (Y + 0.5 + 0.5 * (X % 2)) * w / width,
             y + (1 / np.sqrt(3) + X * np.sqrt(3) / 2) * h / height)
            for X in range(rows) for Y in range(cols)]


@pytest.mark.parametrize("rows, cols", [(6, 5), (70, 70)])  # polygons, and one embedded image
def test_hexagonal_umatrix_colours(tmp_path, rows, cols):
    """One unit of weight 10 among zeros: it is the top of the scale, its six
    hexagon neighbours lie between, and every other unit, the two diagonal
    units a square grid would add among them, is the bottom."""
    for spike in ((2, 2), (3, 2)):  # an even and an odd (shifted) row
        weights = np.zeros((rows, cols, 1))
        weights[spike + (0,)] = 10.0
        npy = tmp_path / "spike.npy"
        np.save(npy, weights)
        net = tmp_path / "spike.knet"
        kohmap("import", str(npy), "-o", str(net))
        text = net.read_text()
        end = text.index("[~Dimensions]\n") + len("[~Dimensions]\n")
        net.write_text(text[:end] + "[Topology=hexagonal Toroidal=no ]\n" + text[end:])
        assert "topology: hexagonal" in kohmap("info", str(net)).stdout
        svg = tmp_path / "spike.svg"
        kohmap("draw", str(net), "--umatrix", "-o", str(svg))
        _, _, pixels = render(svg, tmp_path)
        centres = hex_centres(svg, rows, cols)
        colour = lambda X, Y: pixels[int(centres[X * cols + Y][1])][int(centres[X * cols + Y][0])]
        neighbours = hex_neighbours(*spike, rows, cols)
        assert len(neighbours) == 6
        assert near(colour(*spike), VIRIDIS_HIGH), spike
        for X, Y in neighbours:
            c = colour(X, Y)
            assert brightness(VIRIDIS_LOW) + 20 < brightness(c) < brightness(VIRIDIS_HIGH) - 20, (X, Y, c)
        X, Y = spike
        shift = -1 if X % 2 else 1  # the diagonal units that are not hexagon neighbours
        for other in ((X - 1, Y + shift), (X + 1, Y + shift), (X, Y + 2), (X + 2, Y), (0, 0)):
            assert other not in neighbours
            assert near(colour(*other), VIRIDIS_LOW), other
        texts = " ".join(t.text or "" for t in ET.parse(svg).getroot().iter(SVG + "text"))
        assert "hexagonal grid, odd rows shifted half a unit right" in texts
        assert "toroidal" not in texts


def test_toroidal_maps_say_so_in_the_caption(tmp_path):
    np.save(tmp_path / "t.npy", np.arange(12.0).reshape(4, 3, 1))
    net = tmp_path / "t.knet"
    kohmap("import", str(tmp_path / "t.npy"), "-o", str(net))
    text = net.read_text()
    end = text.index("[~Dimensions]\n") + len("[~Dimensions]\n")
    net.write_text(text[:end] + "[Topology=rectangular Toroidal=yes ]\n" + text[end:])
    svg = tmp_path / "t.svg"
    kohmap("draw", str(net), "--plane", "1", "-o", str(svg))
    render(svg, tmp_path)
    texts = " ".join(t.text or "" for t in ET.parse(svg).getroot().iter(SVG + "text"))
    assert "toroidal: opposite edges are neighbours" in texts


def grid_map(tmp_path, weights, topology="rectangular"):
    """A map of `weights` (rows x cols x inputs) on a grid of `topology`."""
    np.save(tmp_path / "grid.npy", weights)
    net = tmp_path / "grid.knet"
    kohmap("import", str(tmp_path / "grid.npy"), "-o", str(net))
    if topology != "rectangular":
        text = net.read_text()
        end = text.index("[~Dimensions]\n") + len("[~Dimensions]\n")
        net.write_text(text[:end] + f"[Topology={topology} Toroidal=no ]\n" + text[end:])
    return net


def square_centres(svg, rows, cols):
    """Each unit's cell centre on the page for a map drawn X down."""
    x0, y0, w, h = grid_box(svg)
    return [(x0 + (Y + 0.5) * w / cols, y0 + (X + 0.5) * h / rows)
            for X in range(rows) for Y in range(cols)]


@pytest.mark.parametrize("rows, cols, topology", [
    (3, 5, "rectangular"), (70, 70, "rectangular"),  # cells, and one embedded image
    (6, 5, "hexagonal"), (70, 70, "hexagonal")])
def test_origin_bottom_draws_row_zero_at_the_bottom(tmp_path, rows, cols, topology):
    """With --origin bottom, unit (X, Y) is drawn where unit (X, Y) of the
    usual picture is, mirrored top to bottom; rows keep their hexagon shift."""
    weights = np.array([[[10.0 * X + Y] for Y in range(cols)] for X in range(rows)])
    net = grid_map(tmp_path, weights, topology)
    pixels = {}
    for origin in ("top", "bottom"):
        svg = tmp_path / f"{origin}.svg"
        kohmap("draw", str(net), "--plane", "1", "--origin", origin, "-o", str(svg))
        _, _, pixels[origin] = render(svg, tmp_path)
        texts = " ".join(t.text or "" for t in ET.parse(svg).getroot().iter(SVG + "text"))
        assert ("X (coord0) up" in texts) == (origin == "bottom")
    top = tmp_path / "top.svg"
    centres = (hex_centres(top, rows, cols) if topology == "hexagonal"
               else square_centres(top, rows, cols))
    low = min(c[1] for c in centres)
    high = max(c[1] for c in centres)
    step = max(1, rows // 10)
    for X in range(0, rows, step):
        for Y in range(0, cols, step):
            cx, cy = centres[X * cols + Y]
            want = pixels["top"][int(cy)][int(cx)]
            got = pixels["bottom"][int(low + high - cy)][int(cx)]
            assert near(got, want, 2), (X, Y, got, want)
    # Not the same picture: row 0 and the last row changed places.
    cx, cy = centres[0]
    assert not near(pixels["bottom"][int(cy)][int(cx)], pixels["top"][int(cy)][int(cx)], 16)


@pytest.mark.parametrize("topology, origin", [
    ("rectangular", "top"), ("rectangular", "bottom"), ("hexagonal", "top"),
    ("hexagonal", "bottom")])
def test_mapping_draws_each_row_in_its_unit_in_its_label_colour(tmp_path, topology, origin):
    rows, cols = 4, 5
    weights = np.array([[[X, Y] for Y in range(cols)] for X in range(rows)], dtype=float)
    net = grid_map(tmp_path, weights, topology)
    # Two rows a unit, each close to its unit's weights: row k maps to unit k % 20.
    rng = np.random.default_rng(7)
    units = np.arange(40) % (rows * cols)
    data = weights.reshape(-1, 2)[units] + rng.uniform(-0.2, 0.2, (40, 2))
    np.savetxt(tmp_path / "data.txt", data)
    names = ["even X" if (u // cols) % 2 == 0 else "odd X" for u in units]
    (tmp_path / "labels.txt").write_text("".join(n + "\n" for n in names))
    svg = tmp_path / "mapping.svg"
    kohmap("draw", str(net), "--mapping", str(tmp_path / "data.txt"), "--labels",
           str(tmp_path / "labels.txt"), "--origin", origin, "-o", str(svg))
    render(svg, tmp_path)
    root = ET.parse(svg).getroot()
    legend = legend_colours(root)
    assert set(legend) == {"even X", "odd X"}
    if topology == "hexagonal":
        cells = hex_centres(svg, rows, cols)
    else:
        cells = [(float(r.get("x")) + float(r.get("width")) / 2,
                  float(r.get("y")) + float(r.get("height")) / 2)
                 for r in root.iter(SVG + "rect") if r.get("stroke") == "#999999"]
    assert len(cells) == rows * cols
    cell = abs(cells[1][0] - cells[0][0])
    # Row X = 0 lies above the last row, or below it with --origin bottom.
    assert (cells[0][1] > cells[-1][1]) == (origin == "bottom")
    circles = list(root.iter(SVG + "circle"))
    assert len(circles) == 40
    for k, c in enumerate(circles):
        x, y = float(c.get("cx")), float(c.get("cy"))
        u = int(np.argmin([np.hypot(x - cx, y - cy) for cx, cy in cells]))
        assert u == units[k], k
        assert np.hypot(x - cells[u][0], y - cells[u][1]) <= 0.4 * cell
        assert c.get("fill") == legend[names[k]]


def legend_colours(root):
    """The legend's entries: name -> the fill of its swatch."""
    texts = list(root.iter(SVG + "text"))
    return {next(t.text for t in texts if float(t.get("y")) == float(r.get("y")) + 10): r.get("fill")
            for r in root.iter(SVG + "rect") if r.get("width") == "12"}


def test_mapping_of_many_rows_draws_an_even_spread_and_without_labels_one_colour(tmp_path):
    kmap = os.path.join(EXAMPLES, "iris_6x6.kmap")
    data = os.path.join(EXAMPLES, "iris_data.txt")
    labels = os.path.join(EXAMPLES, "iris_labels.txt")
    svg = tmp_path / "spread.svg"
    kohmap("draw", kmap, "--mapping", data, "--labels", labels, "--max-points", "10",
           "-o", str(svg))
    root = ET.parse(svg).getroot()
    assert "mapping of 10 of 150 rows, evenly spread" in root.find(SVG + "title").text
    circles = list(root.iter(SVG + "circle"))
    # The iris rows come sorted by species: ten rows spread over them show all three.
    assert len(circles) == 10 and len({c.get("fill") for c in circles}) == 3
    svg = tmp_path / "plain.svg"
    kohmap("draw", kmap, "--mapping", data, "-o", str(svg))
    render(svg, tmp_path)
    root = ET.parse(svg).getroot()
    assert {c.get("fill") for c in root.iter(SVG + "circle")} == {"#222222"}
    assert len(list(root.iter(SVG + "circle"))) == 150 and not legend_colours(root)
