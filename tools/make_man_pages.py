#!/usr/bin/env python3
"""Makes man/aswf-render.1 and man/aswf-play.1 from the help pages' text.

The programs print the same text files as --help (tools/render/help.txt,
tools/play/help.txt, with tools/cli/chain_help.txt for the chain's
options; see tools/cli/help_page.h), so a page changes in one place:

    python3 tools/make_man_pages.py            # rewrites man/*.1
    python3 tools/make_man_pages.py --check    # exit 1 and a diff when stale

The check is the ctest test docs.man_pages. Python 3's standard library
alone; the binaries are never run, so cross builds need nothing more.

The help text's layout is what is read: a line at column 0 is a section,
at column 2 a subsection; at column 4 a paragraph, or a list entry when
its description starts at column 9 or 22 after two spaces (options, keys,
variables, exit statuses), whose lines go on at that column; anything
indented further is kept as it is laid out. A blank line ends a
paragraph.
"""

import difflib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TOOLS = ROOT / "tools"

# What the man pages put where a program fills in a section as it runs
# (the "@name@" lines of the help files).
THIS_BUILD = """THIS BUILD
    The section of aswf-render --help of this name lists the formats that
    the libsndfile the renderer runs with reads and writes, or, for a build
    without libsndfile (the Windows one), says that it reads and writes
    plain WAVE files only.

"""

PAGES = {
    "aswf-render": ("render/help.txt", {"interrupts": "", "this-build": THIS_BUILD}),
    "aswf-play": ("play/help.txt", {}),
}

LIST_COLUMNS = (9, 22)


def version():
    header = (ROOT / "include" / "aswf.h").read_text()
    parts = [re.search(rf"^#define ASWF_VERSION_{p} (\d+)$", header, re.M).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


def help_text(name):
    path, sections = PAGES[name]
    sections = dict(sections, chain=(TOOLS / "cli" / "chain_help.txt").read_text())
    lines = []
    for line in (TOOLS / path).read_text().splitlines(keepends=True):
        match = re.fullmatch(r"@([a-z-]+)@\n", line)
        if match:
            lines.append(sections[match.group(1)])
        else:
            lines.append(line)
    return "".join(lines)


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def list_column(line):
    """The column of a list entry's description, or None for other lines."""
    if indent_of(line) != 4:
        return None
    for column in LIST_COLUMNS:
        if (len(line) > column and line[column - 2:column] == "  " and line[column] != " "
                and line[4:column].strip()):
            return column
    return None


def term(text, section):
    """A list entry's term: options bold with their arguments in italics."""
    if text.startswith("-"):
        items = []
        for item in text.split(", "):
            words = item.split(" ")
            item = "\\fB" + escape(words[0]) + "\\fR"
            if len(words) > 1:
                item += " \\fI" + escape(" ".join(words[1:])) + "\\fR"
            items.append(item)
        return ", ".join(items)
    if section in ("KEYS", "ENVIRONMENT"):
        return "\\fB" + escape(text) + "\\fR"
    return escape(text)


def to_roff(name, text):
    out = [f'.TH {escape(name.upper())} 1 "" "aswf {version()}" "User Commands"']

    def new_paragraph():
        if out[-1] != ".PP" and not out[-1].startswith((".TH", ".SH", ".SS")):
            out.append(".PP")

    lines = text.rstrip("\n").split("\n")
    section = ""
    base = 4  # the column of the text: 4, or a list entry's description's
    after_example = False  # the last lines were laid out by hand
    i = 0
    while i < len(lines):
        line = lines[i].rstrip()
        indent = indent_of(line)
        i += 1
        if not line:
            new_paragraph()
            base, after_example = 4, False
        elif indent == 0:
            section = line
            out.append(f'.SH "{escape(line)}"' if " " in line else f".SH {escape(line)}")
            base = 4
        elif indent == 2:
            out.append(f".SS {escape(line.strip())}")
            base = 4
        elif indent > base:
            # Laid out by hand: kept as it is, relative to the text around it.
            block = [line]
            while i < len(lines) and lines[i].strip() and indent_of(lines[i]) > base:
                block.append(lines[i].rstrip())
                i += 1
            least = min(indent_of(b) for b in block)
            if base > 4:
                # Inside a list entry's description, whose indent it keeps.
                out.append(".nf")
                out.extend(" " * (least - base) + escape(b[least:]) for b in block)
                out.append(".fi")
            else:
                out.extend([f".RS {least - 4}", ".nf"])
                out.extend(escape(b[least:]) for b in block)
                out.extend([".fi", ".RE"])
                after_example = True
        elif section == "SYNOPSIS":
            program, _, rest = line.strip().partition(" ")
            out.extend([f"\\fB{escape(program)}\\fR {escape(rest)}", ".br"])
        elif list_column(line) is not None:
            base = list_column(line)
            out.extend([f".TP {base - 4}", term(line[4:base].rstrip(), section),
                        escape(line[base:])])
        else:
            if indent < base or after_example:
                # A paragraph after a list entry or an example.
                new_paragraph()
                base, after_example = indent, False
            out.append(escape(line.strip()))
    while out[-1] in (".PP", ".br"):
        out.pop()
    return "\n".join(out) + "\n"


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] not in ([], ["--check"]):
        print(__doc__, file=sys.stderr)
        return 2
    stale = []
    for name in PAGES:
        path = ROOT / "man" / f"{name}.1"
        page = to_roff(name, help_text(name))
        if not check:
            path.parent.mkdir(exist_ok=True)
            if not path.exists() or path.read_text() != page:
                path.write_text(page)
                print(f"wrote {path.relative_to(ROOT)}")
            continue
        current = path.read_text() if path.exists() else ""
        if current != page:
            stale.append(path)
            sys.stdout.writelines(difflib.unified_diff(
                current.splitlines(keepends=True), page.splitlines(keepends=True),
                str(path.relative_to(ROOT)), "from the help text"))
    if stale:
        print("man pages out of date with the help text: run python3 tools/make_man_pages.py",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
