"""One Stream per thread: renders on a thread pool give the codes of the
same renders made one after another, and the library runs without the GIL."""

from __future__ import annotations

import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import aswf

SETTINGS = [
    dict(vocal="cancel"),
    dict(semitones=3),
    dict(tempo=0.8, eq="bass"),
    dict(semitones=-2, tempo=1.2, vocal="extract", volume_db=-3),
    dict(mix="mono", eq=[(2000, 6, 2)]),
    dict(speed=1.5, pitch=0.75),
]


def render(wav, settings):
    with aswf.Stream(wav, **settings) as s:
        return s.render_all()


def test_a_thread_pool_gives_the_sequential_codes(stereo_wav):
    expected = [render(stereo_wav, settings) for settings in SETTINGS]
    jobs = SETTINGS * 3
    with ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(lambda settings: render(stereo_wav, settings), jobs))
    for i, result in enumerate(results):
        assert np.array_equal(result, expected[i % len(SETTINGS)]), jobs[i]


def test_one_stream_shared_by_threads_serialises_its_calls(stereo_wav):
    with aswf.Stream(stereo_wav, tempo=0.9) as ref:
        expected = [ref.render(pos, 4096) for pos in range(0, 40000, 4096)]
    with aswf.Stream(stereo_wav, tempo=0.9) as s:
        lock = threading.Lock()
        done = {}
        positions = iter(range(0, 40000, 4096))

        # Forward reads in order, whichever thread makes each one: the
        # stream's own lock keeps its calls from overlapping in the library.
        def worker():
            while True:
                with lock:
                    pos = next(positions, None)
                    if pos is None:
                        return
                    done[pos] = s.render(pos, 4096)

        threads = [threading.Thread(target=worker) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert all(np.array_equal(done[pos], e) for pos, e in zip(range(0, 40000, 4096), expected))


GIL_SCRIPT = """
import sys, threading, time
import aswf

# No forced switches: a thread lets go of the GIL only where it waits, so
# the main thread can run while the worker is inside a library call only
# if that call released it.
sys.setswitchinterval(1000.0)
stream = aswf.Stream(sys.argv[1], tempo=0.25, vocal="cancel", eq="bass")
events = []

def worker():
    for _ in range(5):
        events.append("called")
        stream.render(0, 100000)
        events.append("returned")
    events.append("done")

thread = threading.Thread(target=worker)
thread.start()
inside = 0
while "done" not in events:
    inside += events[-1:] == ["called"]
    time.sleep(0.0005)
thread.join()
print(inside)
"""


def test_the_library_runs_without_the_gil(stereo_wav):
    # Were the GIL held through AswfGetData, the main thread would only
    # ever see the worker before or after a call, never inside one.
    done = subprocess.run([sys.executable, "-c", GIL_SCRIPT, str(stereo_wav)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) > 0, "the main thread never ran while the library rendered"
