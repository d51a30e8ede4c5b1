#!/usr/bin/env python3
"""The man pages and the help pages are one text.

    man_pages_test.py [--render BIN] [--play BIN]

- man/*.1 are what tools/make_man_pages.py makes from the help files now;
- groff formats each without a warning (-ww), when groff is here, and its
  NAME line is one that man's index reads;
- with the programs given (a native build), each one's --help is the help
  file it embeds with its sections filled as the generator fills them, so
  that what the man page says is what --help says: for aswf-render, all
  but THIS BUILD, which says what the build at hand reads and writes.
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tools"))
import make_man_pages  # noqa: E402

PROGRAMS = {}


class ManPages(unittest.TestCase):
    def test_the_checked_in_pages_are_current(self):
        for name in make_man_pages.PAGES:
            with self.subTest(page=name):
                page = (ROOT / "man" / f"{name}.1").read_text()
                self.assertEqual(page, make_man_pages.to_roff(name, make_man_pages.help_text(name)),
                                 "stale: run python3 tools/make_man_pages.py")

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_groff_formats_each_page_without_warnings(self):
        for name in make_man_pages.PAGES:
            with self.subTest(page=name):
                run = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z",
                                      str(ROOT / "man" / f"{name}.1")],
                                     capture_output=True, text=True, check=True)
                self.assertEqual(run.stderr, "")
                text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou",
                                       str(ROOT / "man" / f"{name}.1")],
                                      capture_output=True, text=True, check=True).stdout
                # Every option of the help page is in the man page, as typed.
                for option in ("--tempo T", "--quality Q", "-h, --help", "-V, --version"):
                    self.assertIn(option, text)
                self.assertIn(f"{name} - ", text)

    def test_help_is_the_embedded_text(self):
        if not PROGRAMS:
            self.skipTest("no programs given")
        for name, program in PROGRAMS.items():
            with self.subTest(program=name):
                shown = subprocess.run([program, "--help"], capture_output=True, text=True,
                                       check=True).stdout
                expected = make_man_pages.help_text(name)
                if name == "aswf-render":
                    # The build's own section, between the description and
                    # the options, in place of the man page's.
                    start = shown.index("THIS BUILD\n")
                    this_build = shown[start:shown.index("OPTIONS\n", start)]
                    expected = expected.replace(make_man_pages.THIS_BUILD, this_build)
                    self.assertRegex(this_build, r"^THIS BUILD\n    \S")
                self.assertEqual(shown, expected)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--render")
    parser.add_argument("--play")
    args, rest = parser.parse_known_args()
    if args.render:
        PROGRAMS["aswf-render"] = args.render
    if args.play:
        PROGRAMS["aswf-play"] = args.play
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
