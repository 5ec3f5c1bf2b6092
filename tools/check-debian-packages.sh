#!/usr/bin/env bash
# Checks the Debian package that `cpack -G DEB` made in a build folder:
#   tools/check-debian-packages.sh BUILD_DIR
# - the control fields and the file list (dpkg-deb -I/-f and -c);
# - the copyright file: machine-readable, Parvolane's licence MIT with the
#   text of LICENSE, the notices of the libraries compiled in (Eigen's
#   MPL-2.0 among them), a text for every other licence it names;
# - lintian finds no error (its full output is printed);
# - the manual pages render without a warning, and they, the bash completion
#   and each subcommand's --help name the same options;
# - the desktop entry, the AppStream metainfo and the icons' sizes;
# - both programs answer --version, the window's without a display;
# - python3-parvolane and r-cran-parvolane, when the build made them: their
#   control fields, where their files go (the Python package's directory),
#   lintian, and the unpacked Python and R packages answering as the build's
#   companion does, `import parvolane` without Dask;
# - the companion of an unpacked copy answers as the build's own does, links
#   no drawing library, and draws through the installed module;
# - the bash completion completes subcommands, options and file names.
# Every check runs; the script fails at the end if any failed.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: tools/check-debian-packages.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}
pass() { printf 'ok:   %s\n' "$*"; }
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$build/parvolane_${version}_${arch}.deb
if [[ -z $version || ! -f $deb ]]; then
  echo "FAIL: no package parvolane_${version}_${arch}.deb in $build (run cpack -G DEB there)"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'package %s: %s bytes, installed size %s KiB\n' \
  "$(basename "$deb")" "$(stat -c %s "$deb")" "$(dpkg-deb -f "$deb" Installed-Size)"

# --- control fields -----------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
check "Package is parvolane" test "$(field Package)" = parvolane
check "Version is the project's $version" test "$(field Version)" = "$version"
check "Architecture is $arch" test "$(field Architecture)" = "$arch"
check "Section is science" test "$(field Section)" = science
check "Priority is optional" test "$(field Priority)" = optional
check "Maintainer has a name and an address" \
  grep -Eq '^[^<]+ <[^@> ]+@[^> ]+>$' <<<"$(field Maintainer)"
# dpkg-shlibdeps found the libraries the two executables link.
field Depends | tr ',' '\n' | awk '{ print $1 }' >"$work/depends"
# libcairo2 is the drawing module's; fonts-dejavu-core is declared by hand.
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libcairo2 fonts-dejavu-core; do
  check "Depends names $library" grep -qxF "$library" "$work/depends"
done
description=$(field Description)
check "Description has a synopsis and a long text" \
  test "$(wc -l <<<"$description")" -ge 5
check "Description lines fit 80 columns" \
  test "$(awk 'length > 80' <<<"$description" | wc -l)" -eq 0

# --- file list ----------------------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents"
# Paths without the leading ".", directories with their trailing "/".
awk '{ sub(/^\./, "", $6); print $6 }' "$work/contents" | sort >"$work/paths"
# The drawing module's private folder, as the build chose it.
renderer_dir=$(sed -n 's/^PARVOLANE_RENDERER_INSTALL_DIR:INTERNAL=//p' "$build/CMakeCache.txt")
renderer=/usr/${renderer_dir:-?}/parvolane-render.so
expected_files=(
  /usr/bin/parvolane
  /usr/bin/parvolane-search
  "$renderer"
  /usr/share/applications/parvolane.desktop
  /usr/share/icons/hicolor/16x16/apps/parvolane.png
  /usr/share/icons/hicolor/32x32/apps/parvolane.png
  /usr/share/icons/hicolor/48x48/apps/parvolane.png
  /usr/share/icons/hicolor/64x64/apps/parvolane.png
  /usr/share/icons/hicolor/128x128/apps/parvolane.png
  /usr/share/metainfo/org.parvolane.Parvolane.metainfo.xml
  /usr/share/man/man1/parvolane.1.gz
  /usr/share/man/man1/parvolane-search.1.gz
  /usr/share/bash-completion/completions/parvolane-search
  /usr/share/doc/parvolane/copyright
  /usr/share/doc/parvolane/changelog.gz
)
# The page, when the build was given one (PARVOLANE_WEB_DIR).
web_dir=$(sed -n 's/^PARVOLANE_WEB_DIR:PATH=//p' "$build/CMakeCache.txt")
if [[ -n $web_dir ]]; then
  while IFS= read -r file; do
    expected_files+=("/usr/share/parvolane/web/$file")
  done < <(cd "$web_dir" && find . -type f | sed 's|^\./||' | sort)
  check "the package holds the page's index.html and module" \
    grep -qxF /usr/share/parvolane/web/parvolane.mjs "$work/paths"
fi
for path in "${expected_files[@]}"; do
  check "the package holds $path" grep -qxF "$path" "$work/paths"
done
check "no maintainer script (a private library needs no ldconfig)" \
  test -z "$(dpkg-deb -I "$deb" | grep -E '^ +[0-9]+ bytes, +[0-9]+ lines +\* ')"
check "every file is one of those listed (no headers, public libraries or /usr/local)" \
  test -z "$(grep -v '/$' "$work/paths" | grep -vxF -f <(printf '%s\n' "${expected_files[@]}"))"
check "everything is owned by root:root" \
  test -z "$(awk '$2 != "root/root"' "$work/contents")"
check "directories are 0755" \
  test -z "$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' "$work/contents")"
check "the programs are 0755, every other file 0644" \
  test -z "$(awk '$1 ~ /^-/ && !(($6 ~ /\/usr\/bin\//) ? $1 == "-rwxr-xr-x" : $1 == "-rw-r--r--")' "$work/contents")"

# --- lintian ------------------------------------------------------------------
echo "lintian:"
if lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1; then
  pass "lintian reports no error"
else
  fail "lintian reports an error"
fi
sed 's/^/  /' "$work/lintian"

root=$work/root
dpkg-deb -x "$deb" "$root"
search=$root/usr/bin/parvolane-search
zcat "$root/usr/share/doc/parvolane/changelog.gz" >"$work/changelog"
check "changelog's latest entry is version $version" \
  test "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version"

# --- copyright ----------------------------------------------------------------
copyright=$root/usr/share/doc/parvolane/copyright
source_root=$(cd "$(dirname "$0")/.." && pwd)
check "copyright is in the machine-readable format" \
  test "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
# The "Files: *" paragraph.
files_all() { awk -v RS= '/(^|\n)Files: \*(\n|$)/' "$copyright"; }
check "copyright's Files: * paragraph names the copyright holder" \
  grep -qxF "Copyright: 2026 The Parvolane developers" <<<"$(files_all)"
check "copyright's licence field for Parvolane (Files: *) is MIT" \
  grep -qxF "License: MIT" <<<"$(files_all)"
# The text under "License: MIT", unfolded, is LICENSE without its title.
sed -n '/^License: MIT$/,/^$/p' <<<"$(files_all)" | sed '1d; /^$/d; s/^ //; s/^\.$//' >"$work/mit"
check "copyright's MIT text is the repository's LICENSE" \
  diff "$work/mit" <(sed '1,2d' "$source_root/LICENSE")
# Every licence named has its text: under its License line or in a
# stand-alone paragraph.
licence_texts_missing() {
  awk -v RS= '{
      n = split($0, line, "\n")
      for (i = 1; i <= n; i++) {
        if (line[i] ~ /^License: /) {
          name = substr(line[i], 10)
          named[name] = 1
          if (i < n && line[i + 1] ~ /^ /) text[name] = 1
        }
      }
    }
    END { for (name in named) if (!(name in text)) print name }' "$copyright"
}
check "copyright has a text for every licence it names" test -z "$(licence_texts_missing)"
check "copyright gives the licences of the libraries compiled in (BSD-3-Clause, BSL-1.0, MPL-2.0)" \
  test "$(grep -cxE 'License: (BSD-3-Clause|BSL-1.0|MPL-2.0)' "$copyright")" -eq 3
# Eigen (MPL-2.0) is compiled into the companion and the bindings: its notice
# names it with its copyright holders, and the licence's text is either in
# the file or Debian's own copy, which must then exist.
check "copyright's notices name Eigen, its copyright holders and its licence MPL-2.0" \
  grep -qzE 'Eigen [^:]*: Copyright [^.]*Benoit\s+Jacob[^.]*Gael\s+Guennebaud[^.]*\.\s+License: MPL-2\.0\.' "$copyright"
mpl_text=$(sed -n '/^License: MPL-2.0$/,/^[^ ]/p' "$copyright")
if grep -qF /usr/share/common-licenses/MPL-2.0 <<<"$mpl_text"; then
  check "copyright's MPL-2.0 text is Debian's /usr/share/common-licenses/MPL-2.0, which exists" \
    test -s /usr/share/common-licenses/MPL-2.0
else
  check "copyright's MPL-2.0 paragraph holds the licence's full text" \
    grep -qF 'Mozilla Public License Version 2.0' <<<"$mpl_text"
fi

# --- manual pages -------------------------------------------------------------
for page in parvolane parvolane-search; do
  file=$root/usr/share/man/man1/$page.1.gz
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.err" || true
  check "man $page renders without a warning" test ! -s "$work/$page.err"
  sed 's/^/  /' "$work/$page.err"
  check "man $page has its NAME line" grep -q "^ *$page - [a-z]" "$work/$page.txt"
  check "man $page names version $version" grep -qF "Parvolane $version" "$work/$page.txt"
  # The ASCII rendering keeps "--option" searchable.
  LC_ALL=C MANWIDTH=80 man -l "$file" 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u >"$work/$page.options"
done

# The options each subcommand's --help lists, the completion offers after
# "--", and the manual describes, must be the same.
help_options() {  # help_options ARG...: the options --help defines, one a line
  # Only the lines that define an option ("  --name", "  -h,--name"), not
  # options the descriptions mention.
  "$search" "$@" --help 2>&1 | sed -nE 's/^ +(-[a-zA-Z], ?)?(--[a-z][a-z-]*).*/\2/p' | sort -u
}
complete_words() {  # complete_words WORD...: what Tab offers after the words
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    # As bash splits "--opt=value": "=" is a word of its own, with no blank
    # on either side in the line.
    COMP_LINE=$1
    for ((i = 1; i < $#; i++)); do
      [[ ${COMP_WORDS[i]} == = || ${COMP_WORDS[i - 1]} == = ]] || COMP_LINE+=" "
      COMP_LINE+=${COMP_WORDS[i]}
    done
    COMP_POINT=${#COMP_LINE}
    _parvolane_search parvolane-search "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' \
    _ "$root/usr/share/bash-completion/completions/parvolane-search" "$@"
}
: >"$work/help.options"
for subcommand in search rules apply; do
  help_options "$subcommand" >"$work/$subcommand.help"
  cat "$work/$subcommand.help" >>"$work/help.options"
  complete_words parvolane-search "$subcommand" -- >"$work/$subcommand.completion"
  check "completion of '$subcommand --' offers the options of '$subcommand --help'" \
    diff "$work/$subcommand.help" "$work/$subcommand.completion"
done
help_options >"$work/top.help"
complete_words parvolane-search -- >"$work/top.completion"
check "completion of a first '--' offers every option of the program's --help" \
  test -z "$(comm -23 "$work/top.help" "$work/top.completion")"
cat "$work/top.help" >>"$work/help.options"
sort -u -o "$work/help.options" "$work/help.options"
check "man parvolane-search describes exactly the options the --help texts list" \
  diff "$work/help.options" "$work/parvolane-search.options"

# --- desktop entry, metainfo, icons -------------------------------------------
check "desktop entry is valid" desktop-file-validate "$root/usr/share/applications/parvolane.desktop"
check "metainfo is valid" appstreamcli validate --no-net "$root/usr/share/metainfo/org.parvolane.Parvolane.metainfo.xml"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' \
  "$root/usr/share/metainfo/org.parvolane.Parvolane.metainfo.xml")
check "metainfo's launchable ($launchable) is the installed desktop entry" \
  test -n "$launchable" -a -f "$root/usr/share/applications/$launchable"
check "metainfo's release is version $version" \
  grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/org.parvolane.Parvolane.metainfo.xml"
for size in 16 32 48 64 128; do
  check "icon ${size}x${size} is a ${size} x ${size} PNG" \
    grep -qF "PNG image data, $size x $size," \
    <<<"$(file "$root/usr/share/icons/hicolor/${size}x${size}/apps/parvolane.png")"
done

# --- the programs ---------------------------------------------------------------
for program in parvolane parvolane-search; do
  check "$program has no RPATH into the build" \
    test -z "$(readelf -d "$root/usr/bin/$program" | grep -E 'RPATH|RUNPATH')"
done
check "the drawing module has no RPATH into the build" \
  test -z "$(readelf -d "$root$renderer" | grep -E 'RPATH|RUNPATH')"
check "parvolane-search links no drawing library (Cairo comes with its module)" \
  test -z "$(readelf -d "$search" | grep -E 'NEEDED.*(cairo|png|freetype|fontconfig|X11|xcb)')"
check "parvolane --version prints 'parvolane $version' without a display" \
  test "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/parvolane" --version)" = "parvolane $version"
check "parvolane-search --version names version $version" \
  grep -Eq "^parvolane-search (version )?$version\$" <<<"$("$search" --version)"

# The unpacked companion answers exactly as the build's: the same output, the
# same status, the same results file.
same_answer() {  # same_answer ARG...
  local status_built=0 status_unpacked=0
  (cd "$work" && "$build/cli/parvolane-search" "$@" >"$work/built.out" 2>&1 <"$work/p-values") || status_built=$?
  (cd "$work" && "$search" "$@" >"$work/unpacked.out" 2>&1 <"$work/p-values") || status_unpacked=$?
  test "$status_built" = "$status_unpacked" && cmp -s "$work/built.out" "$work/unpacked.out"
}
printf '0.001\n0.02\n0.3\n0.04\n0.6\n' >"$work/p-values"
check "unpacked: --tests 5" same_answer --tests 5
check "unpacked: --tests 5 (status 0)" "$search" --tests 5 >/dev/null
check "unpacked: --tests 2 --tests-to 12 --json" same_answer --tests 2 --tests-to 12 --json
check "unpacked: rules --tests 10 --effect 0.5" same_answer rules --tests 10 --effect 0.5
check "unpacked: apply - (p-values on stdin)" same_answer apply --json -
check "unpacked: --tests 1030 fails the same way" same_answer --tests 1030
(cd "$work" && "$build/cli/parvolane-search" --tests 5 --results built.pvl >/dev/null)
(cd "$work" && "$search" --tests 5 --results unpacked.pvl >/dev/null)
check "unpacked: --results writes the same file" cmp -s "$work/built.pvl" "$work/unpacked.pvl"
# The unpacked companion finds its module relative to itself.
(cd "$work" && "$build/cli/parvolane-search" --tests 12 --plot built.svg >/dev/null)
(cd "$work" && "$search" --tests 12 --plot unpacked.svg >/dev/null) || true
check "unpacked: --plot draws the same picture through the installed module" \
  cmp -s "$work/built.svg" "$work/unpacked.svg"

# --- bash completion ------------------------------------------------------------
mkdir -p "$work/files/figures"
touch "$work/files/Results.pvl" "$work/files/two words.tsv" "$work/files/level.svg" "$work/files/level.png"
completion_is() {  # completion_is EXPECTED WORD...: newline-separated, sorted
  local got
  got=$(cd "$work/files" && complete_words "${@:2}")
  if [[ $got == "$1" ]]; then
    pass "completion of '${*:2}'"
  else
    fail "completion of '${*:2}': got [$got], want [$1]"
  fi
}
completion_is $'apply\nrules\nsearch' parvolane-search ''
completion_is 'rules' parvolane-search r
completion_is '--results' parvolane-search --res
completion_is $'--alpha\n--alpha-fixed' parvolane-search search --alpha
completion_is '--alpha' parvolane-search rules --alpha
completion_is '--version' parvolane-search --vers
completion_is '' parvolane-search --tests ''
completion_is $'Results.pvl\nfigures\nlevel.png\nlevel.svg\ntwo words.tsv' parvolane-search --results ''
completion_is 'Results.pvl' parvolane-search --tests 3 --results = Re
completion_is $'figures\nlevel.png\nlevel.svg' parvolane-search rules --plot ''
completion_is 'two words.tsv' parvolane-search apply --json tw

# --- the Python module and the R package -----------------------------------------
# Each is its own package beside parvolane, made when the build made the
# module or the R package.
binding_package() {  # binding_package NAME SECTION EXPECTED_DEPENDS...: checks that hold for both
  local name=$1 section=$2
  shift 2
  local package=$build/${name}_${version}_${arch}.deb
  printf 'package %s: %s bytes, installed size %s KiB\n' \
    "$(basename "$package")" "$(stat -c %s "$package")" "$(dpkg-deb -f "$package" Installed-Size)"
  check "$name: Package is $name" test "$(dpkg-deb -f "$package" Package)" = "$name"
  check "$name: Version is the project's $version" test "$(dpkg-deb -f "$package" Version)" = "$version"
  check "$name: Section is $section" test "$(dpkg-deb -f "$package" Section)" = "$section"
  dpkg-deb -f "$package" Depends | tr ',' '\n' | awk '{ print $1 }' >"$work/$name.depends"
  for dependency in "$@"; do
    check "$name: Depends names $dependency" grep -qxF "$dependency" "$work/$name.depends"
  done
  check "$name: Description lines fit 80 columns" \
    test "$(dpkg-deb -f "$package" Description | awk 'length > 80' | wc -l)" -eq 0
  dpkg-deb -c "$package" | awk '{ sub(/^\./, "", $6); print $6 }' >"$work/$name.paths"
  check "$name: the copyright file is parvolane's" \
    cmp -s <(dpkg-deb --fsys-tarfile "$package" | tar -xO "./usr/share/doc/$name/copyright") \
      "$root/usr/share/doc/parvolane/copyright"
  echo "lintian ($name):"
  if lintian --fail-on error --display-info "$package" >"$work/$name.lintian" 2>&1; then
    pass "$name: lintian reports no error"
  else
    fail "$name: lintian reports an error"
  fi
  sed 's/^/  /' "$work/$name.lintian"
  dpkg-deb -x "$package" "$root"
}

if [[ -f $build/python3-parvolane_${version}_${arch}.deb ]]; then
  binding_package python3-parvolane python python3 python3-numpy python3-pandas libc6 libstdc++6
  dpkg-deb -f "$build/python3-parvolane_${version}_${arch}.deb" Suggests | tr ',' '\n' | awk '{ print $1 }' \
    >"$work/python3-parvolane.suggests"
  for suggested in python3-dask python3-distributed; do
    check "python3-parvolane: Suggests names $suggested" grep -qxF "$suggested" "$work/python3-parvolane.suggests"
  done
  # The package parvolane: the extension module and the Python files beside it.
  module=$(grep -E '^/usr/lib/python3/dist-packages/parvolane/_parvolane\.cpython-[0-9]+-[^/]+\.so$' \
    "$work/python3-parvolane.paths" || true)
  check "python3-parvolane: the extension module lies in Debian's dist-packages/parvolane" test -n "$module"
  for file in __init__.py dask.py; do
    check "python3-parvolane: the package holds parvolane/$file" \
      grep -qxF "/usr/lib/python3/dist-packages/parvolane/$file" "$work/python3-parvolane.paths"
  done
  check "python3-parvolane: nothing of it lies outside dist-packages/parvolane but its metadata and documents" \
    test -z "$(grep -v '/$' "$work/python3-parvolane.paths" \
      | grep -vE '^/usr/lib/python3/dist-packages/parvolane(/|-[^/]+\.egg-info$)|^/usr/share/doc/python3-parvolane/')"
  check "python3-parvolane: import parvolane imports no Dask" \
    env PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
      'import sys, parvolane; sys.exit(any(m == "dask" or m.startswith("dask.") for m in sys.modules))'
  if /usr/bin/python3 -c 'import dask.dataframe' 2>/dev/null; then
    check "python3-parvolane: the unpacked parvolane.dask imports" \
      env PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
        'import parvolane.dask, os; assert parvolane.dask.__file__.startswith(os.environ["PYTHONPATH"])'
  else
    echo "no Dask here: parvolane.dask's import is not checked"
  fi
  check "python3-parvolane: its metadata says MIT" grep -qxF 'License: MIT' \
    "$root/usr/lib/python3/dist-packages/parvolane-$version.egg-info"
  # The unpacked module against the build's companion: the same numbers.
  python_same() {
    PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 - "$build/cli/parvolane-search" <<'PY'
import json, os, subprocess, sys
import parvolane
theirs = json.loads(subprocess.run([sys.argv[1], "apply", "--json", "-"], input="0.001 0.02 0.3 0.04 0.6",
                                   capture_output=True, text=True, check=True).stdout)
ours = parvolane.apply([0.001, 0.02, 0.3, 0.04, 0.6])
sys.exit(0 if parvolane.__file__.startswith(os.environ["PYTHONPATH"]) and list(ours) == list(theirs)
         and all(repr(ours[k]) == repr(theirs[k]) for k in theirs) else 1)
PY
  }
  check "python3-parvolane: the unpacked module answers as the companion" python_same
else
  echo "no python3-parvolane package: the build made no Python module"
fi

if [[ -f $build/r-cran-parvolane_${version}_${arch}.deb ]]; then
  binding_package r-cran-parvolane gnu-r r-base-core r-api-4.0 r-cran-rcpp libc6 libstdc++6
  check "r-cran-parvolane: the package lies in R's site library" \
    grep -qxF /usr/lib/R/site-library/parvolane/DESCRIPTION "$work/r-cran-parvolane.paths"
  check "r-cran-parvolane: its DESCRIPTION says MIT" \
    grep -qxF 'License: MIT + file LICENSE' "$root/usr/lib/R/site-library/parvolane/DESCRIPTION"
  r_same() {
    local theirs ours
    theirs=$(printf '0.001 0.02 0.3 0.04 0.6' | "$build/cli/parvolane-search" apply -)
    ours=$(R_LIBS=$root/usr/lib/R/site-library Rscript -e \
      'library(parvolane); stopifnot(startsWith(find.package("parvolane"), Sys.getenv("R_LIBS")))' \
      -e 'print(pv_apply(c(0.001, 0.02, 0.3, 0.04, 0.6)))')
    test "$ours" = "$theirs"
  }
  check "r-cran-parvolane: the unpacked package answers as the companion" r_same
else
  echo "no r-cran-parvolane package: the build made no R package"
fi

if ((failures > 0)); then
  printf '\n%d package check(s) failed\n' "$failures"
  exit 1
fi
printf '\nall package checks passed\n'
