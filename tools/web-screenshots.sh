#!/usr/bin/env bash
# Three screenshots of the page tools/build-web.sh wrote into OUT, taken in
# headless Chromium at 1280x1000: DIR/design.png (after a Go!, the result
# message open), DIR/rules.png (the rules table and picture) and
# DIR/apply.png (an Apply's result).
#   tools/web-screenshots.sh OUT DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "${1:?usage: tools/web-screenshots.sh OUT DIR}" && pwd)
dir=$(realpath -m "${2:?usage: tools/web-screenshots.sh OUT DIR}")
[[ -f $out/index.html ]] || { echo "web-screenshots.sh: no $out/index.html (run tools/build-web.sh OUT)" >&2; exit 2; }
exec /usr/bin/python3 "$here/tests/web/web_screenshots.py" "$out" "$dir"
