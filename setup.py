"""The extension parvolane._parvolane is built by CMake, from this tree
configured with the programs left out (PARVOLANE_BUILD_PROGRAMS=OFF): the
library and the module alone, with the project's own compile flags (above
all -ffp-contract=off, on which the bit-for-bit numbers depend). Everything
else about the package is in pyproject.toml.

The build runs the generator CMake picks by default (CMAKE_GENERATOR names
another) on as many jobs as CMAKE_BUILD_PARALLEL_LEVEL says, or as
`build_ext --parallel`; by default one."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build import build
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version of the one project() call of CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\s*Parvolane\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(Parvolane VERSION ...)")
    return found.group(1)


class Build(build):
    # "build" is where the project's CMake presets put their build folder;
    # setuptools' own goes beside it (a setup.cfg or DIST_EXTRA_CONFIG
    # [build] build_base still chooses another).
    def initialize_options(self):
        super().initialize_options()
        self.build_base = "build-python"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        import pybind11

        work = Path(self.build_temp).resolve() / "cmake"
        work.mkdir(parents=True, exist_ok=True)
        # Release at -O2: the optimisation of the Debian packages'
        # RelWithDebInfo, without the debugging data of the Boost and
        # Eigen templates (tens of megabytes).
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(work),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
            "-DPARVOLANE_BUILD_PROGRAMS=OFF",
            "-DPARVOLANE_BUILD_PYTHON=ON",
            "-DBUILD_TESTING=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ]
        compile_ = ["cmake", "--build", str(work), "--target", "parvolane_python"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ and self.parallel:
            compile_ += ["--parallel", str(self.parallel)]
        subprocess.run(configure, check=True)
        subprocess.run(compile_, check=True)

        built = sorted((work / "python" / "parvolane").glob("_parvolane*.so"))
        if len(built) != 1:
            raise RuntimeError(f"CMake built {len(built)} modules _parvolane*.so in {work}, not one")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("parvolane._parvolane", sources=[])],
    cmdclass={"build": Build, "build_ext": CMakeBuild},
)
