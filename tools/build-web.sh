#!/bin/sh
# Builds the library for browsers with Debian's emscripten (the `web`
# preset) and writes into OUT:
#   parvolane.mjs, parvolane.wasm  the ES module (search, rules, apply, ...)
#                                  and its WebAssembly beside it
#   parvolane-worker.js            a classic script defining
#                                  parvolaneWorkerMain(), the same calls in a
#                                  Web Worker made from a blob: URL, the
#                                  WebAssembly inlined (pages under file://)
# Usage: tools/build-web.sh OUT
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 OUT" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/.." && pwd)

# emcc's JavaScript optimiser (from -O1 on) needs the acorn parser, which
# Debian installs as a Node library outside Node's default search path; set
# here for the build only.
NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export NODE_PATH

cd "$root"
cmake --preset web >/dev/null
cmake --build --preset web -j2 --target parvolane_web_module parvolane_web_worker

mkdir -p "$out"
for file in parvolane.mjs parvolane.wasm parvolane-worker.js; do
  cp "build-web/web-out/$file" "$out/$file"
done

# Each file's size and the whole folder's, plain and gzip -9 compressed.
total=0
gzipped=0
for file in parvolane.mjs parvolane.wasm parvolane-worker.js; do
  size=$(wc -c <"$out/$file")
  packed=$(gzip -9c "$out/$file" | wc -c)
  printf '%-22s %9d bytes, %9d gzip -9\n' "$file" "$size" "$packed"
  total=$((total + size))
  gzipped=$((gzipped + packed))
done
printf '%-22s %9d bytes, %9d gzip -9\n' total "$total" "$gzipped"
