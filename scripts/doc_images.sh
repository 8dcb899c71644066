#!/usr/bin/env bash
# Makes the README's pictures in docs/images with pxadjust itself: parts of
# the built-in chart, before (left) and after (right). Run scripts/run.sh
# (or build the native preset) first.
set -euo pipefail
cd "$(dirname "$0")/.."

pxadjust=build/native/bin/pxadjust
mkdir -p docs/images
"$pxadjust" docs/images/tone.png  --compare --crop 160,0,224,160  --tone 0,60
"$pxadjust" docs/images/hsv.png   --compare --crop 20,20,120,120  --hsv 120,0,0
"$pxadjust" docs/images/vivid.png --compare --crop 192,128,192,80 --vivid 70
"$pxadjust" docs/images/blur.png  --compare --crop 96,160,192,96  --blur 1.5
"$pxadjust" docs/images/usm.png   --compare --crop 192,160,192,96 --usm 2,200,0
ls -l docs/images
