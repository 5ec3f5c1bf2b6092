#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test:
#   0. the page (tools/build-web.sh): the library compiled to WebAssembly with
#      emscripten, and its core and statistics tests run by Node;
#   1. the optimised build, warnings as errors, with the whole suite (core,
#      results, the companion, the window under Qt Test and the end-to-end
#      run in a real X server, the page in headless Chromium) and the
#      benchmark compiled;
#   2. the Debian package built with CPack in that build folder, and its checks
#      (tools/check-debian-packages.sh: control fields, file list, lintian, manual
#      pages, metainfo, completion, the unpacked companion against the build's);
#   3. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   4. the software extended arithmetic on x86-64 (the soft preset): the core, the library
#      API and the companion tests, and the regression corpus byte for byte;
#   5. the 64-bit ARM cross build run under qemu-user (the aarch64 preset): the core, the
#      library API, the statistics and the companion tests, and the regression corpus with
#      its numbers within a relative tolerance (long double is binary128 there);
#   6. a short fuzz run of the number conversions, the p-value reader and the whole companion
#      (PARVOLANE_FUZZ_SECONDS per target, 30 by default; tools/fuzz.sh documents long runs).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
step() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }
# The wall time of the stage begun at $1 (a value of SECONDS).
took() { printf '== %s took %d min %02d s\n' "$2" $(((SECONDS - $1) / 60)) $(((SECONDS - $1) % 60)); }

# Each stage configures, builds and tests through its preset of
# CMakePresets.json (ci in build/, sanitize in build-sanitize/, fuzz in
# build-fuzz/), where the options and the sanitizers' settings are written.
step "the page: the library compiled to WebAssembly, its tests under Node"
started=$SECONDS
web_out=$PWD/build-web/out
bash tools/build-web.sh "$web_out"
cmake --build --preset web -j "$jobs" --target core_tests stats_tests
ctest --preset web -j "$jobs"
took "$started" "the WebAssembly stage"

# The ci build tests that page in Chromium and packages it.
step "optimised build and tests"
cmake --preset ci -DPARVOLANE_WEB_OUT="$web_out" -DPARVOLANE_WEB_DIR="$web_out"
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

step "Debian package and its checks"
(cd build && cpack -G DEB)
bash tools/check-debian-packages.sh build

step "sanitizer build and tests"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

# Only the runners these two stages test are built.
step "software extended arithmetic on x86-64"
started=$SECONDS
cmake --preset soft
cmake --build --preset soft -j "$jobs" --target core_tests api_tests cli_tests parvolane-search
ctest --preset soft -j "$jobs"
took "$started" "the software extended stage"

step "64-bit ARM cross build under qemu-user"
started=$SECONDS
cmake --preset aarch64
cmake --build --preset aarch64 -j "$jobs" --target core_tests api_tests stats_tests cli_tests parvolane-search
ctest --preset aarch64 -j "$jobs"
took "$started" "the ARM stage"

step "fuzzing the number conversions, the p-value reader and the companion"
bash tools/fuzz.sh "${PARVOLANE_FUZZ_SECONDS:-30}"

step "all tests passed"
