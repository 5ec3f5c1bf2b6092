#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ and runs each of them for a while.
#
#   tools/fuzz.sh            every target for 60 s (the short run of the tests)
#   tools/fuzz.sh 3600       every target for an hour (a long run)
#   PARVOLANE_FUZZ_SECONDS=600 tools/fuzz.sh
#   tools/fuzz.sh 600 fuzz_parse_count    only the named targets
#
# Targets (each documents its properties at the top of its source):
#   fuzz_parse_decimal     ParseDecimal under both decimal marks
#   fuzz_parse_count       ParseCount under both decimal marks
#   fuzz_format_roundtrip  FormatDecimal of any binary64 and the read-back
#   fuzz_pvalue_reader     ReadPValues and ReadPValueRows of p-value files
#   fuzz_correlation_reader ReadCorrelationMatrix of correlation matrix files
#   fuzz_decompress        gzip and zstd streams: round trips, cuts, damage
#   fuzz_soft_extended     SoftExtended against the x87 unit, bit for bit, on
#                          every operation the core uses (29-byte records, up
#                          to 64 operations an input; the count of operations
#                          compared is printed at the end)
#   fuzz_companion         the whole companion: arguments, standard input
#                          and small files in a directory of its own
# An input's first byte chooses the mark ("." or ",", otherwise its lowest
# bit); the parse targets take the rest as the text, the round trip the next
# eight bytes as a little-endian binary64. For the p-value reader the first
# byte is a set of option bits (see the top of its source). The companion's
# inputs are text, one argument a line, then the sections of the standard
# input and the files (the top of fuzz/fuzz_companion.cpp).
#
# Everything goes to build-fuzz/ at the top of the repository (or
# $PARVOLANE_FUZZ_BUILD_DIR): the instrumented binaries, a working corpus per
# target that starts from the seeds in fuzz/corpus/<target>/ and keeps what
# the fuzzer adds (the seeds in the repository stay as they are), a log per
# target and, when a property fails, the crashing input as
# artifacts/<target>-crash-<sha1>. Reproduce one with
#   build-fuzz/<target> build-fuzz/artifacts/<target>-crash-...
# and add it to fuzz/corpus/<target>/ as a regression seed once understood.
# A long run is best started under nice, one at a time on a shared machine:
#   nice -n 10 tools/fuzz.sh 3600
# The differential run of the software extended arithmetic against the x87:
#   nice -n 15 tools/fuzz.sh 900 fuzz_soft_extended
# compared 2,023,462,749 operations (93,960,708 inputs) in 900 s on a 2-core
# machine shared with builds, with no difference.
# The final statistics of each run (executions, exec/s) are printed at the
# end and kept in the log.
# PARVOLANE_FUZZ_KEEP_GOING=1 makes fuzz_companion list each kind of
# violation once in its log (printed here too, and the target still fails)
# and go on rather than stop at the first: a census while known violations
# wait for their fixes.
#
# The targets are built by CMake (PARVOLANE_FUZZ=ON, clang, no window):
# every module they call carries the fuzzer's coverage instrumentation and
# the address and undefined-behaviour sanitizers, and assertions stay on.
# -ffp-contract=off as everywhere: a fused multiply-add would skip a
# rounding of the extended arithmetic.
#
# Exits non-zero when a target does not build or any run finds a failure.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${PARVOLANE_FUZZ_SECONDS:-60}}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: seconds must be a whole number, not '$seconds'" >&2; exit 2; }
shift || true
build="${PARVOLANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
all_targets=(fuzz_parse_decimal fuzz_parse_count fuzz_format_roundtrip fuzz_pvalue_reader fuzz_correlation_reader
  fuzz_decompress fuzz_soft_extended fuzz_companion)
targets=("${all_targets[@]}")
(( $# == 0 )) || targets=("$@")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] ||
    { echo "fuzz.sh: no target '$target'; the targets: ${all_targets[*]}" >&2; exit 2; }
done

cxx=""
for candidate in clang++-14 clang++; do
  if command -v "$candidate" >/dev/null 2>&1; then
    cxx="$candidate"
    break
  fi
done
[[ -n "$cxx" ]] || { echo "fuzz.sh: clang++ not found (tools/install-deps.sh installs it)" >&2; exit 2; }

mkdir -p "$build/artifacts" "$build/corpus" "$build/logs"

# The preset fuzz of CMakePresets.json: RelWithDebInfo's optimisation and
# debug information without its NDEBUG (a failed assertion is a finding), no
# tests, no window. The folder and the clang found above are this run's.
# Two compilations at a time.
echo "fuzz.sh: configuring and building in $build"
cmake -S "$root" --preset fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >"$build/logs/configure.log" 2>&1 || {
  echo "fuzz.sh: configuring failed; the end of $build/logs/configure.log:" >&2
  tail -n 40 "$build/logs/configure.log" >&2
  exit 1
}
cmake --build "$build" -j 2 --target "${targets[@]}"

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -p "$root/fuzz/corpus/$target/"* "$corpus/"
  dict=()
  [[ "$target" == fuzz_parse_* ]] && dict=(-dict="$root/fuzz/number_text.dict")
  [[ "$target" == fuzz_pvalue_reader ]] && dict=(-dict="$root/fuzz/pvalue_file.dict")
  [[ "$target" == fuzz_companion ]] && dict=(-dict="$root/fuzz/companion.dict")
  # A command line with its input and a file needs more room than a number.
  max_len=256
  [[ "$target" == fuzz_companion ]] && max_len=512
  # Whole records from the start: many operations per execution.
  length=()
  [[ "$target" == fuzz_soft_extended ]] && max_len=1856 && length=(-len_control=0)
  log="$build/logs/$target.log"
  echo "fuzz.sh: running $target for $seconds s"
  status=0
  "$build/$target" "$corpus" "${dict[@]}" -max_total_time="$seconds" -max_len="$max_len" "${length[@]}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    >"$log" 2>&1 || status=$?
  if (( status != 0 )); then
    echo "fuzz.sh: $target FAILED (exit $status); the end of $log:" >&2
    tail -n 40 "$log" >&2
    failed+=("$target")
  else
    grep -E '^(Done|#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec|fuzz_soft_extended: [0-9]+ operations)' "$log" |
      sed "s/^/fuzz.sh: $target: /"
    # The census of PARVOLANE_FUZZ_KEEP_GOING: the run went on, but each
    # line is a failed property.
    if grep -q '^VIOLATION' "$log"; then
      grep -E '^VIOLATION' "$log" | sed "s/^/fuzz.sh: $target: /" >&2
      echo "fuzz.sh: $target FAILED (the inputs are in $log)" >&2
      failed+=("$target")
    fi
  fi
done

if (( ${#failed[@]} != 0 )); then
  echo "fuzz.sh: failing targets: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: all targets passed"
