"""The settings table (settings/settings.json) against what is made of it
and what copies it: the generated tables of the three hosts, aswf.h's
ASWF_DEFAULT_* macros, the package's TypeScript declarations, and, given
its path (--render), the renderer's help and presets as a user sees them.

    python3 tests/settings/table_test.py [--render PATH/aswf-render] [--node PATH/node]
"""

from __future__ import annotations

import argparse
import copy
import json
import math
import re
import subprocess
import sys
import tempfile
import unittest
import wave
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "settings"))
import generate  # noqa: E402

RENDER: str | None = None
NODE: str | None = None
TABLE = generate.load()


# The macros of the header that hold a default or a bound: every one of
# them must be in the table.
TABLED = r"ASWF_(?:DEFAULT|PITCH)_\w+"


def header_macros() -> dict:
    text = (ROOT / "include" / "aswf.h").read_text(encoding="utf-8")
    return dict(re.findall(r"^#define (ASWF_\w+) (\S+)", text, re.MULTILINE))


def table_macros(table: dict) -> dict:
    """Each macro the table names, with its value: a float for a number, an
    int for a mode, and for the default of a mode the macro of that mode."""
    macros = {}
    for name, setting in table["settings"].items():
        names, values = setting.get("header"), setting["default"]
        if names is None:
            continue
        if "header_choices" in setting:
            modes = setting["header_choices"]
            if len(modes) != len(setting["choices"]):
                raise AssertionError(f"{name}: {len(modes)} macros for "
                                     f"{len(setting['choices'])} choices")
            macros.update({macro: mode for mode, macro in enumerate(modes)})
            values = modes[setting["choices"].index(values)]
        if isinstance(names, str):
            names, values = [names], [values]
        if len(names) != len(values):
            raise AssertionError(f"{name}: {len(names)} macros for {len(values)} values")
        macros.update(zip(names, values))
        if "header_range" in setting:
            low, high = setting["header_range"]
            macros.update({low: setting["min"], high: setting["max"]})
    return macros


def run_python_table(text: str) -> dict:
    scope: dict = {}
    exec(compile(text, "_table.py", "exec"), scope)
    return scope


def run_javascript_table(text: str) -> dict:
    with tempfile.TemporaryDirectory() as folder:
        module = Path(folder) / "settings.mjs"
        module.write_text(text, encoding="utf-8")
        done = subprocess.run(
            [NODE, "--input-type=module", "-e",
             f"const m = await import({json.dumps(module.as_uri())});"
             "console.log(JSON.stringify({...m}));"],
            capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def expected_constants(table: dict) -> dict:
    """The table as the Python and JavaScript tables spell it."""
    values = {generate.snake_name(name, what): value
              for name, what, _, value in generate.constants(table)}
    values["EQ_BANDS"] = table["eq_bands"]
    values["EQ_PRESETS"] = table["eq_presets"]
    return values


def cpp_constants(table: dict) -> dict:
    values = {generate.camel_name(name, what): value
              for name, what, _, value in generate.constants(table)}
    values["kEqBands"] = table["eq_bands"]
    values["presets"] = table["eq_presets"]
    return values


def read_cpp_table(text: str) -> dict:
    """The generated header's figures, read back as a C++ compiler reads its literals."""
    values = {}
    for kind, name, items in re.findall(
            r"inline constexpr (double|int|std::string_view|std::array<(?:double|std::string_view), "
            r"\d+>) (\w+) = \{?([^;{}]*)\}?;", text):
        literals = [item.strip() for item in items.split(",")]
        read = [item[1:-1] if item.startswith('"') else float(item) for item in literals]
        values[name] = read if kind.startswith("std::array") else read[0]
    rows = {name: [[float(x) for x in row.split(",")] for row in re.findall(r"\{([^{}]*)\}", body)]
            for name, body in re.findall(r"EqPresetBand kEqPreset(\w+)\[\] = \{(.*?)\n\};", text,
                                         re.DOTALL)}
    values["presets"] = {name: rows[array] for name, array in
                         re.findall(r'\{"(\w+)", kEqPreset(\w+)\}', text)}
    return values


def as_lists(value):
    if isinstance(value, dict):
        return {k: as_lists(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [as_lists(v) for v in value]
    return value


class Table(unittest.TestCase):
    def test_the_checked_in_tables_are_the_generators_output(self):
        stale = [str(path.relative_to(ROOT)) for path in generate.stale(TABLE)]
        self.assertEqual(stale, [], "run python3 settings/generate.py and commit what it writes")

    def test_the_table_holds_together(self):
        settings = TABLE["settings"]
        # The two spellings of the phase limit are one value.
        self.assertEqual(settings["phase_limit"]["default"],
                         settings["phase_limit_deg"]["default"] * math.pi / 180.0)
        for name, setting in settings.items():
            if "choices" in setting:
                with self.subTest(setting=name):
                    # Names a user types in every host, any case, and one of them the default.
                    for choice in setting["choices"]:
                        self.assertRegex(choice, r"^[a-z]+$")
                    self.assertEqual(len(set(setting["choices"])), len(setting["choices"]))
                    self.assertIn(setting["default"], setting["choices"])
                continue
            for value in (setting["default"] if isinstance(setting["default"], list)
                          else [setting["default"]]):
                with self.subTest(setting=name, value=value):
                    self.assertLessEqual(setting.get("min", -math.inf), value)
                    self.assertGreaterEqual(setting.get("max", math.inf), value)
                    self.assertGreater(value, setting.get("above", -math.inf))
        for name, bands in TABLE["eq_presets"].items():
            with self.subTest(preset=name):
                self.assertRegex(name, r"^[a-z]+$")  # an identifier in every host, any case
                self.assertTrue(0 < len(bands) <= TABLE["eq_bands"])
                for frequency, gain, q in bands:
                    self.assertTrue(frequency > 0.0 and q > 0.0 and abs(gain) <= 60.0)

    def test_the_header_macros_are_the_tables_values(self):
        found = header_macros()
        want = table_macros(TABLE)
        self.assertEqual(sorted(m for m in found if re.fullmatch(TABLED, m)),
                         sorted(m for m in want if re.fullmatch(TABLED, m)),
                         "aswf.h and settings.json name other macros")
        for macro, value in want.items():
            with self.subTest(macro=macro):
                self.assertIn(macro, found)
                if isinstance(value, str):
                    self.assertEqual(found[macro], value)  # a default mode, by its macro
                elif isinstance(value, int):
                    self.assertEqual(found[macro], str(value))  # a mode: its number
                else:
                    # A double literal as C reads it: exactly the table's double.
                    self.assertRegex(found[macro], r"^[0-9]+\.[0-9]+$")
                    self.assertEqual(float(found[macro]), value)

    def test_the_generated_tables_hold_the_tables_values(self):
        # A table with other figures as well as the project's, so that a
        # value the generator dropped or wrote rounded shows.
        other = copy.deepcopy(TABLE)
        other["settings"]["phase_limit"]["default"] = 0.1 + 0.2
        other["settings"]["pitch"]["max"] = 1e-7
        other["eq_presets"]["flat"] = [[1000.0, 0.0, 0.7071067811865476]]
        other["settings"]["formant"].update(default="hold", choices=["move", "keep", "hold"])
        for table in (TABLE, other):
            want = expected_constants(table)
            with self.subTest(host="python", table=table is TABLE):
                got = run_python_table(generate.python(table))
                self.assertEqual({k: as_lists(got[k]) for k in want}, want)
            if NODE:
                with self.subTest(host="javascript", table=table is TABLE):
                    self.assertEqual(run_javascript_table(generate.javascript(table)), want)
            with self.subTest(host="c++", table=table is TABLE):
                self.assertEqual(read_cpp_table(generate.cpp(table)), cpp_constants(table))

    def test_the_typescript_declarations_name_the_tables_values(self):
        text = (ROOT / "web" / "src" / "aswf.d.ts").read_text(encoding="utf-8")
        pitch = TABLE["settings"]["pitch"]
        for name, value in (("PITCH_MIN", pitch["min"]), ("PITCH_MAX", pitch["max"]),
                            ("EQ_BANDS", TABLE["eq_bands"])):
            with self.subTest(constant=name):
                declared = re.search(rf"export const {name}: ([0-9.e+-]+);", text)
                self.assertIsNotNone(declared, f"aswf.d.ts declares no {name}")
                self.assertEqual(float(declared.group(1)), value)
        for type_name, want in (("EqPresetName", list(TABLE["eq_presets"])),
                                ("FormantName", TABLE["settings"]["formant"]["choices"])):
            with self.subTest(type=type_name):
                names = re.search(rf"export type {type_name} = ([^;]+);", text)
                self.assertIsNotNone(names, f"aswf.d.ts declares no {type_name}")
                self.assertEqual(re.findall(r"'(\w+)'", names.group(1)), want)

    def test_no_host_keeps_its_own_copy_of_the_phase_limit(self):
        literal = repr(TABLE["settings"]["phase_limit"]["default"])[:12]
        generated = {ROOT / path for path in generate.OUTPUTS}
        sources = [*ROOT.glob("tools/**/*.[ch]*"), *ROOT.glob("python/aswf/*.py"),
                   *ROOT.glob("web/src/*.js"), *ROOT.glob("web/player/*.js")]
        copies = [str(p.relative_to(ROOT)) for p in sources
                  if p not in generated and literal in p.read_text(encoding="utf-8")]
        self.assertEqual(copies, [], "these take the phase limit from the generated table")


@unittest.skipUnless(RENDER or "--render" in sys.argv, "no --render given")
class Renderer(unittest.TestCase):
    """The renderer's view of the table, as its user meets it."""

    def run_render(self, *args):
        return subprocess.run([RENDER, *args], capture_output=True, text=True)

    def test_the_help_shows_the_tables_defaults_and_presets(self):
        help_text = " ".join(self.run_render("--help").stdout.split())
        settings = TABLE["settings"]
        low, high = settings["band"]["default"]
        for shown in (f"Default {low:g}:{high:g}.",
                      f"centre. Default {settings['phase_limit_deg']['default']:g}.",
                      f"default {settings['eq_q']['default']:g},",
                      "preset: " + ", ".join(TABLE["eq_presets"]) + ".",
                      f"The key change in all is {settings['pitch']['min']:g} to "
                      f"{settings['pitch']['max']:g},",
                      "--formant MODE " + " or ".join(
                          c + (" (the default)" if c == settings["formant"]["default"] else "")
                          for c in settings["formant"]["choices"]) + ":"):
            with self.subTest(shown=shown):
                self.assertIn(shown, help_text)

    def test_each_preset_and_the_phase_limits_range_as_the_table_says(self):
        with tempfile.TemporaryDirectory() as folder:
            source, out = Path(folder) / "in.wav", Path(folder) / "out.wav"
            with wave.open(str(source), "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(44100)
                w.writeframes(bytes(4 * 441))
            for name, bands in TABLE["eq_presets"].items():
                with self.subTest(preset=name):
                    done = self.run_render("--verbose", "--eq", name.upper(), str(source), str(out))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    shown = " ".join(f"{f:g}:{g:+g}dB:{q:g}" for f, g, q in bands)
                    self.assertIn(f"; eq {shown};", done.stderr)
            degrees = TABLE["settings"]["phase_limit_deg"]
            for value, status in ((degrees["max"], 0), (degrees["max"] + 0.5, 2),
                                  (degrees["above"], 2), (degrees["above"] + 0.5, 0)):
                with self.subTest(phase_limit=value):
                    done = self.run_render("--vocal", "cancel", "--phase-limit", f"{value:g}",
                                           str(source), str(out))
                    self.assertEqual(done.returncode, status, done.stderr)
                    if status:
                        self.assertIn(f"above {degrees['above']:g} and at most "
                                      f"{degrees['max']:g}", done.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--render")
    parser.add_argument("--node")
    arguments, rest = parser.parse_known_args()
    RENDER, NODE = arguments.render, arguments.node
    unittest.main(argv=[sys.argv[0], *rest])
