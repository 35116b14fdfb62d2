"""Builds the extension brenvik._brenvik with the project's CMake build.

setuptools (Debian's python3-setuptools) only drives it: CMake configures the
project beside the engine (tests, tool and benchmarks off), builds the one
target brenvik_python for the interpreter that runs this file, and the
extension is copied into the package. pybind11 comes from CMake's package
(pybind11-dev), numpy from the interpreter, so nothing is fetched:
`pip install --no-build-isolation --no-index ./python` works offline.

BRENVIK_CMAKE_BUILD_DIR chooses CMake's build folder (default: inside
setuptools' build_temp); BRENVIK_BUILD_JOBS the number of build jobs
(default 8).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("BRENVIK_CMAKE_BUILD_DIR") or Path(self.build_temp).resolve() / "cmake")
        jobs = os.environ.get("BRENVIK_BUILD_JOBS", "8")
        subprocess.run(
            [
                "cmake", "-S", str(ROOT), "-B", str(build_dir),
                "-DCMAKE_BUILD_TYPE=Release",
                "-DBRENVIK_BUILD_TESTS=OFF", "-DBRENVIK_BUILD_TOOL=OFF", "-DBRENVIK_BUILD_BENCH=OFF",
                "-DBRENVIK_BUILD_PYTHON=ON", "-DBRENVIK_REQUIRE_PYTHON=ON",
                f"-DPython3_EXECUTABLE={sys.executable}",
            ],
            check=True,
        )
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "brenvik_python", "-j", jobs], check=True)
        built = sorted((build_dir / "python" / "brenvik").glob("_brenvik*.so"))
        if not built:
            raise RuntimeError(f"the CMake build made no extension in {build_dir}/python/brenvik")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(brenvik VERSION ([0-9.]+)", text).group(1)


setup(
    version=project_version(),
    packages=["brenvik"],
    package_data={"brenvik": ["__init__.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("brenvik._brenvik")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
