# Shared by record.sh and check.sh: reads cases.txt and runs one case of the
# companion in a scratch folder holding a copy of inputs/, so that every case
# sees the same files and file names in messages are the same relative names.
#
# cases.txt: one case a line, `name | env | args | stdin`, "#" starts a
# comment line. env is "-" or VAR=VALUE words added to a clean environment
# (LC_ALL=C.UTF-8 otherwise); args are split on blanks (no quoting, so keep
# file names and values free of blanks) and may be empty; stdin is "-" (empty
# input) or the name of a file in inputs/.
#
# A case's outcome is NAME.out, NAME.err, NAME.status, and NAME.file.F for each
# file F the run created or changed in its folder (results files, pictures).
#
# PARVOLANE_EMULATOR, when set, is the command (split on blanks) that runs a
# companion built for another processor, such as
# "qemu-aarch64 -L /".

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}

# each_case FUNCTION: calls FUNCTION name env args stdin for every case line.
each_case() {
  local line name env args stdin
  local -A seen=()
  while IFS= read -r line || [[ -n $line ]]; do
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    IFS='|' read -r name env args stdin <<<"$line"
    name=$(trim "$name")
    if [[ -n ${seen[$name]:-} ]]; then
      echo "cases.txt: the case name $name is used twice" >&2
      exit 2
    fi
    seen[$name]=1
    "$1" "$name" "$(trim "$env")" "$(trim "$args")" "$(trim "$stdin")"
  done <"$here/cases.txt"
}

# run_case BINARY OUTDIR name env args stdin
run_case() {
  local binary=$1 outdir=$2 name=$3 env=$4 args=$5 stdin=$6
  local -a argv=() envv=() emulator=()
  read -ra argv <<<"$args"
  read -ra emulator <<<"${PARVOLANE_EMULATOR:-}"
  [[ $env != - ]] && read -ra envv <<<"$env"
  local input=/dev/null
  [[ $stdin != - ]] && input=$here/inputs/$stdin
  local work
  work=$(mktemp -d)
  cp -p "$here"/inputs/* "$work"/
  # The sanitizers' settings pass through (a sanitized build's suppressions of
  # leaks inside system libraries), nothing else of the caller's environment.
  local -a sanitizers=()
  local variable
  for variable in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [[ -n ${!variable:-} ]] && sanitizers+=("$variable=${!variable}")
  done
  (cd "$work" && env -i PATH="$PATH" HOME="$HOME" LC_ALL=C.UTF-8 "${sanitizers[@]}" "${envv[@]}" \
    "${emulator[@]}" "$binary" "${argv[@]}" <"$input" >"$outdir/$name.out" 2>"$outdir/$name.err"
   echo $? >"$outdir/$name.status")
  local f base
  for f in "$work"/*; do
    base=${f##*/}
    if [[ ! -e $here/inputs/$base ]] || ! cmp -s "$f" "$here/inputs/$base"; then
      cp "$f" "$outdir/$name.file.$base"
    fi
  done
  rm -rf "$work"
}
