#!/usr/bin/env bash
# Plots pxfocus's blur time against sigma beside single-thread OpenCV's
# GaussianBlur of the same kernel size, 1920x1080, from the benchmark's
# table: docs/images/pxfocus_blur.png.
#   scripts/focus_plot.sh [bench-output.md]
# Without a file, builds the native benchmark and runs its blur rows.
set -euo pipefail
cd "$(dirname "$0")/.."

PX_SETUP_EXTRA="libopencv-dev gnuplot-nox" scripts/setup.sh >/dev/null

table=${1:-}
if [ -z "$table" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native --target px_bench >/dev/null
  table=$(mktemp)
  build/native/bin/px_bench "f_FastGaussFilter sigma" >"$table" 2>/dev/null
fi

data=$(mktemp)
# One line per sigma: sigma, then the milliseconds of C, SSE2, AVX2, AVX512
# and OpenCV (NaN where a column is missing), from the first build's table
# (bench.sh's native one).
python3 - "$table" >"$data" <<'PY'
import re, sys
columns, rows = None, {}
for line in open(sys.argv[1]):
    if line.startswith('=== ') and rows:
        break
    cells = [c.strip() for c in line.strip().strip('|').split('|')]
    if len(cells) > 3 and cells[0] == 'call':
        columns = cells
        continue
    if columns is None or len(cells) != len(columns):
        continue
    m = re.match(r'f_FastGaussFilter sigma ([0-9.e+]+)$', cells[0])
    if not m or cells[1] != '1920x1080':
        continue
    ms = {}
    for name, cell in zip(columns, cells):
        t = re.search(r'\(([0-9.]+) ms\)', cell)
        if t:
            ms[name] = t.group(1)
    rows[float(m.group(1))] = ms
for sigma in sorted(rows):
    ms = rows[sigma]
    print(sigma, *(ms.get(c, 'NaN') for c in ('C', 'SSE2', 'AVX2', 'AVX512', 'OpenCV')))
PY

mkdir -p docs/images
gnuplot <<GP
set terminal pngcairo size 800,500 font "sans,10"
set output "docs/images/pxfocus_blur.png"
set title "Gaussian blur of 1920x1080 BGRA, one thread"
set xlabel "sigma (kernel 2 sigma + 1 taps)"
set ylabel "ms per call"
set logscale xy
set grid
set key top left
plot "$data" using 1:5 with linespoints lw 2 title "pxfocus AVX-512", \
     "$data" using 1:4 with linespoints lw 2 title "pxfocus AVX2", \
     "$data" using 1:3 with linespoints lw 2 title "pxfocus SSE2", \
     "$data" using 1:2 with linespoints title "pxfocus C", \
     "$data" using 1:6 with linespoints lw 2 title "OpenCV GaussianBlur"
GP
rm -f "$data"
ls -l docs/images/pxfocus_blur.png
