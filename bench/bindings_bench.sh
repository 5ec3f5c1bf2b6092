#!/usr/bin/env bash
# The speed of the Python module and the R package on a 1,000,000 x 10 table:
#   bench/bindings_bench.sh BUILD_DIR
# Needs the build's module (BUILD/python) and the package installed in
# BUILD/r/library (ctest -R r.install does it). Installs metapod
# (r-bioc-metapod) first when R does not find it.
set -euo pipefail
build=$(cd "${1:?usage: bench/bindings_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if ! Rscript -e 'quit(status = !requireNamespace("metapod", quietly = TRUE))' >/dev/null 2>&1; then
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends r-bioc-metapod
fi
PYTHONPATH=$build/python /usr/bin/python3 "$here/bindings_bench.py"
R_LIBS=$build/r/library Rscript "$here/bindings_bench.R"
