"""Many renders on a Dask cluster: a catalogue of songs, each in several
keys, with and without the voice.

    >>> from aswf.batch import render_many
    >>> jobs = [(song, f"out/{song.stem}{k:+d}.flac", {"semitones": k, "vocal": "cancel"})
    ...         for song in songs for k in (-2, -1, 1, 2)]          # doctest: +SKIP
    >>> results = render_many(jobs)                  # a local cluster of processes  # doctest: +SKIP
    >>> results = render_many(jobs, client=Client("tcp://scheduler:8786"))  # doctest: +SKIP

Each job is one :func:`aswf.render_file` on a worker, so a worker needs the
package (and the library) installed, and sees the inputs and outputs under
the same paths. Needs Dask's ``distributed`` (Debian: python3-distributed).
"""

from __future__ import annotations

import os
import secrets
import time
from typing import Any, Dict, Iterable, List, Mapping, NamedTuple, Optional, Sequence, Tuple

from ._files import temp_name
from ._render import _render_file, output_kind
from ._settings import ORDER

_RENDER_ARGS = ("bits", "channels")


class JobResult(NamedTuple):
    """What became of one job."""

    input: str
    output: str
    seconds: float
    """Seconds of audio written; 0 when the job failed."""
    time: float
    """Seconds the render took on its worker (0 when its worker died)."""
    error: Optional[str]
    """None when the output is complete; else why there is none."""


def _run_job(in_path: str, out_path: str, settings: Dict[str, Any], token: str) -> JobResult:
    """One job on a worker: never raises, so that a raise means a lost worker."""
    start = time.perf_counter()
    options = {k: settings[k] for k in _RENDER_ARGS if k in settings}
    rest = {k: v for k, v in settings.items() if k not in _RENDER_ARGS}
    try:
        # Made here, on the worker, where the files are: a catalogue's
        # outputs go into folders of their own that nothing made beforehand.
        os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
        written = _render_file(in_path, out_path, bits=options.get("bits"),
                               channels=options.get("channels"), library=None, token=token,
                               settings=rest)
    except Exception as error:  # the job's own failure: a bad input, a full disk, ...
        return JobResult(in_path, out_path, 0.0, time.perf_counter() - start,
                         f"{type(error).__name__}: {error}")
    return JobResult(in_path, out_path, written.frames / written.rate,
                     time.perf_counter() - start, None)


def _remove_leftover(out_path: str, token: str) -> None:
    """Removes what a killed attempt at a job left beside its output."""
    try:
        os.unlink(temp_name(out_path, token))
    except OSError:
        pass


def _output_keys(out_path: str) -> List[Any]:
    """What tells one output file from another: its real path, links in
    its folders followed (b/out2/a.wav with b/out2 a link to b/out is
    b/out/a.wav), and for a file that exists its identity, which a hard
    link shares."""
    keys: List[Any] = [os.path.normcase(os.path.realpath(out_path))]
    try:
        info = os.stat(out_path)
        keys.append((info.st_dev, info.st_ino))
    except OSError:
        pass
    return keys


def _jobs(jobs: Iterable[Sequence[Any]]) -> List[Tuple[str, str, Dict[str, Any]]]:
    checked = []
    outputs: Dict[Any, int] = {}
    for number, job in enumerate(jobs):
        if isinstance(job, (str, bytes)) or len(job) not in (2, 3):
            raise ValueError(f"job {number}: a job is (input, output) or (input, output, "
                             f"settings), not {job!r}")
        in_path, out_path = os.fspath(job[0]), os.fspath(job[1])
        raw = job[2] if len(job) == 3 else None
        if raw is not None and not isinstance(raw, Mapping):
            raise TypeError(f"job {number}: settings are a mapping, not {raw!r}")
        settings = dict(raw or {})
        unknown = sorted(set(settings) - set(ORDER) - set(_RENDER_ARGS))
        if unknown:
            raise TypeError(f"job {number}: unknown setting {unknown[0]!r}")
        output_kind(out_path)
        keys = _output_keys(out_path)
        for key in keys:
            if key in outputs:
                other = checked[outputs[key]][1]
                raise ValueError(f"jobs {outputs[key]} and {number} both write {out_path}" +
                                 ("" if other == out_path else f" (as {other})"))
        outputs.update((key, number) for key in keys)
        checked.append((in_path, out_path, settings))
    return checked


def render_many(jobs: Iterable[Sequence[Any]], client: Any = None, *,
                workers: Optional[int] = None) -> List[JobResult]:
    """Renders (input, output, settings) jobs on a Dask cluster; returns a
    :class:`JobResult` per job, in the jobs' order.

    ``settings`` are those of :func:`aswf.render_file`, ``bits`` and
    ``channels`` included. ``client`` is a ``dask.distributed.Client``; by
    default a local cluster of ``workers`` processes (one per core, at most
    one per job) is started for the call and closed after it. Jobs are
    checked before any runs: a job that names an unknown setting or an
    output format nothing writes, or two jobs writing one output (under
    any names: links are followed), raise. A missing output folder is made,
    on the worker, as the job starts.

    A job that fails (a missing input, a refused setting) fails alone,
    with its reason in ``error``. A job whose worker dies (killed, out of
    memory) is run once more; on a cluster started here the scheduler does
    not rerun it itself, on yours its ``allowed-failures`` (3 by default)
    apply first. Every output is written under a temporary name and renamed
    when complete, and what a killed attempt left behind is removed: a job
    leaves its whole output or none.
    """
    try:
        import dask
        from distributed import Client, LocalCluster, as_completed
    except ImportError:
        raise ImportError("aswf.batch needs Dask's distributed: on Debian, apt-get install "
                          "python3-distributed; elsewhere, pip install distributed") from None
    checked = _jobs(jobs)
    if not checked:
        return []
    cluster = None
    if client is None:
        count = workers or min(len(checked), os.cpu_count() or 1)
        # A lost worker's job is retried here, once, not by the scheduler.
        with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
            cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
        client = Client(cluster)
    try:
        return _run(client, checked, as_completed)
    finally:
        if cluster is not None:
            client.close()
            cluster.close()


def _run(client: Any, checked: List[Tuple[str, str, Dict[str, Any]]],
         as_completed: Any) -> List[JobResult]:
    tokens = [secrets.token_hex(6) for _ in checked]
    results: List[Optional[JobResult]] = [None] * len(checked)
    attempts = [1] * len(checked)
    number_of: Dict[str, int] = {}
    pending = as_completed()
    for number, (in_path, out_path, settings) in enumerate(checked):
        future = client.submit(_run_job, in_path, out_path, settings, tokens[number], pure=False)
        number_of[future.key] = number
        pending.add(future)
    lost = []
    for future in pending:
        number = number_of.pop(future.key)
        if future.status == "finished":
            results[number] = future.result()
            # Let go of it at once: a result held on a worker that dies later
            # would be computed again, writing its output a second time.
            future.release()
            continue
        in_path, out_path, settings = checked[number]
        if attempts[number] == 1:
            attempts[number] = 2
            retry = client.submit(_run_job, in_path, out_path, settings, tokens[number],
                                  pure=False)
            number_of[retry.key] = number
            pending.add(retry)
            continue
        reason = future.exception()
        results[number] = JobResult(in_path, out_path, 0.0, 0.0,
                                    f"its worker was lost twice ({type(reason).__name__}: "
                                    f"{reason})")
        lost.append(number)
    for number in lost:
        _clean_up(client, checked[number][1], tokens[number])
    return [result for result in results if result is not None]


def _clean_up(client: Any, out_path: str, token: str) -> None:
    # On the cluster, where the output's folder is; here too, for a cluster
    # that shares this machine's files.
    try:
        client.submit(_remove_leftover, out_path, token, pure=False).result(timeout=60)
    except Exception:
        pass
    _remove_leftover(out_path, token)
