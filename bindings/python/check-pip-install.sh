#!/bin/sh
# The Python package as its users install it: a new virtual environment that
# sees Debian's NumPy and pandas (--system-site-packages), the source tree
# installed by pip without build isolation and without an index, then the
# module's tests run against that installation (not the build tree):
#   check-pip-install.sh PYTHON SOURCE_DIR FOLDER
# FOLDER keeps setuptools' build folder, the CMake build under it included,
# so that a second run compiles only what changed.
set -eu
python=$1
source=$2
folder=$3
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
rm -rf "$folder/venv" "$folder/parvolane.egg-info"
"$python" -m venv --system-site-packages "$folder/venv"
venv_python=$folder/venv/bin/python

# setuptools writes its build folder and the package's metadata into FOLDER,
# not into the source tree: distutils reads DIST_EXTRA_CONFIG after the
# tree's own settings.
cat > "$folder/setuptools.cfg" <<CFG
[build]
build_base = $folder/build
[egg_info]
egg_base = $folder
CFG
DIST_EXTRA_CONFIG=$folder/setuptools.cfg CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
  "$venv_python" -m pip install --no-build-isolation --no-index --no-cache-dir --disable-pip-version-check "$source"

# Away from the source tree, so that nothing there shadows the installation.
cd "$folder"
export PYTHONDONTWRITEBYTECODE=1
"$venv_python" - <<'PY'
import os, sys
import parvolane, parvolane._parvolane
for module in (parvolane, parvolane._parvolane):
    where = os.path.realpath(module.__file__)
    assert where.startswith(os.path.realpath(sys.prefix) + os.sep), f"{module.__name__} from {where}, not the environment"
print("parvolane", parvolane.__version__, "from", os.path.dirname(parvolane.__file__))
PY
exec "$venv_python" -m pytest -q -p no:cacheprovider "$source/bindings/python/tests"
