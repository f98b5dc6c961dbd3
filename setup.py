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
import platform
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = pathlib.Path(__file__).resolve().parent

# KOHPORT_BUILD_JOBS=N compiles N sources at once (default: every core).
ParallelCompile("KOHPORT_BUILD_JOBS").install()


def project_version():
    """The version of the CMake project, the one version of the package."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(kohport VERSION ([0-9.]+)", text).group(1)


def cmake_text(folder):
    path = ROOT / folder / "CMakeLists.txt"
    return path.read_text() if path.exists() else ""


def sources():
    """The sources CMake builds the module from, as its lists name them: the
    library's (each folder's target_sources(kohport_lib ...)), the support
    library's and the binding's (python/CMakeLists.txt). Relative paths:
    setuptools keeps object files under its build folder."""
    files = []
    for folder in re.findall(r"^add_subdirectory\((\w+)\)", cmake_text("."), re.M):
        lists = r"(?:target_sources\(kohport_lib PRIVATE|add_library\(kohport_support STATIC)"
        for listed in re.findall(lists + r"([^)]*)\)", cmake_text(folder)):
            files += [folder + "/" + name for name in listed.split()]
    binding = re.search(r"pybind11_add_module\(kohport_python MODULE NO_EXTRAS([^)]*)\)",
                        cmake_text("python"))
    files += ["python/" + name for name in binding.group(1).split()]
    return files


# The best-match kernels for wider instruction sets, each compiled with the
# flags NeuralNets/CMakeLists.txt gives it (the processor is checked at run
# time before they are called).
SOURCE_FLAGS = {
    name: options.split(";")
    for name, options in re.findall(
        r"set_source_files_properties\((\S+)[^)]*COMPILE_OPTIONS \"([^\"]*)\"\)",
        cmake_text("NeuralNets"))
}


class BuildExt(build_ext):
    """build_ext that adds SOURCE_FLAGS to their sources on x86 processors."""

    def build_extensions(self):
        if platform.machine().lower() in ("x86_64", "amd64", "i386", "i686"):
            compile_one = self.compiler._compile

            def with_flags(obj, src, ext, cc_args, extra_postargs, pp_opts):
                flags = SOURCE_FLAGS.get(pathlib.Path(src).name, [])
                compile_one(obj, src, ext, cc_args, list(extra_postargs) + flags, pp_opts)

            self.compiler._compile = with_flags
        super().build_extensions()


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
    cmdclass={"build_ext": BuildExt},
    python_requires=">=3.8",
    install_requires=["numpy"],
    extras_require={"dask": ["dask[array]", "distributed"]},
    zip_safe=False,
)
