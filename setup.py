"""Builds and installs the Python package kohport (python/kohport) with its
compiled part kohport._kohport: the binding (python/src) and the library's
own sources, compiled into the one extension.

Offline, with Debian's setuptools and pybind11 (python3-setuptools,
python3-pybind11, python3-numpy, python3-dev):

    pip install --no-build-isolation .

CMake builds the same module for the tests (see python/CMakeLists.txt);
this file is for installing it into a Python environment.
"""

import pathlib
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = pathlib.Path(__file__).resolve().parent
LIBRARY_FOLDERS = ["common", "NeuralNets", "legacy", "FileHandler", "KQmessage", "DataObject"]

# KOHPORT_BUILD_JOBS=N compiles N sources at once (default: every core).
ParallelCompile("KOHPORT_BUILD_JOBS").install()


def project_version():
    """The version of the CMake project, the one version of the package."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(kohport VERSION ([0-9.]+)", text).group(1)


def sources():
    """Relative paths: setuptools keeps object files under its build folder."""
    files = sorted((ROOT / "python" / "src").glob("*.cpp"))
    for folder in LIBRARY_FOLDERS:
        files += sorted((ROOT / folder).glob("*.cpp"))
    return [str(f.relative_to(ROOT)) for f in files]


extension = Pybind11Extension(
    "kohport._kohport",
    sources(),
    include_dirs=[str(ROOT)],
    cxx_std=17,
    # The library defines its sums step by step; a fused multiply-add would
    # round differently, and the best match would no longer be exact.
    extra_compile_args=["-ffp-contract=off"],
    define_macros=[("KOHPORT_VERSION", '"' + project_version() + '"')],
)

setup(
    name="kohport",
    version=project_version(),
    description="Kohonen maps of the kohport library as NumPy arrays, with exact best match",
    long_description=(ROOT / "docs" / "python.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    packages=["kohport"],
    package_dir={"": "python"},
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    python_requires=">=3.8",
    install_requires=["numpy"],
    extras_require={"dask": ["dask[array]", "distributed"]},
    zip_safe=False,
)
