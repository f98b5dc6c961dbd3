#!/usr/bin/env bash
# Installs the Python package kohport from the checkout the way the README
# says, offline: pip install --no-build-isolation into a fresh virtual
# environment that sees the system's packages (Debian's setuptools, pybind11,
# NumPy), then runs the package's tests against the installed copy.
# Usage: tests/python/check_pip_install.sh [PYTHON]   (default /usr/bin/python3)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
python=${1:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A clean copy of the checkout: no object files of an earlier build reused.
mkdir "$work/src"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude='*.egg-info' -cf - . |
  tar -C "$work/src" -xf -

"$python" -m venv --system-site-packages "$work/venv"
# No debug information: the check needs a working module, not a debuggable one.
CFLAGS="-g0" KOHPORT_BUILD_JOBS=${KOHPORT_BUILD_JOBS:-2} \
  "$work/venv/bin/pip" install --quiet --no-build-isolation --no-index \
  --no-cache-dir "$work/src"

cd "$work"
"$work/venv/bin/python" - "$root/examples/iris_6x6.kmap" <<'PY'
import sys
import numpy as np
import kohport
assert kohport.__file__.startswith(sys.prefix), kohport.__file__
som = kohport.load(sys.argv[1])
assert som.weights.shape == (6, 6, 4)
print("installed:", kohport.__file__, som)
PY
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
