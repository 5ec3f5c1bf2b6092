#!/bin/sh
# R CMD check --as-cran on the source package, without the PDF manual (no
# LaTeX needed; the Rd pages are still checked, and their examples run):
#   check-r-package.sh TARBALL FOLDER
# Passes when the check ends with no ERROR and no WARNING; its notes are
# printed with the rest of the log. What would ask CRAN's servers or a time
# server over the network is left out: the remote part of the incoming
# checks (the local part still runs) and the comparison of the system clock
# with a time server (the files' timestamps are still compared with the
# system clock).
set -eu
tarball=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
status=0
MAKEFLAGS=-j2 \
  _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_SYSTEM_CLOCK_=false \
  R CMD check --as-cran --no-manual "$tarball" >check.log 2>&1 || status=$?
cat check.log
if [ "$status" -ne 0 ] || grep -Eq '^Status: .*(ERROR|WARNING)' check.log; then
  echo "check-r-package.sh: R CMD check found errors or warnings" >&2
  exit 1
fi
