#!/usr/bin/env python3
"""Turns the output of scripts/bench.sh (three builds' tables, each after its
"=== <build> ===" line) into the README's performance tables: one per image
size, a row per call, the x86-64 columns first, then the two DLLs' sets.

  scripts/bench.sh > run.md 2>/dev/null; scripts/bench_table.py run.md

Each cell is the build's own ratio to its memcpy floor; the x86-64 cells
also give milliseconds. A set the build leaves out or the CPU lacks shows
as "not built" or "not on this CPU"."""
import re
import sys

# The ratios each call aims at at 24 MP: (AVX-512, AVX2).
GOALS = {
    'f_FastGaussFilter sigma 2': ('3.0x', '4.5x'),
    'f_FastGaussFilter sigma 10': ('7x', '11x'),
    'f_FastGaussFilter sigma 50': ('25x', '40x'),
    'f_FastGaussFilter sigma 200': ('35x', '60x'),
    'f_USM radius 2 amount 150 threshold 10': ('6x', '9x'),
    'f_HSVAdjust h 40 s 0.15 v 0.05': ('5x', '8x'),
    'f_Saturation amount 50': ('1.5x', '2.5x'),
    'f_BrightContrast b 20 c 30': ('1.1x', '1.5x'),
}
SETS = ['C', 'SSE2', 'AVX2', 'AVX512']


def read(path):
    """{build: {(call, size): {column: cell}}}, and the floors per build."""
    builds, build = {}, None
    for line in open(path, encoding='utf-8', errors='replace'):
        m = re.match(r'=== (\S+)', line)
        if m:
            build = m.group(1)
            builds[build] = {}
            continue
        if build is None or not line.startswith('|'):
            continue
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if cells[0] == 'call':
            columns = cells
            continue
        if set(cells[0]) <= set('-'):
            continue
        builds[build][(cells[0], cells[1])] = dict(zip(columns, cells))
    return builds


def short(cell):
    """'2.41x (1.81 ms)' -> '2.41x'; text cells as they are."""
    if not cell:
        return ''
    m = re.match(r'([\d.]+x)', cell)
    if m:
        return m.group(1)
    return {'not run (not on this CPU)': 'not on this CPU'}.get(cell, cell)


def main():
    builds = read(sys.argv[1])
    native = builds.get('native', {})
    dlls = [(b, label) for b, label in (('windows', '32-bit DLL'), ('windows64', '64-bit DLL'))
            if b in builds]
    sizes = []
    for _, size in native:
        if size not in sizes and 'x' in size and size != '1x1':
            sizes.append(size)
    for size in sizes:
        head = ['%s, one thread' % size.replace('x', ' x '), 'x86-64 floor'] + SETS + ['OpenCV']
        for _, label in dlls:
            head.append('%s: SSE2 / AVX2 / AVX-512' % label)
        head += ['extra heap (blocks)', 'goal AVX-512 / AVX2']
        print('| ' + ' | '.join(head) + ' |')
        print('|' + '---|' * len(head))
        for (call, s), row in native.items():
            if s != size:
                continue
            cells = [call, row.get('memcpy floor', '')]
            # In bold, the widest set that ran: the one the exports take here.
            ran = [c for c in SETS if 'ms' in row.get(c, '')]
            for c in SETS:
                cell = row.get(c, '')
                cells.append('**%s**' % cell if ran and c == ran[-1] else
                             cell if 'ms' in cell else short(cell))
            cells.append(row.get('OpenCV', ''))
            for b, _ in dlls:
                other = builds[b].get((call, s), {})
                cells.append(' / '.join(short(other.get(c, '')) or '-' for c in SETS[1:]))
            heap = row.get('px peak extra heap', '')
            cells.append(heap.split(' ')[0] if heap else '')
            goal = GOALS.get(call)
            cells.append('%s / %s' % goal if goal and size == '6000x4000' else '')
            print('| ' + ' | '.join(cells) + ' |')
        print()


if __name__ == '__main__':
    main()
