"""The installation command of docs/python.md, run in a temporary folder on a
copy of the sources: a venv on Debian's python3 with its packages, pip
without build isolation and without an index (so without the network), and
the module imported from outside the source tree; and the same taking the
module of a CMake build that is there (BRENVIK_BUILD_TREE)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import brenvik
from conftest import ROOT

SOURCES = ["CMakeLists.txt", "cmake", "src", "tool", "python"]


def copy_sources(destination):
    ignore = shutil.ignore_patterns("build", "*.egg-info", "__pycache__", ".pytest_cache")
    for name in SOURCES:
        source = ROOT / name
        if source.is_dir():
            shutil.copytree(source, destination / name, ignore=ignore)
        else:
            shutil.copy2(source, destination / name)


@pytest.mark.skipif(not Path("/usr/bin/python3").exists(), reason="needs Debian's python3")
def test_offline_install_into_a_venv_and_import_from_elsewhere(tmp_path):
    sources = tmp_path / "brenvik"
    sources.mkdir()
    copy_sources(sources)
    env = {key: value for key, value in os.environ.items() if not key.startswith(("PYTHON", "PIP_", "VIRTUAL_ENV"))}
    env.update(HOME=str(tmp_path), TMPDIR=str(tmp_path), PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               BRENVIK_BUILD_JOBS="4")
    # The command of docs/python.md, from the copy's root.
    command = ("/usr/bin/python3 -m venv --system-site-packages env && "
               "env/bin/pip install --no-build-isolation --no-index ./python")
    done = subprocess.run(["bash", "-c", command], cwd=sources, env=env,
                          capture_output=True, text=True, timeout=900)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    probe = ("import brenvik, numpy; print(brenvik.__file__); "
             "p = numpy.zeros((9, 10, 3), numpy.uint8); p[2:5, 3:7] = (200, 30, 90); "
             "c = brenvik.encode_picture(brenvik.to_pixel_array(p), 10); "
             "print(len(c), brenvik.psnr(p, brenvik.from_pixel_array(brenvik.decode_picture(c, 10, 9)[0], 10))[0] > 30)")
    run = subprocess.run([str(sources / "env/bin/python"), "-c", probe], cwd=elsewhere, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    location, result = run.stdout.splitlines()
    assert Path(location).is_relative_to(sources / "env") and "site-packages" in location
    assert result.endswith(" True")
    installed = Path(location).parent
    assert (installed / "__init__.pyi").exists() and (installed / "py.typed").exists()


BUILD_TREE = Path(brenvik.__file__).resolve().parents[2]  # the CMake build whose module is under test


@pytest.mark.skipif(not Path("/usr/bin/python3").exists() or not (BUILD_TREE / "CMakeCache.txt").exists(),
                    reason="needs Debian's python3 and the module of a CMake build")
def test_offline_install_reuses_a_built_tree_in_a_fresh_venv(tmp_path):
    sources = tmp_path / "brenvik"
    sources.mkdir()
    for name in ("CMakeLists.txt", "python"):  # all that setup.py needs when it reuses a build
        source = ROOT / name
        copy = shutil.copytree if source.is_dir() else shutil.copy2
        copy(source, sources / name, **({"ignore": shutil.ignore_patterns("build", "*.egg-info", "__pycache__")}
                                        if source.is_dir() else {}))
    env = {key: value for key, value in os.environ.items() if not key.startswith(("PYTHON", "PIP_", "VIRTUAL_ENV"))}
    env.update(HOME=str(tmp_path), TMPDIR=str(tmp_path), PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               BRENVIK_BUILD_TREE=str(BUILD_TREE))
    command = ("/usr/bin/python3 -m venv --system-site-packages env && "
               "env/bin/pip install --no-build-isolation --no-index ./python")
    done = subprocess.run(["bash", "-c", command], cwd=sources, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    assert not list(sources.rglob("CMakeCache.txt"))  # no CMake build of its own

    # The fresh venv's module is the build's, byte for byte, and behaves as the
    # module under test: its version, a PNG's header fields, the alpha warning.
    probe = r"""
import brenvik, pathlib, warnings, zlib, struct
print(brenvik.__file__)
print(brenvik.__version__)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rgba = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(b"\0\x01\x02\x03\x80")) + chunk(b"IEND", b""))
info = brenvik.read_info(rgba)
print(info["bit_depth"], info["colour_type"])
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    print(brenvik.read(rgba).tolist())
print([str(w.message) for w in caught])
"""
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    run = subprocess.run([str(sources / "env/bin/python"), "-c", probe], cwd=elsewhere, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    location, version, header, pixels, warned = run.stdout.splitlines()
    installed = Path(location).parent
    assert installed.is_relative_to(sources / "env")
    [extension] = installed.glob("_brenvik*.so")
    [built] = (BUILD_TREE / "python/brenvik").glob("_brenvik*.so")
    assert extension.read_bytes() == built.read_bytes()
    project = re.search(r"project\(brenvik VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
    assert version == project == brenvik.__version__
    assert header == "8 RGB + alpha"
    assert pixels == "[[[1, 2, 3]]]"
    assert warned == "['<bytes>: alpha channel dropped (only the colours are read)']"


def test_a_build_tree_without_the_module_is_refused_with_its_name(tmp_path):
    (tmp_path / "CMakeCache.txt").write_text("")
    env = {key: value for key, value in os.environ.items() if not key.startswith(("PYTHON", "PIP_"))}
    env.update(BRENVIK_BUILD_TREE=str(tmp_path / "nothing-here"), PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run([sys.executable, "setup.py", "build_ext", "--build-temp", str(tmp_path / "t"),
                           "--build-lib", str(tmp_path / "l")], cwd=ROOT / "python", env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode != 0
    assert f"BRENVIK_BUILD_TREE: {tmp_path / 'nothing-here'} is not a CMake build folder" in done.stderr
