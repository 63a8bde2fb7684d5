"""pip's build of the corbisk_skelvane package (metadata in pyproject.toml).

The extension corbisk_skelvane._corbisk_skelvane is made by this project's
own CMake build, for the interpreter that runs pip, with only the kernels and
the module turned on; setuptools puts it in the wheel beside the package's
own files (python/corbisk_skelvane).

pybind11 comes from the environment that runs the build: the one pip makes
for an isolated build from pyproject.toml's requirements, or the
interpreter's own with --no-build-isolation. Where it cannot be imported,
CMake looks for its CMake package itself (Debian's pybind11-dev). CMake, make
and the compilers come from the system; where one is missing, the build
stops with a line that says which and how to get it. CMAKE_ARGS in the
environment adds settings of one's own to CMake's configuration (split as
a shell splits them), e.g. CMAKE_ARGS=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

try:
    from setuptools.errors import SetupError
except ImportError:
    # Older setuptools (Debian 11 has 52) has no SetupError: the same class by its distutils name.
    from distutils.errors import DistutilsSetupError as SetupError

ROOT = Path(__file__).resolve().parent
# The project's version and the CMake it needs are set in CMakeLists.txt
# alone; the package's metadata and its __version__ (compiled in) read them
# from there.
PROJECT = (ROOT / "CMakeLists.txt").read_text()
VERSION = re.search(r"project\(\S+ VERSION (\S+)", PROJECT).group(1)
# (The lowest version before any "...<policy version>".)
CMAKE_MINIMUM = re.search(r"cmake_minimum_required\(VERSION ([0-9.]+?)(?:\.\.\.\S+)?\)", PROJECT).group(1)

GET_CMAKE = ("install it from the system's packages (Debian and Ubuntu: apt-get install cmake; "
             "macOS: brew install cmake) or from https://cmake.org/download")
# What CMake records as NOTFOUND when a tool is missing, and how to get it.
MISSING_TOOLS = {
    "CMAKE_CXX_COMPILER": "a C++17 compiler (GCC or Clang), and CMake found none: install one "
                          "(Debian and Ubuntu: apt-get install g++; macOS: xcode-select --install) "
                          "or name it with CXX=<compiler>",
    "CMAKE_C_COMPILER": "a C compiler (GCC or Clang), and CMake found none: install one "
                        "(Debian and Ubuntu: apt-get install gcc; macOS: xcode-select --install) "
                        "or name it with CC=<compiler>",
    "CMAKE_MAKE_PROGRAM": "make, and CMake found none: install it (Debian and Ubuntu: "
                          "apt-get install make; macOS: xcode-select --install)",
}


def version_tuple(text):
    return tuple(int(part) for part in re.findall(r"\d+", text)[:3])


def require_cmake():
    """The cmake to run, or a one-line error naming what is missing."""
    cmake = shutil.which("cmake")
    needs = f"corbisk_skelvane: building it needs CMake {CMAKE_MINIMUM} or newer"
    if cmake is None:
        raise SetupError(f"{needs}, and there is no cmake on PATH: {GET_CMAKE}")
    found = subprocess.run([cmake, "--version"], capture_output=True, text=True).stdout
    match = re.search(r"version (\S+)", found)
    if not match or version_tuple(match.group(1)) < version_tuple(CMAKE_MINIMUM):
        raise SetupError(f"{needs}, and {cmake} is {match.group(1) if match else 'unknown'}: {GET_CMAKE}")
    return cmake


def pybind11_settings():
    """Where the running environment's pybind11 keeps its CMake package."""
    try:
        import pybind11

        return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]
    except ImportError:
        # Not importable, or without its CMake files: CMake's own search.
        return []


def missing_tool(cache):
    """The message for the first tool CMake's cache records as not found."""
    text = cache.read_text(errors="replace") if cache.exists() else ""
    for variable, message in MISSING_TOOLS.items():
        if re.search(rf"^{variable}:\w+=.*NOTFOUND$", text, re.MULTILINE):
            return f"corbisk_skelvane: building it needs {message}"
    return None


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = require_cmake()
        cmake_build = Path(self.build_temp).resolve() / "cmake"
        settings = [
            f"-DPython_EXECUTABLE={sys.executable}",
            *pybind11_settings(),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPYTHON_MODULE=ON",
            # Nothing of the other forms or the tests.
            "-DMEX_FORMS=",
            "-DBUILD_TESTING=OFF",
            "-DWIN64_FORM=OFF",
            "-DSANITIZER_TESTS=OFF",
            *shlex.split(os.environ.get("CMAKE_ARGS", "")),
        ]
        if subprocess.run([cmake, "-S", str(ROOT), "-B", str(cmake_build), *settings]).returncode:
            raise SetupError(missing_tool(cmake_build / "CMakeCache.txt")
                             or "corbisk_skelvane: CMake's configuration failed (its messages are above)")
        # CMake reads CMAKE_BUILD_PARALLEL_LEVEL itself when it is set.
        jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else ["--parallel", str(os.cpu_count() or 1)]
        if subprocess.run([cmake, "--build", str(cmake_build), "--target", "corbisk_skelvane_python",
                           *jobs]).returncode:
            raise SetupError("corbisk_skelvane: the build failed (its messages are above)")
        # CMake lays the package out under python/ as it is installed.
        built = cmake_build / "python" / self.get_ext_filename(ext.name)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=VERSION,
    packages=["corbisk_skelvane"],
    package_dir={"": "python"},
    package_data={"corbisk_skelvane": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("corbisk_skelvane._corbisk_skelvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
    # Out of the way of the CMake build folder a clone usually has (build/).
    options={"build": {"build_base": "build/pip"}},
)
