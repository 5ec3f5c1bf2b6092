#!/bin/sh
# R CMD check on the source package, without the PDF manual and vignettes
# (the Rd pages are still checked, and their examples run):
#   check-r-package.sh TARBALL FOLDER
# Passes when the check ends with no ERROR and no WARNING; its notes are
# printed with the rest of the log.
set -eu
tarball=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
status=0
MAKEFLAGS=-j2 R CMD check --no-manual --no-build-vignettes "$tarball" >check.log 2>&1 || status=$?
cat check.log
if [ "$status" -ne 0 ] || grep -Eq '^Status: .*(ERROR|WARNING)' check.log; then
  echo "check-r-package.sh: R CMD check found errors or warnings" >&2
  exit 1
fi
