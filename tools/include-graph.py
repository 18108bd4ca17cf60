#!/usr/bin/env python3
"""The backend's include graph by area, checked against the layers of the house plan.

    base < storage < {updates, access, inventory, rentals, operations, reporting, backup,
                      documents, outbox, sharing} < app < host

An include that points to a higher layer is an upward include; the script lists each one with
its file and line and exits 1 when there is any. With --areas it also prints how often each area
includes each other area (sideways includes between areas of one layer are allowed).
"""

import argparse
import collections
import pathlib
import re
import sys

LAYERS = {
    "base": 0,
    "storage": 1,
    "updates": 2,
    "access": 2,
    "inventory": 2,
    "rentals": 2,
    "operations": 2,
    "reporting": 2,
    "backup": 2,
    "documents": 2,
    "outbox": 2,
    "sharing": 2,
    "app": 3,
    "host": 4,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"')


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", default=pathlib.Path(__file__).resolve().parent.parent / "src",
                        type=pathlib.Path, help="the backend's source folder")
    parser.add_argument("--areas", action="store_true", help="print the area-to-area counts")
    args = parser.parse_args()

    upward = []
    unknown = set()
    edges = collections.Counter()
    for path in sorted(args.src.rglob("*")):
        if path.suffix not in (".h", ".cc", ".inc"):
            continue
        area = path.relative_to(args.src).parts[0]
        if area not in LAYERS:
            unknown.add(area)
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) == area:
                continue
            target = match.group(1)
            if target not in LAYERS:
                unknown.add(target)
                continue
            edges[(area, target)] += 1
            if LAYERS[target] > LAYERS[area]:
                upward.append(f"{path.relative_to(args.src)}:{number}: {area} -> {target}")

    if args.areas:
        for (source, target), count in sorted(edges.items()):
            kind = "up" if LAYERS[target] > LAYERS[source] else (
                "side" if LAYERS[target] == LAYERS[source] else "down")
            print(f"{source:>10} -> {target:<10} {count:4d}  {kind}")
        print()
    for area in sorted(unknown):
        print(f"area not in the layer table: {area}")
    for entry in upward:
        print(entry)
    print(f"{len(upward)} upward include(s)")
    return 1 if upward or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
