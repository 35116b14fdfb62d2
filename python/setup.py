"""Builds the extension brenvik._brenvik with the project's CMake build.

setuptools (Debian's python3-setuptools) only drives it: CMake configures the
project beside the engine (tests, tool and benchmarks off), builds the one
target brenvik_python for the interpreter that runs this file, and the
extension is copied into the package. pybind11 comes from CMake's package
(pybind11-dev), numpy from the interpreter, so nothing is fetched:
`pip install --no-build-isolation --no-index ./python` works offline.

BRENVIK_BUILD_TREE names a CMake build of the project that is already there
(such as build/release; relative to the project root, or absolute): its
module is brought up to date with `cmake --build TREE --target
brenvik_python` (nothing is compiled when it is) and taken as it is, so the
install does not build the C++ again. Otherwise BRENVIK_CMAKE_BUILD_DIR
chooses CMake's build folder (default: inside setuptools' build_temp);
BRENVIK_BUILD_JOBS the number of build jobs (default 8).
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


def built_extension(build_dir):
    """The extension for this interpreter in a CMake build folder's python/brenvik."""
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    built = build_dir / "python" / "brenvik" / f"_brenvik{suffix}"
    if not built.exists():
        raise RuntimeError(f"the CMake build {build_dir} holds no {built.name} for {sys.executable} "
                           f"(is it a build of the project with the Python module for this interpreter?)")
    return built


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        tree = os.environ.get("BRENVIK_BUILD_TREE")
        if tree:
            tree = (ROOT / tree).resolve()
            if not (tree / "CMakeCache.txt").exists():
                raise RuntimeError(f"BRENVIK_BUILD_TREE: {tree} is not a CMake build folder (no CMakeCache.txt)")
            subprocess.run(["cmake", "--build", str(tree), "--target", "brenvik_python"], check=True)
            shutil.copyfile(built_extension(tree), target)
            return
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
        shutil.copyfile(built_extension(build_dir), target)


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
