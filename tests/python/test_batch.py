"""aswf.batch.render_many on a local Dask cluster of worker processes: the
outputs are those of render_file, a failing job fails alone, a job whose
worker is killed mid-render is run again, and no partial output is left."""

from __future__ import annotations

import os
import signal
import threading
import time
from pathlib import Path

import dask
import numpy as np
import pytest
from distributed import Client, LocalCluster

import aswf
from aswf.batch import JobResult, render_many
from conftest import STEREO_RATE, stereo_mix, write_wav


@pytest.fixture(scope="module")
def client():
    # As render_many's own cluster: a lost worker's job is retried by
    # render_many alone, so each kill below is one lost attempt.
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                               dashboard_address=None)
    client = Client(cluster)
    yield client
    client.close()
    cluster.close()


@pytest.fixture(scope="module")
def long_wav(wav_dir: Path) -> Path:
    """A minute of stereo, long enough to be caught rendering."""
    return write_wav(wav_dir / "long.wav", STEREO_RATE, np.tile(stereo_mix(441000, STEREO_RATE),
                                                                (6, 1)))


def local(in_path, out_path, **settings) -> bytes:
    aswf.render_file(in_path, out_path, **settings)
    return Path(out_path).read_bytes()


def leftovers(folder: Path) -> list:
    return sorted(p.name for p in folder.iterdir() if p.name.endswith(".tmp"))


def test_jobs_render_as_render_file_does_and_fail_alone(client, stereo_wav, mono8_wav, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    jobs = [
        (stereo_wav, out / "karaoke.wav",
         {"vocal": "cancel", "semitones": -2, "formant": "keep"}),
        (mono8_wav, out / "fast.flac", {"tempo": 1.25, "bits": 8}),
        (tmp_path / "missing.wav", out / "missing.wav", {}),
        (stereo_wav, out / "low.wav", {"pitch": 9.0}),
        (stereo_wav, out / "mono.wav"),
    ]
    results = render_many(jobs, client=client)
    assert [r.output for r in results] == [str(job[1]) for job in jobs]
    assert [r.error is None for r in results] == [True, True, False, False, True]
    assert results[2].error.startswith("FileNotFoundError: [Errno 2]")
    assert "RangeError: aswf error" not in results[3].error and "pitch ratio" in results[3].error
    assert results[0].seconds == 2.0 and results[1].seconds == round(33075 / 1.25) / 22050
    assert all(r.time > 0 for r in results)
    reference = tmp_path / "reference"
    reference.mkdir()
    for job, result in zip(jobs, results):
        if result.error is None:
            settings = dict(job[2]) if len(job) == 3 else {}
            assert Path(result.output).read_bytes() == \
                local(job[0], reference / Path(job[1]).name, **settings)
    assert sorted(p.name for p in out.iterdir()) == ["fast.flac", "karaoke.wav", "mono.wav"]


def worker_holding(path: Path):
    """The pid of a worker process of this test that has ``path`` open."""
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open(f"/proc/{entry.name}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            if parent != os.getpid():
                continue
            for fd in os.scandir(f"/proc/{entry.name}/fd"):
                if os.readlink(fd.path) == str(path):
                    return int(entry.name)
        except OSError:
            continue
    return None


def kill_while_rendering(output: Path, times: int, killed: list) -> None:
    """Kills, ``times`` times, the worker that is writing ``output``'s temporary."""
    deadline = time.monotonic() + 120
    while len(killed) < times and time.monotonic() < deadline:
        for temp in output.parent.glob(f".{output.name}.*.tmp"):
            pid = worker_holding(temp)
            if pid is not None and pid not in killed:
                os.kill(pid, signal.SIGKILL)
                killed.append(pid)
        time.sleep(0.002)


@pytest.mark.parametrize("kills", [1, 2])
def test_a_killed_worker_loses_no_job_and_leaves_no_partial_file(client, long_wav, stereo_wav,
                                                                  tmp_path, kills):
    out = tmp_path / "out"
    out.mkdir()
    jobs = [(long_wav, out / "slow.wav", {"tempo": 0.5, "vocal": "cancel", "eq": "bass"}),
            (stereo_wav, out / "other.wav", {"semitones": 3})]
    killed: list = []
    killer = threading.Thread(target=kill_while_rendering, args=(out / "slow.wav", kills, killed))
    killer.start()
    results = render_many(jobs, client=client)
    killer.join()
    assert len(killed) == kills
    assert results[1].error is None
    assert leftovers(out) == []
    if kills == 1:
        assert results[0].error is None and results[0].seconds == 120.0
        assert (out / "slow.wav").read_bytes() == \
            local(long_wav, tmp_path / "slow.wav", **jobs[0][2])
    else:
        assert results[0] == JobResult(str(long_wav), str(out / "slow.wav"), 0.0, 0.0,
                                       results[0].error)
        assert results[0].error.startswith("its worker was lost twice (KilledWorker")
        assert not (out / "slow.wav").exists()


def test_a_cluster_of_its_own(stereo_wav, tmp_path):
    jobs = [(stereo_wav, tmp_path / f"key{k:+d}.wav", {"semitones": k}) for k in (-1, 1, 2)]
    results = render_many(jobs, workers=2)
    assert [r.error for r in results] == [None] * 3
    assert (tmp_path / "key+1.wav").read_bytes() == \
        local(stereo_wav, tmp_path / "ref.wav", semitones=1)


@pytest.mark.parametrize("jobs,error,words", [
    ([("a.wav", "x.wav"), ("b.wav", "./x.wav")], ValueError, "jobs 0 and 1 both write"),
    ([("a.wav", "x.wav", {"semitone": 1})], TypeError, "unknown setting 'semitone'"),
    ([("a.wav", "x.xyz")], ValueError, "names no format"),
    ([("a.wav",)], ValueError, "a job is (input, output)"),
    ([("a.wav", "x.wav", 3)], TypeError, "settings are a mapping"),
])
def test_bad_jobs_are_refused_before_any_runs(jobs, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        render_many(jobs)


@pytest.fixture
def linked_outputs(tmp_path):
    """b/out, b/out2 a link to it, and b/out/x.wav with a hard link b/out/y.wav."""
    (tmp_path / "b" / "out").mkdir(parents=True)
    (tmp_path / "b" / "out2").symlink_to(tmp_path / "b" / "out")
    (tmp_path / "b" / "out" / "x.wav").write_bytes(b"")
    os.link(tmp_path / "b" / "out" / "x.wav", tmp_path / "b" / "out" / "y.wav")
    return tmp_path / "b"


@pytest.mark.parametrize("first,second", [
    ("out/a.wav", "out2/a.wav"),       # not yet written, through a linked folder
    ("out/x.wav", "out2/x.wav"),       # written, through a linked folder
    ("out/x.wav", "out/y.wav"),        # one file under two names
    ("out/new/a.wav", "out2/new/a.wav"),  # in a folder still to be made
])
def test_one_file_under_two_names_is_refused_before_any_runs(linked_outputs, stereo_wav, first,
                                                             second):
    jobs = [(stereo_wav, linked_outputs / first), (stereo_wav, linked_outputs / second)]
    with pytest.raises(ValueError, match="jobs 0 and 1 both write"):
        render_many(jobs)
    assert sorted(p.name for p in (linked_outputs / "out").iterdir()) == ["x.wav", "y.wav"]


def test_missing_output_folders_are_made(client, stereo_wav, tmp_path):
    # As docs/python.md's catalogue writes into out/, which nothing made.
    jobs = [(stereo_wav, tmp_path / "out" / "a.wav", {"semitones": 1}),
            (stereo_wav, tmp_path / "out" / "deeper" / "b.flac", {"tempo": 2})]
    results = render_many(jobs, client=client)
    assert [r.error for r in results] == [None, None]
    assert (tmp_path / "out" / "a.wav").read_bytes() == \
        local(stereo_wav, tmp_path / "ref.wav", semitones=1)
    assert (tmp_path / "out" / "deeper" / "b.flac").exists()
    # A folder that cannot be made fails its job alone, saying why.
    (tmp_path / "file").write_bytes(b"")
    results = render_many([(stereo_wav, tmp_path / "file" / "c.wav"),
                           (stereo_wav, tmp_path / "out" / "c.wav")], client=client)
    assert results[0].error.startswith(("FileExistsError", "NotADirectoryError"))
    assert results[1].error is None
