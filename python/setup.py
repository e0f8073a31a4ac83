"""The compiled module is built by the project's own CMake (the engine's sources one folder
up, Debian's pybind11), then placed in the package like any extension."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(tesmara VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        # Beside the project's other builds (build-*/ at its top), so that a compiler cache
        # finds the engine's objects of those that share its settings.
        build = ROOT / "build-pip"
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        werror = "ON" if os.environ.get("TESMARA_WERROR") == "1" else "OFF"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DTESMARA_GUI=OFF", "-DTESMARA_TESTS=OFF", "-DTESMARA_BENCH=OFF",
            "-DTESMARA_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DTESMARA_WERROR={werror}",
        ]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        jobs = str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "_tesmara", "-j", jobs],
                       check=True)
        built = next((build / "python" / "tesmara").glob("_tesmara*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=["tesmara"],
    package_data={"tesmara": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("tesmara._tesmara", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
