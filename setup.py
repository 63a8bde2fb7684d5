"""pip's build of the corbisk_skelvane module (metadata in pyproject.toml).

The module is made by this project's own CMake build, for the interpreter
that runs pip, with only the kernels and the module turned on; setuptools
then puts it in the wheel.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\S+ VERSION (\S+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake_build = Path(self.build_temp).resolve() / "cmake"
        settings = [
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPYTHON_MODULE=ON",
            # Nothing of the other forms or the tests.
            "-DMEX_FORMS=",
            "-DBUILD_TESTING=OFF",
            "-DWIN64_FORM=OFF",
            "-DSANITIZER_TESTS=OFF",
        ]
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(cmake_build), *settings], check=True)
        # CMake reads CMAKE_BUILD_PARALLEL_LEVEL itself when it is set.
        jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(["cmake", "--build", str(cmake_build), "--target", "corbisk_skelvane_python", *jobs],
                       check=True)
        built = cmake_build / "python" / Path(self.get_ext_filename(ext.name)).name
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=[],
    ext_modules=[Extension("corbisk_skelvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Out of the way of the CMake build folder a clone usually has (build/).
    options={"build": {"build_base": "build/pip"}},
)
