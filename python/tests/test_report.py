"""The report of rd (brenvik-tool rd --report and brenvik.report) opened in a
real browser, headless Chromium through Selenium: no console errors, every
image loaded, every table with its rows, a screenshot that is not blank and
that the pictures change; at 1280x800 and at a phone's 390x844. And the two
ways of making it give the same folder.

Chromium, its driver and Selenium are Debian packages (chromium,
chromium-driver, python3-selenium; scripts/packages.txt). Without them the
browser tests are skipped with the reason, except under CI=true, where they
fail."""

import filecmp
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import brenvik

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
TOOL = os.environ.get("BRENVIK_TOOL")
STEPS = (2, 4, 8, 16)
TRANSFORMS = ("rdct", "walsh")


def _missing_browser():
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "Selenium for this Python (python3-selenium)"
    for path, package in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver")):
        if not os.access(path, os.X_OK):
            return f"{path} ({package})"
    return None


def _need_browser():
    missing = _missing_browser()
    if missing is None:
        return
    if os.environ.get("CI", "").lower() == "true":
        pytest.fail(f"the browser tests need {missing}, which CI installs (scripts/packages.txt)")
    pytest.skip(f"no headless browser here: missing {missing}")


def _picture(height, width, seed):
    """Smooth waves with edges and noise, like a small photograph."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    channels = []
    for k in range(3):
        wave = 128 + 70 * np.sin(x / (5 + 3 * k + seed)) * np.cos(y / (7 + k))
        wave += 40 * ((x // 24 + y // 16 + k) % 2)
        channels.append(wave + rng.normal(0, 6, (height, width)))
    return np.clip(np.stack(channels, axis=2), 0, 255).astype(np.uint8)


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pictures")
    paths = []
    for name, shape, seed in (("waves.bmp", (96, 160), 1), ("small.bmp", (48, 72), 2)):
        path = folder / name
        brenvik.write(path, _picture(*shape, seed))
        paths.append(str(path))
    return paths


@pytest.fixture(scope="module")
def python_report(pictures, tmp_path_factory):
    rows = brenvik.rd(pictures, transforms=TRANSFORMS, steps=STEPS, threads=2)
    folder = tmp_path_factory.mktemp("python") / "report"
    assert brenvik.report(rows, pictures, folder) == folder
    return folder


def _open(driver, folder, width, height):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
    driver.get((folder / "index.html").resolve().as_uri())


@pytest.fixture
def browser():
    _need_browser()
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--hide-scrollbars"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    try:
        yield driver
    finally:
        driver.quit()


def _screenshot(driver, path):
    """The viewport as a picture, (height, width, 3) uint8."""
    assert driver.save_screenshot(str(path))
    return brenvik.read(path)


@pytest.mark.parametrize("width,height", [(1280, 800), (390, 844)])
def test_the_report_in_a_browser(browser, python_report, tmp_path, width, height):
    _open(browser, python_report, width, height)
    assert browser.execute_script("return [window.innerWidth, window.innerHeight]") == [width, height]
    assert browser.get_log("browser") == []
    # Every image loaded (the SVG plots and the PNG pictures).
    images = browser.execute_script(
        "return Array.from(document.images, i => [i.getAttribute('src'), i.complete, i.naturalWidth, i.alt])")
    sources = [src for src, _, _, _ in images]
    # The plot, linear and logarithmic; two thumbnails; for each picture
    # three rates of the original, two curves and their differences; two
    # transforms' basis images.
    assert len(images) == 2 + 2 + 2 * 3 * (1 + 2 * 2) + 2, sources
    assert [src for src, complete, natural, _ in images if not (complete and natural > 0)] == []
    assert [src for src, _, _, alt in images if not alt] == []
    assert any(src.endswith("-log.svg") for src in sources)
    # Every table has its header row and at least one row of cells.
    tables = browser.execute_script(
        "return Array.from(document.querySelectorAll('table'), t => [t.caption ? t.caption.textContent : '',"
        " t.querySelectorAll('th[scope=col]').length, Array.from(t.rows).filter(r => r.querySelector('td')).length])")
    assert len(tables) >= 4, tables
    assert [t for t in tables if t[1] == 0 or t[2] == 0] == []
    # Every coding is a row of the last table.
    assert tables[-1][2] == 2 * len(TRANSFORMS) * len(STEPS)
    # The page fits the width: what is wider scrolls inside its own box.
    assert browser.execute_script("return document.documentElement.scrollWidth") <= width
    # A screenshot that is not blank, and that the pictures make.
    shown = _screenshot(browser, tmp_path / "shown.png")
    assert shown.shape == (height, width, 3)
    assert len(np.unique(shown.reshape(-1, 3), axis=0)) > 50
    assert shown.std() > 20
    browser.execute_script("document.querySelectorAll('img').forEach(i => i.remove())")
    bare = _screenshot(browser, tmp_path / "bare.png")
    assert np.abs(shown.astype(int) - bare).sum() > 1000 * 255


@pytest.mark.skipif(TOOL is None, reason="needs the brenvik-tool of the build")
def test_the_tool_makes_the_same_folder(pictures, python_report, tmp_path):
    folder = tmp_path / "report"
    steps = ",".join(str(s) for s in STEPS)
    run = subprocess.run([TOOL, "rd", "--transforms", ",".join(TRANSFORMS), "--steps", steps, "-j", "2",
                          "--report", str(folder), *pictures], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    compared = filecmp.dircmp(folder, python_report)

    def differing(c, prefix=""):
        out = [prefix + name for name in c.diff_files + c.left_only + c.right_only]
        for name, sub in c.subdirs.items():
            out += differing(sub, prefix + name + "/")
        return out

    assert differing(compared) == ["index.html"]
    made_by = re.compile(r"<pre>.*?</pre>|brenvik [^,]*, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")
    tool_page = (folder / "index.html").read_text()
    assert f"brenvik-tool rd --transforms rdct,walsh --steps {steps} -j 2 --report" in tool_page
    assert made_by.sub("", tool_page) == made_by.sub("", (python_report / "index.html").read_text())


def test_bad_folders_and_rows(pictures, python_report, tmp_path):
    rows = brenvik.rd(pictures[1], transforms=("rdct",), steps=STEPS)
    other = tmp_path / "other"
    other.mkdir()
    (other / "notes.txt").write_text("mine")
    with pytest.raises(FileExistsError, match="neither empty nor an earlier report"):
        brenvik.report(rows, pictures[1], other)
    assert [p.name for p in other.iterdir()] == ["notes.txt"]
    with pytest.raises(FileNotFoundError):
        brenvik.report(rows, pictures[1], tmp_path / "missing" / "report")
    with pytest.raises(ValueError, match="anchor"):
        brenvik.report(rows, pictures[1], tmp_path / "a", anchor="haar")
    with pytest.raises(ValueError, match="not among the pictures"):
        brenvik.report(rows, pictures[0], tmp_path / "b")
    for names, message in [
        ({"rate": "bits"}, '^rate: expected "ac", "code", "zstd", "entropy" or "file", got "bits"$'),
        ({"bd": "spline"}, '^bd: expected "pchip", "akima" or "cubic", got "spline"$'),
        ({"metrics": ("psnr-y", "vmaf")}, '^metrics: expected "psnr-y", "psnr-yuv", "ssim" or "ms-ssim", got "vmaf"$'),
    ]:
        with pytest.raises(ValueError, match=message):
            brenvik.report(rows, pictures[1], tmp_path / "c", **names)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["other"]
