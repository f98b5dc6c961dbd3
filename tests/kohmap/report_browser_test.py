"""kohmap report, loaded in a real browser (headless Chromium through
Selenium): no console error, every panel's units are elements with
data-unit, pointing at a unit marks it in every panel, clicking it fills
#unit-details, and the U-matrix colours on a screenshot are the ones this
test computes from the map's weights. Skipped only where Chromium or its
driver is not installed."""
import json
import os
import shutil
import subprocess

import numpy as np
import pytest

from pngread import read_png

KOHMAP = os.environ["KOHMAP"]
EXAMPLES = os.environ["KOHPORT_EXAMPLES"]
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

VIRIDIS = [(0x44, 0x01, 0x54), (0x47, 0x2D, 0x7B), (0x3B, 0x52, 0x8B), (0x2C, 0x72, 0x8E),
           (0x21, 0x91, 0x8C), (0x28, 0xAE, 0x80), (0x5E, 0xC9, 0x62), (0xAD, 0xDC, 0x30),
           (0xFD, 0xE7, 0x25)]

pytestmark = pytest.mark.skipif(
    not (os.path.exists(CHROMIUM) and os.path.exists(DRIVER)),
    reason="Chromium and chromedriver are not installed (Debian: chromium chromium-driver)")


def kohmap(*args, status=0):
    done = subprocess.run([KOHMAP, *args], capture_output=True, text=True)
    assert done.returncode == status, done.stderr
    return done


@pytest.fixture
def browser(tmp_path):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--force-device-scale-factor=1", "--window-size=1400,1100",
                 f"--user-data-dir={tmp_path / 'profile'}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(60)
    try:
        yield driver
    finally:
        driver.quit()


def console_errors(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def viridis(t):
    t = round(min(max(t, 0.0), 1.0) * 254) / 254
    x = t * 8
    k = min(int(x), 7)
    f = x - k
    return tuple(round(a + (b - a) * f) for a, b in zip(VIRIDIS[k], VIRIDIS[k + 1]))


def umatrix(weights):
    """Each unit's mean Euclidean distance to its up to 8 grid neighbours."""
    rows, cols, _ = weights.shape
    out = np.zeros((rows, cols))
    for x in range(rows):
        for y in range(cols):
            d = [np.linalg.norm(weights[x, y] - weights[a, b])
                 for a in range(max(x - 1, 0), min(x + 2, rows))
                 for b in range(max(y - 1, 0), min(y + 2, cols)) if (a, b) != (x, y)]
            out[x, y] = np.mean(d)
    return out.reshape(-1)


def map_weights(tmp_path, map_file):
    npy = tmp_path / "weights.npy"
    kohmap("export", map_file, "--to", "npy", "-o", str(npy))
    return np.load(npy)


def panel_ids(driver):
    return [e.get_attribute("id") for e in driver.find_elements("css selector", "figure.panel")]


def hover(driver, element):
    from selenium.webdriver.common.action_chains import ActionChains
    ActionChains(driver).move_to_element(element).perform()


def test_iris_report_links_panels_and_draws_the_umatrix(tmp_path, browser):
    iris = os.path.join(EXAMPLES, "iris_6x6.kmap")
    data = os.path.join(EXAMPLES, "iris_data.txt")
    labels = os.path.join(EXAMPLES, "iris_labels.txt")
    page = tmp_path / "iris.html"
    kohmap("report", iris, data, "--labels", labels, "-o", str(page))
    quality = json.loads(kohmap("quality", iris, data, "--labels", labels, "--json").stdout)
    weights = map_weights(tmp_path, iris)
    assert weights.shape == (6, 6, 4)

    browser.get(page.as_uri())
    assert console_errors(browser) == []
    ids = panel_ids(browser)
    assert "legacy map file" in browser.find_element("id", "facts").text
    assert ids == ["panel-umatrix", "panel-hits", "panel-labels", "panel-input-1",
                   "panel-input-2", "panel-input-3", "panel-input-4"]
    for panel in ids:
        units = browser.find_elements("css selector", f"#{panel} .unit[data-unit]")
        assert sorted(int(u.get_attribute("data-unit")) for u in units) == list(range(36))

    # Pointing at a unit of one panel marks that unit in every panel.
    for source, unit in (("panel-umatrix", 29), ("panel-input-3", 7)):
        hover(browser, browser.find_element("css selector", f'#{source} .unit[data-unit="{unit}"]'))
        for panel in ids:
            marked = browser.find_elements("css selector", f"#{panel} .highlight")
            assert {e.get_attribute("data-unit") for e in marked} == {str(unit)}, panel

    # Clicking a unit describes it.
    unit = 29
    browser.find_element("css selector", f'#panel-hits .unit[data-unit="{unit}"]').click()
    details = browser.find_element("id", "unit-details")
    assert details.get_attribute("data-unit") == str(unit)
    field = lambda name: details.find_element("css selector", "dd." + name).text
    assert field("index") == str(unit)
    assert field("coordinates") == f"{unit // 6}, {unit % 6}"
    assert field("hits") == str(quality["hits"][unit])
    expected = ", ".join(f"{c['label']}: {c['count']}" for c in quality["unit_label_counts"][unit])
    assert field("labels") == expected
    # One bar per input, as long as the weight's place in the input's range.
    bars = details.find_elements("css selector", ".weights rect.value")
    assert len(bars) == 4
    low, high = weights.min(axis=(0, 1)), weights.max(axis=(0, 1))
    for i, bar in enumerate(bars):
        t = (weights[unit // 6, unit % 6, i] - low[i]) / (high[i] - low[i])
        assert float(bar.get_attribute("width")) == pytest.approx(150 * t, abs=0.02)
    for panel in ids:
        chosen = browser.find_elements("css selector", f"#{panel} .selected")
        assert {e.get_attribute("data-unit") for e in chosen} == {str(unit)}, panel
    assert console_errors(browser) == []

    # The screenshot shows each U-matrix unit in the colour computed here.
    hover(browser, browser.find_element("tag name", "h1"))
    shot = tmp_path / "iris.png"
    assert browser.save_screenshot(str(shot))
    _, _, pixels = read_png(shot)
    values = umatrix(weights)
    low, high = values.min(), values.max()
    for u in range(36):
        if u == unit:
            continue
        cell = browser.find_element("css selector", f'#panel-umatrix .unit[data-unit="{u}"]')
        box = cell.rect
        x = int(box["x"] + box["width"] / 2)
        y = int(box["y"] + box["height"] / 2)
        want = viridis((values[u] - low) / (high - low))
        got = pixels[y][x]
        assert all(abs(a - b) <= 3 for a, b in zip(got, want)), (u, got, want)


def test_large_map_stays_small_and_finds_units_by_position(tmp_path, browser):
    """A 256 x 256 map is drawn as images; the page stays under 10 MB and
    the unit under the pointer is found from its position."""
    m, inputs = 256, 3
    rng = np.random.default_rng(7)
    grid = np.stack(np.meshgrid(np.arange(m), np.arange(m), indexing="ij"), axis=-1) / m
    weights = np.concatenate([grid, rng.random((m, m, 1))], axis=-1)[:, :, :inputs]
    np.save(tmp_path / "big.npy", weights)
    net = tmp_path / "big.knet"
    kohmap("import", str(tmp_path / "big.npy"), "-o", str(net))
    rows = np.concatenate([rng.random((3000, 2)), rng.random((3000, 1))], axis=1)
    data = tmp_path / "rows.txt"
    with open(data, "w") as out:
        for k, row in enumerate(rows):
            out.write(" ".join(f"{v:.6f}" for v in row) + f" {'ab'[int(row[0] > 0.5)]}\n")
    page = tmp_path / "big.html"
    kohmap("report", str(net), str(data), "--label-column", "4", "-q", "-o", str(page))
    assert page.stat().st_size < 10_000_000

    browser.get(page.as_uri())
    assert console_errors(browser) == []
    ids = panel_ids(browser)
    assert len(ids) == 3 + inputs
    assert browser.find_elements("css selector", ".unit") == []
    assert len(browser.find_elements("css selector", ".plot canvas")) == len(ids)

    from selenium.webdriver.common.action_chains import ActionChains
    plot = browser.find_element("css selector", "#panel-umatrix .plot")
    box = plot.rect
    X, Y = 200, 37
    dx = (Y + 0.5) * box["width"] / m - box["width"] / 2
    dy = (X + 0.5) * box["height"] / m - box["height"] / 2
    ActionChains(browser).move_to_element_with_offset(plot, dx, dy).click().perform()
    unit = X * m + Y
    for panel in ids:
        marked = browser.find_elements("css selector", f"#{panel} .marker.highlight")
        assert [e.get_attribute("data-unit") for e in marked] == [str(unit)], panel
    details = browser.find_element("id", "unit-details")
    assert details.find_element("css selector", "dd.coordinates").text == f"{X}, {Y}"
    assert console_errors(browser) == []


def test_hexagonal_map_draws_hexagons_that_find_their_units(tmp_path, browser):
    """A 5 x 7 hexagonal map (tests/data/kohmap/hexagonal_5x7.knet, made by
    kohport.Map.from_weights(..., topology="hexagonal")): units are polygons
    centred where the hexagonal layout puts them (odd rows half a unit
    across, rows sqrt(3)/2 apart), and pointing at a centre finds its unit."""
    net = os.path.join(os.environ["KOHPORT_TEST_DATA"], "kohmap", "hexagonal_5x7.knet")
    page = tmp_path / "hex.html"
    kohmap("report", net, "-o", str(page))
    browser.get(page.as_uri())
    assert console_errors(browser) == []
    assert "hexagonal" in browser.find_element("id", "facts").text
    polygons = browser.find_elements("css selector", "#panel-umatrix polygon.unit")
    assert len(polygons) == 35
    origin = browser.find_element("css selector", '#panel-umatrix polygon[data-unit="0"]').rect
    side = origin["width"]
    for unit in (1, 7, 8, 20, 34):
        X, Y = divmod(unit, 7)
        box = browser.find_element("css selector", f'#panel-umatrix polygon[data-unit="{unit}"]').rect
        assert box["x"] - origin["x"] == pytest.approx((Y + 0.5 * (X % 2)) * side, abs=1.5)
        assert box["y"] - origin["y"] == pytest.approx(X * side * 3 ** 0.5 / 2, abs=1.5)
        hover(browser, browser.find_element("css selector",
                                            f'#panel-input-2 polygon[data-unit="{unit}"]'))
        for panel in panel_ids(browser):
            marked = browser.find_elements("css selector", f"#{panel} .highlight")
            assert {e.get_attribute("data-unit") for e in marked} == {str(unit)}, panel


def test_large_hexagonal_map_finds_units_by_position(tmp_path, browser):
    """A 70 x 70 hexagonal map is drawn on canvases; pointing at a unit's
    hexagon centre, in an even and in an odd (shifted) row, finds that unit
    in every panel."""
    m = 70
    rng = np.random.default_rng(3)
    np.save(tmp_path / "hex.npy", rng.random((m, m, 2)))
    net = tmp_path / "hex.knet"
    kohmap("import", str(tmp_path / "hex.npy"), "-o", str(net))
    text = net.read_text()
    end = text.index("[~Dimensions]\n") + len("[~Dimensions]\n")
    net.write_text(text[:end] + "[Topology=hexagonal Toroidal=no ]\n" + text[end:])
    page = tmp_path / "hex.html"
    kohmap("report", str(net), "-o", str(page))
    browser.get(page.as_uri())
    assert console_errors(browser) == []
    assert browser.find_elements("css selector", ".unit") == []

    from selenium.webdriver.common.action_chains import ActionChains
    plot = browser.find_element("css selector", "#panel-umatrix .plot")
    box = plot.rect
    s = box["width"] / (m + 0.5)
    assert box["height"] == pytest.approx((m - 1) * s * 3 ** 0.5 / 2 + 2 * s / 3 ** 0.5, abs=2)
    for X, Y in ((10, 0), (11, 0), (41, 68), (69, 69)):
        cx = (Y + 0.5 + 0.5 * (X % 2)) * s
        cy = X * s * 3 ** 0.5 / 2 + s / 3 ** 0.5
        ActionChains(browser).move_to_element_with_offset(
            plot, cx - box["width"] / 2, cy - box["height"] / 2).click().perform()
        unit = X * m + Y
        for panel in panel_ids(browser):
            marked = browser.find_elements("css selector", f"#{panel} .marker.highlight")
            assert [e.get_attribute("data-unit") for e in marked] == [str(unit)], (panel, X, Y)
        details = browser.find_element("id", "unit-details")
        assert details.find_element("css selector", "dd.coordinates").text == f"{X}, {Y}"
    assert console_errors(browser) == []
