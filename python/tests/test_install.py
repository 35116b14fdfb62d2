"""The README's installation command, run in a temporary folder on a copy of
the sources: a venv on Debian's python3 with its packages, pip without build
isolation and without an index (so without the network), and the module
imported from outside the source tree."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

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
    # The README's command, from the copy's root.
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
