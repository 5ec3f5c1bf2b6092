#!/usr/bin/env bash
# Installs what Parvolane needs to build, run and test on Debian 12 (as root).
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  # the companion and the statistics: arguments, JSON, Boost.Math (headers)
  libcli11-dev nlohmann-json3-dev libboost-dev
  # pictures: SVG and PNG from one 2-D library; rsvg-convert renders SVG in the tests
  libcairo2-dev librsvg2-bin libxml2-utils
  # the desktop program
  qt6-base-dev libgl-dev fonts-dejavu-core
  fonts-liberation imagemagick  # widths close to the design font; tools/screenshot.sh
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # the end-to-end test in a real X server
  xvfb xauth xdotool x11-utils
  # a real "," locale for the decimal-mark tests
  locales
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
)

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

# fr_FR.UTF-8 has "," as its decimal separator.
if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
  locale-gen >/dev/null
fi
