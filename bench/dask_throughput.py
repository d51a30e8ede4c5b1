#!/usr/bin/python3
"""Throughput of aswf.batch.render_many on a local Dask cluster of 1, 2, 4
and 8 worker processes, beside `aswf-render -j N` over the same files.

A karaoke catalogue's job: generated songs (seeded, 44.1 kHz 16-bit
stereo), each rendered a key lower with the voice removed. Throughput is
seconds of audio rendered per second of wall time, the best of --rounds
rounds; starting a cluster is not timed (a catalogue keeps its cluster),
starting the renderer is. One output of each is compared, code for code.

usage: /usr/bin/python3 bench/dask_throughput.py [--renderer PATH] [--songs N]
       [--seconds S] [--workers 1,2,4,8] [--rounds R]
(Debian's python3, which has python3-distributed; the package from python/
and the library from build/release, unless ASWF_LIBRARY names another.)
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
os.environ.setdefault("ASWF_LIBRARY", str(ROOT / "build" / "release" / "src" / "libaswf.so.1"))

import dask  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

from aswf.batch import render_many  # noqa: E402

RATE = 44100
SETTINGS = {"semitones": -2, "vocal": "cancel"}
RENDERER_SETTINGS = ["--pitch", "-2", "--vocal", "cancel"]


def song(path: Path, seconds: float, seed: int) -> None:
    """A centred voice over a pluck and a bass, each song in its own key."""
    rng = np.random.default_rng(seed)
    frames = int(seconds * RATE)
    t = np.arange(frames) / RATE
    root = 110 * 2 ** (rng.integers(0, 12) / 12)
    voice = 0.3 * np.sin(2 * np.pi * (3 * root * t + 3 * np.sin(2 * np.pi * 5 * t)))
    pluck = 0.25 * np.sin(2 * np.pi * 6 * root * t) * np.exp(-6 * (t % 0.25))
    bass = 0.25 * np.sin(2 * np.pi * root * t)
    noise = rng.normal(0.0, 0.01, (frames, 2))
    mix = np.stack([voice + pluck + noise[:, 0], voice + bass + noise[:, 1]], axis=1)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.round(mix * 32767).astype("<i2").tobytes())


def codes(path: Path) -> bytes:
    with wave.open(str(path)) as w:
        return w.readframes(w.getnframes())


def best(rounds: int, run) -> float:
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--renderer", default=str(ROOT / "build" / "release" / "tools" /
                                                  "aswf-render"))
    parser.add_argument("--songs", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    counts = [int(n) for n in args.workers.split(",")]

    with tempfile.TemporaryDirectory(prefix="aswf-dask-bench-") as work:
        work = Path(work)
        songs = []
        for i in range(args.songs):
            songs.append(work / f"song{i:03d}.wav")
            song(songs[-1], args.seconds, 20150726 + i)
        audio = args.songs * args.seconds
        print(f"{args.songs} songs of {args.seconds:g} s, 44.1 kHz stereo: {SETTINGS}; "
              f"{os.cpu_count()} cores; best of {args.rounds}")
        print(f"{'workers':>7}  {'render_many':>16}  {'aswf-render -j':>16}")
        for count in counts:
            dask_out, cli_out = work / f"dask{count}", work / f"cli{count}"
            dask_out.mkdir()
            cli_out.mkdir()
            jobs = [(s, dask_out / s.name, SETTINGS) for s in songs]
            with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
                cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
            with cluster, Client(cluster) as client:
                render_many(jobs[:count], client=client)  # each worker loads the library

                def on_dask() -> None:
                    results = render_many(jobs, client=client)
                    failed = [r.error for r in results if r.error]
                    if failed:
                        raise SystemExit(f"render_many failed: {failed[0]}")

                dask_time = best(args.rounds, on_dask)
            command = [args.renderer, "--out-dir", str(cli_out), "-j", str(count), "-q",
                       *map(str, songs), *RENDERER_SETTINGS]
            cli_time = best(args.rounds, lambda: subprocess.run(command, check=True))
            same = codes(dask_out / songs[0].name) == codes(cli_out / songs[0].name)
            print(f"{count:>7}  {audio / dask_time:>10.0f} s/s  {audio / cli_time:>10.0f} s/s"
                  f"{'' if same else '  (outputs differ!)'}", flush=True)


if __name__ == "__main__":
    main()
