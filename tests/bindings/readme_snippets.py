"""The README's snippets are the code the tests run.

    python3 readme_snippets.py <README.md> <source root> NAME...

A snippet in the README is a fenced block right after a line
<!-- snippet: NAME FILE -->; FILE (relative to the source root) holds the
same lines between a line ending in "readme-begin NAME" and one ending in
"readme-end", indented as that first line is. Every NAME given must be
there, and every snippet must equal its region.
"""

import re
import sys


def region(path, name):
    lines = open(path, encoding="utf-8").read().splitlines()
    for i, line in enumerate(lines):
        if line.rstrip().endswith("readme-begin " + name):
            indent = len(line) - len(line.lstrip())
            body = []
            for inner in lines[i + 1:]:
                if inner.rstrip().endswith("readme-end"):
                    return body
                if inner.strip() and not inner.startswith(" " * indent):
                    raise SystemExit("%s: %r is indented less than its readme-begin line" % (path, inner))
                body.append(inner[indent:].rstrip())
            raise SystemExit("%s: readme-begin %s has no readme-end" % (path, name))
    raise SystemExit("%s: no readme-begin %s" % (path, name))


def main(readme, root, names):
    lines = open(readme, encoding="utf-8").read().splitlines()
    found = {}
    failures = []
    for i, line in enumerate(lines):
        m = re.match(r"<!-- snippet: (\S+) (\S+) -->$", line.strip())
        if not m:
            continue
        name, path = m.groups()
        if i + 1 >= len(lines) or not lines[i + 1].startswith("```"):
            failures.append("snippet %s: no fenced block after its marker" % name)
            continue
        end = next((j for j in range(i + 2, len(lines)) if lines[j].startswith("```")), None)
        if end is None:
            failures.append("snippet %s: the block is not closed" % name)
            continue
        block = [l.rstrip() for l in lines[i + 2:end]]
        expected = region(root + "/" + path, name)
        if block != expected:
            failures.append("snippet %s differs from %s:\nREADME:\n%s\n%s:\n%s"
                            % (name, path, "\n".join(block), path, "\n".join(expected)))
        found[name] = path
    for name in names:
        if name not in found:
            failures.append("README has no snippet %s" % name)
    if failures:
        print("\n".join(failures))
        return 1
    for name in names:
        print("snippet %s: the same as %s" % (name, found[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
