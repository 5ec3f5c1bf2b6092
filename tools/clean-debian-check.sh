#!/usr/bin/env bash
# Installs the Debian packages of a build into a fresh Debian 12 root and
# checks that what they install works there alone: the companion runs, the
# Python module imports, the R package loads, and both give the companion's
# numbers for the same calls. Needs root, debootstrap and the network; run on
# demand (not by the test command):
#
#   sudo bash tools/clean-debian-check.sh BUILD_DIR [ROOT_DIR]
#
# The root is made with `debootstrap --variant=minbase bookworm` from the
# archive this machine's apt uses, and is left in place for a look around
# (ROOT_DIR, by default a new folder under $TMPDIR).
set -euo pipefail
build=${1:?usage: clean-debian-check.sh BUILD_DIR [ROOT_DIR]}
root=${2:-$(mktemp -d)}
shopt -s nullglob
debs=("$build"/parvolane_*.deb "$build"/python3-parvolane_*.deb "$build"/r-cran-parvolane_*.deb)
[[ ${#debs[@]} -eq 3 ]] || { echo "clean-debian-check.sh: build the packages first (cpack in $build)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "clean-debian-check.sh: needs debootstrap" >&2; exit 2; }

# The archive this machine's apt reads Debian from, in either sources format.
mirror=$({ grep -rhoE '(URIs:|deb) +https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null ||
  true; } | awk 'NR == 1 { print $2 }')
[[ -n $mirror ]] || { echo "clean-debian-check.sh: no Debian archive in apt's sources" >&2; exit 2; }

if [[ ! -x $root/usr/bin/apt-get ]]; then
  debootstrap --variant=minbase bookworm "$root" "$mirror"
fi
# The same suites as this machine (updates and security), so that the
# versions the packages were built against are there.
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
if [[ -f /etc/apt/sources.list ]]; then cp /etc/apt/sources.list "$root/etc/apt/sources.list"; fi
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
trap 'umount "$root/proc" 2>/dev/null || true' EXIT

cat > "$root/tmp/check.sh" <<'CHECK'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --reinstall --no-install-recommends /tmp/debs/*.deb
cd /tmp
parvolane-search --version
parvolane-search search --tests 10 --json > search.json
printf '0.01\n0.02\n0.5\n' > p.txt
parvolane-search apply --json p.txt > apply.json
parvolane-search search --tests 10 --rho 0.3 --json > rho.json
# R prints each numeric value of its answers with 17 digits, as C's printf
# does for Python below: equal texts are equal doubles.
Rscript -e '
library(parvolane)
show <- function(tag, x) for (k in names(x)) {
  v <- x[[k]]
  if (is.numeric(v) && length(v) == 1 && !is.na(v)) cat(tag, k, sprintf("%.17g", as.double(v)), "\n")
}
show("search", pv_search(tests = 10))
show("apply", pv_apply(c(0.01, 0.02, 0.5)))
show("rho", pv_search(tests = 10, rho = 0.3))
cat("R: parvolane", as.character(packageVersion("parvolane")), "loads\n", file = stderr())
' > r.txt
python3 - <<'PY'
import json, math, parvolane
answers = {"search": (json.load(open("search.json")), parvolane.search(tests=10)),
           "apply": (json.load(open("apply.json")), parvolane.apply([0.01, 0.02, 0.5])),
           "rho": (json.load(open("rho.json")), parvolane.search(tests=10, rho=0.3))}
for name, (want, got) in answers.items():
    for key, value in want.items():
        same = got[key] == value or (value is None and got[key] is None)
        assert same, (name, key, got[key], value)
compared = 0
for line in open("r.txt"):
    name, key, text = line.split()
    want = answers[name][0][key]
    assert text == "%.17g" % want, (name, key, text, want)
    compared += 1
assert compared >= 10, compared
print("python3: parvolane", parvolane.__version__, "imports; Python and R agree with the companion on",
      compared, "R values and every JSON key")
PY
CHECK
chroot "$root" bash /tmp/check.sh
echo "clean Debian 12 root: $root"
