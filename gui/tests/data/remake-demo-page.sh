#!/usr/bin/env bash
# Remakes demo-page.png, the golden picture of the demonstration page, from a
# build's staged guidemo (after the "Demo" skin changed on purpose).
#   gui/tests/data/remake-demo-page.sh [BUILD_DIR]   (default build/test)
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${1:-$root/build/test}"
device="$(mktemp -d)"
trap 'rm -rf "$device"' EXIT
cp -a "$build/stage/." "$device/"
SUITE_SCREEN=240x320 SUITE_DEVICE_ROOT="$device" "$device/Program Files/GuiDemo/guidemo" \
  --png "$root/gui/tests/data/demo-page.png"
