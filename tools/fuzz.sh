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
# An input's first byte chooses the mark ("." or ",", otherwise its lowest
# bit); the parse targets take the rest as the text, the round trip the next
# eight bytes as a little-endian binary64. For the p-value reader the first
# byte is a set of option bits (see the top of its source).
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
# The final statistics of each run (executions, exec/s) are printed at the
# end and kept in the log.
#
# The core's sources (and a target's own module, such as data/ for the
# p-value reader) are compiled into each target with the fuzzer and
# sanitizer instrumentation rather than linked from the normal build: the
# coverage feedback needs the instrumented conversion code itself.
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
all_targets=(fuzz_parse_decimal fuzz_parse_count fuzz_format_roundtrip fuzz_pvalue_reader)
targets=("${all_targets[@]}")
(( $# == 0 )) || targets=("$@")

cxx=""
for candidate in clang++-14 clang++; do
  if command -v "$candidate" >/dev/null 2>&1; then
    cxx="$candidate"
    break
  fi
done
[[ -n "$cxx" ]] || { echo "fuzz.sh: clang++ not found (tools/install-deps.sh installs it)" >&2; exit 2; }

flags=(-std=c++20 -O2 -g -fno-omit-frame-pointer
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -ffp-contract=off
  -Wall -Wextra -Wpedantic -Werror -I"$root")
core_sources=(core/errors.cpp core/number_text.cpp)

# Sources of a module a target tests beyond the core's.
module_sources_of() {
  case "$1" in
    fuzz_pvalue_reader) echo data/cell.cpp data/csv_records.cpp data/input_buffer.cpp data/pvalue_file_error.cpp data/pvalue_reader.cpp ;;
  esac
}

mkdir -p "$build/obj" "$build/artifacts" "$build/corpus" "$build/logs"

# Objects are rebuilt when a source, a header the conversions include, a
# header of fuzz/ or this script is newer; two compilations at a time.
stale() {
  local object="$1" source="$2"
  [[ ! -e "$object" ]] && return 0
  local dep
  for dep in "$root/$source" "$root"/core/{errors,extended,number_text}.h "$root"/data/*.h "$root"/fuzz/*.h \
    "$root/tools/fuzz.sh"; do
    [[ "$dep" -nt "$object" ]] && return 0
  done
  return 1
}
compile() {
  local source="$1" object="$2"
  if stale "$object" "$source"; then
    echo "fuzz.sh: compiling $source"
    "$cxx" "${flags[@]}" -c "$root/$source" -o "$object"
  fi
}

object_of() { echo "$build/obj/$(basename "${1%.cpp}").o"; }
sources=("${core_sources[@]}")
for target in "${targets[@]}"; do
  sources+=("fuzz/$target.cpp")
  for module in $(module_sources_of "$target"); do
    [[ " ${sources[*]} " == *" $module "* ]] || sources+=("$module")
  done
done
pids=()
for source in "${sources[@]}"; do
  compile "$source" "$(object_of "$source")" &
  pids+=($!)
  if (( ${#pids[@]} >= 2 )); then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

core_objects=()
for source in "${core_sources[@]}"; do core_objects+=("$(object_of "$source")"); done
for target in "${targets[@]}"; do
  module_objects=()
  for module in $(module_sources_of "$target"); do module_objects+=("$(object_of "$module")"); done
  "$cxx" "${flags[@]}" "$(object_of "fuzz/$target.cpp")" "${module_objects[@]}" "${core_objects[@]}" \
    -o "$build/$target.tmp"
  mv "$build/$target.tmp" "$build/$target"
done

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -p "$root/fuzz/corpus/$target/"* "$corpus/"
  dict=()
  [[ "$target" == fuzz_parse_* ]] && dict=(-dict="$root/fuzz/number_text.dict")
  [[ "$target" == fuzz_pvalue_reader ]] && dict=(-dict="$root/fuzz/pvalue_file.dict")
  log="$build/logs/$target.log"
  echo "fuzz.sh: running $target for $seconds s"
  status=0
  "$build/$target" "$corpus" "${dict[@]}" -max_total_time="$seconds" -max_len=256 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    >"$log" 2>&1 || status=$?
  if (( status != 0 )); then
    echo "fuzz.sh: $target FAILED (exit $status); the end of $log:" >&2
    tail -n 40 "$log" >&2
    failed+=("$target")
  else
    grep -E '^(Done|#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" |
      sed "s/^/fuzz.sh: $target: /"
  fi
done

if (( ${#failed[@]} != 0 )); then
  echo "fuzz.sh: failing targets: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: all targets passed"
