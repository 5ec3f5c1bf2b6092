#!/usr/bin/env bash
# Checks on fresh Debian 12 roots that Parvolane installs and works there with
# nothing else, in three cases, each in a root of its own copied from one
# debootstrap base, so that no case profits from another's packages:
#
#   debs  the three Debian packages of a build, installed with apt alone: the
#         companion runs, the Python module imports, the R package loads, and
#         both give the companion's numbers for the same calls;
#   pip   the Python package as pip installs it: the Debian packages the
#         README lists, a clean source tree (git archive of HEAD) installed into
#         a virtual environment with --system-site-packages and
#         --no-build-isolation, and the source archive python3 -m build makes
#         from it installed into another; then the build's companion package
#         (parvolane, which holds no module) and the numbers compared;
#   cran  the R source package of the build, installed with R CMD INSTALL the
#         way CRAN's users have it: Rcpp and RcppEigen, and BH an installed R
#         package whose include folder holds Boost's headers, with neither
#         libboost-dev nor libeigen3-dev on the system; then the build's
#         companion package and the numbers compared.
#
# Needs root, debootstrap and the network; run on demand (not by the test
# command):
#
#   sudo bash tools/clean-debian-check.sh BUILD_DIR [ROOT_DIR]
#
# BUILD_DIR holds the packages (cpack -G DEB) and the R source package.
# CLEAN_CHECK_CASES="pip cran" runs some of the cases (all three by default).
# The base is made with `debootstrap --variant=minbase bookworm` from the
# archive this machine's apt uses, into ROOT_DIR/base (by default a new folder
# under $TMPDIR), and kept for the next run; each case's root
# (ROOT_DIR/debs, ROOT_DIR/pip, ROOT_DIR/cran) is made anew from it and left
# in place for a look around.
set -euo pipefail
build=${1:?usage: clean-debian-check.sh BUILD_DIR [ROOT_DIR]}
build=$(cd "$build" && pwd)
dir=${2:-$(mktemp -d)}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
read -r -a cases <<< "${CLEAN_CHECK_CASES:-debs pip cran}"
shopt -s nullglob

fail() { echo "clean-debian-check.sh: $*" >&2; exit 2; }
one() {  # the one file a pattern matches
  local found=("$@")
  [[ ${#found[@]} -eq 1 ]] || fail "expected one of $1 in $build, found ${#found[@]} (cpack -G DEB and the R package in $build)"
  echo "${found[0]}"
}
for case in "${cases[@]}"; do
  case $case in
    debs) debs=("$(one "$build"/parvolane_*.deb)" "$(one "$build"/python3-parvolane_*.deb)"
                "$(one "$build"/r-cran-parvolane_*.deb)") ;;
    pip) companion_deb=$(one "$build"/parvolane_*.deb)
         git -C "$repo" rev-parse --verify -q HEAD >/dev/null || fail "pip: $repo is not a git checkout" ;;
    cran) companion_deb=$(one "$build"/parvolane_*.deb); tarball=$(one "$build"/parvolane_*.tar.gz) ;;
    *) fail "no case $case (debs, pip, cran)" ;;
  esac
done
command -v debootstrap >/dev/null || fail "needs debootstrap"

# The archive this machine's apt reads Debian from, in either sources format.
mirror=$({ grep -rhoE '(URIs:|deb) +https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null ||
  true; } | awk 'NR == 1 { print $2 }')
[[ -n $mirror ]] || fail "no Debian archive in apt's sources"

if [[ ! -x $dir/base/usr/bin/apt-get ]]; then
  rm -rf "$dir/base"
  debootstrap --variant=minbase bookworm "$dir/base" "$mirror"
fi
# The same suites as this machine (updates and security), so that the
# versions the packages were built against are there.
cp /etc/apt/sources.list.d/*.sources "$dir/base/etc/apt/sources.list.d/" 2>/dev/null || true
if [[ -f /etc/apt/sources.list ]]; then cp /etc/apt/sources.list "$dir/base/etc/apt/sources.list"; fi

mounted=()
trap 'for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done' EXIT
new_root() {  # ROOT: a fresh copy of the base, /proc mounted
  local root=$1
  if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
  rm -rf "$root"
  cp -a "$dir/base" "$root"
  mkdir -p "$root/tmp/debs"
  mount -t proc proc "$root/proc"
  mounted+=("$root/proc")
}

# What every case's script starts with: the companion's answers to the calls
# the module and the package are asked, as JSON files in /tmp.
prelude=$(cat <<'PRELUDE'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
cd /tmp
companion_answers() {
  parvolane-search --version
  parvolane-search search --tests 10 --json > search.json
  printf '0.01\n0.02\n0.5\n' > p.txt
  parvolane-search apply --json p.txt > apply.json
  parvolane-search search --tests 10 --rho 0.3 --json > rho.json
}
PRELUDE
)

# Python's answers against the companion's JSON, every key; with a file of
# R's values (tag, key, value printed with 17 digits), those too.
compare_python=$(cat <<'PY'
import json, os, sys, parvolane
r_values = sys.argv[1] if len(sys.argv) > 1 else None
expected_prefix = os.environ.get("EXPECTED_PREFIX")
if expected_prefix:
    assert os.path.realpath(parvolane.__file__).startswith(expected_prefix), parvolane.__file__
answers = {"search": (json.load(open("search.json")), parvolane.search(tests=10)),
           "apply": (json.load(open("apply.json")), parvolane.apply([0.01, 0.02, 0.5])),
           "rho": (json.load(open("rho.json")), parvolane.search(tests=10, rho=0.3))}
for name, (want, got) in answers.items():
    for key, value in want.items():
        same = got[key] == value or (value is None and got[key] is None)
        assert same, (name, key, got[key], value)
compared = 0
if r_values:
    for line in open(r_values):
        name, key, text = line.split()
        want = answers[name][0][key]
        assert text == "%.17g" % want, (name, key, text, want)
        compared += 1
    assert compared >= 10, compared
print("python3: parvolane", parvolane.__version__, "from", os.path.dirname(parvolane.__file__),
      "agrees with the companion on every JSON key" + (f" and on {compared} R values" if r_values else ""))
PY
)

# R prints each numeric value of its answers with 17 digits, as C's printf
# does for Python: equal texts are equal doubles.
r_values=$(cat <<'R'
library(parvolane)
show <- function(tag, x) for (k in names(x)) {
  v <- x[[k]]
  if (is.numeric(v) && length(v) == 1 && !is.na(v)) cat(tag, k, sprintf("%.17g", as.double(v)), "\n")
}
show("search", pv_search(tests = 10))
show("apply", pv_apply(c(0.01, 0.02, 0.5)))
show("rho", pv_search(tests = 10, rho = 0.3))
cat("R: parvolane", as.character(packageVersion("parvolane")), "loads\n", file = stderr())
R
)

check_debs() {
  local root=$dir/debs
  new_root "$root"
  cp "${debs[@]}" "$root/tmp/debs/"
  printf '%s\n' "$compare_python" > "$root/tmp/compare.py"
  printf '%s\n' "$r_values" > "$root/tmp/r_values.R"
  cat > "$root/tmp/check.sh" <<CHECK
$prelude
apt-get update -q
apt-get install -y -q --no-install-recommends /tmp/debs/*.deb
companion_answers
Rscript /tmp/r_values.R > r.txt
python3 /tmp/compare.py r.txt
CHECK
  chroot "$root" bash /tmp/check.sh
  echo "debs: the three packages work on a clean Debian 12 root: $root"
}

check_pip() {
  local root=$dir/pip
  new_root "$root"
  cp "$companion_deb" "$root/tmp/debs/"
  mkdir "$root/tmp/src"
  git -C "$repo" archive --format=tar HEAD | tar -x -C "$root/tmp/src"
  printf '%s\n' "$compare_python" > "$root/tmp/compare.py"
  cat > "$root/tmp/check.sh" <<CHECK
$prelude
apt-get update -q
apt-get install -y -q --no-install-recommends python3-venv python3-pip python3-dev python3-numpy python3-pandas \
  python3-build python3-pybind11 g++ make cmake libboost-dev libeigen3-dev libmpfr-dev
export CMAKE_BUILD_PARALLEL_LEVEL=\$(nproc)
python3 -m venv --system-site-packages /tmp/venv
(cd /tmp/src && /tmp/venv/bin/python -m pip install --no-build-isolation .)
(cd /tmp/src && python3 -m build --sdist --no-isolation --outdir /tmp/dist)
python3 -m venv --system-site-packages /tmp/venv-sdist
/tmp/venv-sdist/bin/python -m pip install --no-build-isolation /tmp/dist/parvolane-*.tar.gz
# The companion only now, from its package, which holds no module.
apt-get install -y -q --no-install-recommends /tmp/debs/*.deb
if dpkg-query -W -f '\${Status}' python3-parvolane 2>/dev/null | grep -q ' installed\$'; then
  echo "python3-parvolane is installed" >&2; exit 1
fi
companion_answers
EXPECTED_PREFIX=/tmp/venv/ /tmp/venv/bin/python /tmp/compare.py
EXPECTED_PREFIX=/tmp/venv-sdist/ /tmp/venv-sdist/bin/python /tmp/compare.py
CHECK
  chroot "$root" bash /tmp/check.sh
  echo "pip: the source tree and its sdist install with pip on a clean Debian 12 root: $root"
}

check_cran() {
  local root=$dir/cran
  new_root "$root"
  cp "$companion_deb" "$root/tmp/debs/"
  cp "$tarball" "$root/tmp/"
  printf '%s\n' "$r_values" > "$root/tmp/r_values.R"
  cat > "$root/tmp/check.sh" <<CHECK
$prelude
apt-get update -q
apt-get install -y -q --no-install-recommends r-base-dev r-cran-rcpp r-cran-rcppeigen r-cran-jsonlite libmpfr-dev

# BH as CRAN has it: an R package of headers alone, Boost in its include
# folder. Its headers are Debian's Boost (libboost1.74-dev), which then goes
# again, so that nothing but BH holds Boost.
apt-get install -y -q --no-install-recommends libboost1.74-dev
mkdir -p /tmp/BH/inst/include
cp -a /usr/include/boost /tmp/BH/inst/include/
apt-get purge -y -q libboost1.74-dev
apt-get autoremove -y -q --purge
cat > /tmp/BH/DESCRIPTION <<'BH'
Package: BH
Type: Package
Title: Boost C++ Header Files
Version: 1.74.0-1
Author: The Boost authors
Maintainer: The Boost authors <boost@example.org>
Description: Boost's header files, for packages that name BH in LinkingTo.
License: BSL-1.0
BH
: > /tmp/BH/NAMESPACE
R CMD INSTALL --no-docs --no-html /tmp/BH
test -d "\$(Rscript -e 'cat(system.file("include", "boost", package = "BH"))')"

# Neither Boost nor Eigen anywhere the compiler looks by itself.
for package in \$(dpkg-query -W -f '\${Package} \${Status}\n' 'libboost*' libeigen3-dev 2>/dev/null |
                  awk '/ installed\$/ && \$1 ~ /-dev\$/ { print \$1 }'); do
  echo "\$package is installed" >&2; exit 1
done
for folder in /usr/include/boost /usr/include/eigen3 /usr/local/include/boost /usr/local/include/eigen3; do
  if [[ -e \$folder ]]; then echo "\$folder exists" >&2; exit 1; fi
done

R CMD INSTALL /tmp/parvolane_*.tar.gz
# The companion only now, from its package.
apt-get install -y -q --no-install-recommends /tmp/debs/*.deb
companion_answers
Rscript /tmp/r_values.R > r.txt
Rscript -e '
answers <- list(search = jsonlite::fromJSON("search.json"), apply = jsonlite::fromJSON("apply.json"),
                rho = jsonlite::fromJSON("rho.json"))
compared <- 0L
for (line in readLines("r.txt")) {
  fields <- strsplit(trimws(line), " ")[[1]]
  want <- answers[[fields[1]]][[fields[2]]]
  if (!identical(fields[3], sprintf("%.17g", want))) stop(line, " against the companion: ", sprintf("%.17g", want))
  compared <- compared + 1L
}
stopifnot(compared >= 10L)
cat("R: parvolane installed with Boost from BH and Eigen from RcppEigen agrees with the companion on",
    compared, "values\n")
'
CHECK
  chroot "$root" bash /tmp/check.sh
  echo "cran: the R source package installs from BH and RcppEigen on a clean Debian 12 root: $root"
}

for case in "${cases[@]}"; do
  "check_$case"
done
echo "clean Debian 12 roots under $dir: ${cases[*]} passed"
