"""The module as Python users expect it: a version, a clear message when the
compiled part is missing, a warning where alpha is dropped, and the PNG
header fields in read_info, each beside what brenvik-tool says."""

import os
import re
import struct
import subprocess
import sys
import warnings
import zlib

import numpy as np
import pytest

import brenvik
from conftest import ROOT

TOOL = os.environ.get("BRENVIK_TOOL")


def png(width, height, colour_type, depth, samples, chunks=()):
    """A PNG file of the given header whose rows are `samples` (an array of
    (height, width * channels) unsigned values of the depth), unfiltered."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row.astype(">u2" if depth == 16 else np.uint8).tobytes() for row in samples)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    extra = b"".join(chunk(kind, data) for kind, data in chunks)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


RGBA = png(3, 2, 6, 8, np.array([[10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 128]] * 2))
GREY_ALPHA = png(2, 2, 4, 8, np.array([[100, 255, 200, 0]] * 2))
RGB_TRNS = png(2, 1, 2, 8, np.array([[1, 2, 3, 4, 5, 6]]), [(b"tRNS", struct.pack(">HHH", 1, 2, 3))])
GREY16 = png(2, 2, 0, 16, np.array([[0, 65535]] * 2))
RGB = png(2, 1, 2, 8, np.array([[1, 2, 3, 4, 5, 6]]))


def project_version():
    return re.search(r"project\(brenvik VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


def test_the_version_is_the_projects_and_the_tools():
    assert brenvik.__version__ == project_version()
    if TOOL:
        shown = subprocess.run([TOOL, "--version"], capture_output=True, text=True, check=True).stdout
        assert shown.strip() == f"brenvik-tool {brenvik.__version__}"


def test_importing_the_source_folder_says_how_to_build_or_install():
    # From python/, `import brenvik` finds the sources, which hold no extension.
    env = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    done = subprocess.run(["/usr/bin/python3", "-c", "import brenvik"], cwd=ROOT / "python", env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ModuleNotFoundError: brenvik's compiled part (brenvik._brenvik) is not built beside ")
    assert "cmake --workflow --preset release" in last and "build/release/python on PYTHONPATH" in last
    assert "pip install --no-build-isolation --no-index ./python" in last


@pytest.mark.parametrize("data, alpha", [(RGBA, True), (GREY_ALPHA, True), (RGB_TRNS, True), (RGB, False),
                                         (GREY16, False)])
def test_reading_a_png_with_alpha_warns_as_the_tool_notes_it(tmp_path, data, alpha):
    path = tmp_path / "p.png"
    path.write_bytes(data)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        picture = brenvik.read(path)
        from_bytes = brenvik.read(data)
    assert np.array_equal(picture, from_bytes)
    messages = [str(w.message) for w in caught]
    if alpha:
        assert messages == [f"{path}: alpha channel dropped (only the colours are read)",
                            "<bytes>: alpha channel dropped (only the colours are read)"]
        assert all(w.category is UserWarning and w.filename == __file__ for w in caught)
    else:
        assert messages == []
    if TOOL:
        noted = subprocess.run([TOOL, "encode", str(path), str(tmp_path / "p.brv")], capture_output=True, text=True)
        assert noted.returncode == 0
        assert ("alpha channel dropped" in noted.stderr) == alpha


def test_the_alpha_warning_as_an_error_raises_it_and_nothing_else():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="alpha channel dropped"):
            brenvik.read(RGBA)
    with pytest.warns(UserWarning):
        assert brenvik.read(RGBA)[0, 0].tolist() == [10, 20, 30]


@pytest.mark.parametrize("data, depth, colour", [(RGBA, 8, "RGB + alpha"), (GREY_ALPHA, 8, "grey + alpha"),
                                                 (GREY16, 16, "grey"), (RGB, 8, "RGB")])
def test_read_info_gives_a_pngs_bit_depth_and_colour_type_as_the_tool_does(tmp_path, data, depth, colour):
    path = tmp_path / "p.png"
    path.write_bytes(data)
    info = brenvik.read_info(path)
    assert (info["format"], info["bit_depth"], info["colour_type"], info["interlaced"]) == ("png", depth, colour, False)
    assert brenvik.read_info(data) == info
    if TOOL:
        shown = subprocess.run([TOOL, "info", str(path)], capture_output=True, text=True, check=True).stdout
        assert f"bit depth: {depth}\n" in shown and f"colour type: {colour}\n" in shown
