#!/usr/bin/env bash
# Installs what Parvolane needs to build, run, test and package on Debian 12.
# Runs as root, or as a normal user who may use sudo (it asks for the
# password when sudo needs it).
set -euo pipefail

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps.sh: run it as root, or install sudo and allow your user to use it" >&2
  exit 1
fi

packages=(
  # build
  g++ cmake ninja-build pkg-config
  # the companion and the statistics: arguments, JSON, Boost.Math (headers)
  libcli11-dev nlohmann-json3-dev libboost-dev
  # p-values from their logs: the correctly rounded exponential of the hard cases
  libmpfr-dev
  # correlated tests: eigenvalues and the square root of a correlation matrix
  libeigen3-dev
  # compressed tables (gzip and bgzip, zstd) read as streams; the command-line tools for the benchmark
  zlib1g-dev libzstd-dev gzip zstd
  # pictures: SVG and PNG from one 2-D library; rsvg-convert renders SVG in the tests; the
  # pictures' font (tools/dejavu-metrics.py reads its widths, the tests compare them with Cairo's)
  libcairo2-dev librsvg2-bin libxml2-utils fonts-dejavu-core
  # the desktop program
  qt6-base-dev libgl-dev
  fonts-liberation imagemagick  # widths close to the design font; screenshots, and where the end-to-end run finds the boxes
  # the Python module (pybind11 on NumPy and pandas) and its tests
  pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest
  python3-dask python3-distributed  # parvolane.dask and its test on a local cluster
  # the Python package installed by pip into a virtual environment (pyproject.toml: setuptools
  # running CMake, and make under it), as the test command's python.pip does
  python3-venv python3-pip python3-build python3-pybind11 python3-setuptools python3-wheel make
  # the R package (Rcpp; Boost from BH and Eigen from RcppEigen, as LinkingTo), its tests and
  # R CMD check; metapod is the benchmark's yardstick
  r-base-core r-base-dev r-cran-rcpp r-cran-bh r-cran-rcppeigen r-cran-testthat r-cran-jsonlite r-bioc-metapod
  devscripts  # checkbashisms, which R CMD check --as-cran runs on the package's configure
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  time  # peak memory in the benchmark scripts
  # the end-to-end test in a real X server
  xvfb xauth xdotool x11-utils
  # a real "," locale for the decimal-mark tests
  locales
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
  # the Debian package and its checks (tools/check-debian-packages.sh): dpkg-shlibdeps,
  # lintian, manual pages, desktop entry, AppStream metainfo, bash completion
  dpkg-dev file lintian man-db groff-base desktop-file-utils appstream bash-completion
  # the 64-bit ARM cross build (the aarch64 preset): Debian's cross compiler, qemu-user to run
  # what it builds on the arm64 run time, and the arm64 libraries of the library, the
  # companion, its drawing module and the tests, installed beside the host's through multiarch
  g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64
  libmpfr-dev:arm64 libgmp-dev:arm64 zlib1g-dev:arm64 libzstd-dev:arm64 libcairo2-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
  # the page (tools/build-web.sh): Debian's emscripten with the Node.js it runs on, GoogleTest's
  # sources for the tests run by Node, {fmt} and fast_float where emscripten's C++ library has
  # no number texts (core/charconv.h, also checked natively)
  emscripten nodejs googletest libfmt-dev libfast-float-dev
  # the page's tests: headless Chromium driven by Selenium through chromedriver
  chromium chromium-driver python3-selenium
)
# npm installs axe-core for the page's accessibility test. A Node.js from
# outside Debian's archive brings its own npm, which Debian's package would
# conflict with.
if ! command -v npm >/dev/null; then
  packages+=(npm)
fi

# The arm64 packages above need arm64 in dpkg's architectures before the
# package lists are read.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${as_root[@]}" dpkg --add-architecture arm64
fi

# sudo does not pass the environment on, so the frontend goes on the command line.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

# fr_FR.UTF-8 has "," as its decimal separator.
if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  "${as_root[@]}" sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
  "${as_root[@]}" locale-gen >/dev/null
fi

# axe-core, pinned by tests/web/package-lock.json, into npm's cache: the
# browser test installs it from there with no network.
axe=$(mktemp -d)
cp "$(dirname "$0")/../tests/web/package.json" "$(dirname "$0")/../tests/web/package-lock.json" "$axe/"
npm ci --no-audit --no-fund --prefix "$axe" >/dev/null
rm -rf "$axe"
