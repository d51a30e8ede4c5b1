#!/usr/bin/env python3
"""Checks that the library's include graph draws the chain.

Each stage folder under src/ may include its own files, core/ and the folder
of the stage directly below it, and nothing else; core/ includes nothing
above it; chain/ (the top) and api/ (the C boundary) may include any stage.
Exits 1 and names every include that breaks the rule.
"""
import pathlib
import re
import sys

# Each stage and the one it pulls from, top of the chain first.
BELOW = {
    "eq": "pitch",
    "pitch": "stretch",
    "stretch": "mix",
    "mix": "vocal",
    "vocal": "source",
    "source": None,
}
TOP = {"chain", "api"}


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
    faults = []
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    unknown = folders - set(BELOW) - TOP - {"core"}
    for name in sorted(unknown):
        faults.append(f"src/{name}/: a folder the chain does not name (add it to {__file__})")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder in TOP:
            continue
        allowed = {folder, "core"}
        if BELOW.get(folder):
            allowed.add(BELOW[folder])
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = include.match(line)
            if match and match.group(1) not in allowed:
                faults.append(f"{path.relative_to(src.parent)}:{number}: {folder}/ includes "
                              f"{match.group(1)}/ (allowed: {', '.join(sorted(allowed))})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
