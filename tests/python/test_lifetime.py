"""A Stream releases its handle exactly once: at the end of a with block, at
close(), or when collected; a failed open releases the failed handle."""

from __future__ import annotations

import gc

import pytest

import aswf


class CountingLibrary(aswf.Library):
    """The library with AswfInit and AswfExit counted per handle."""

    def __init__(self, path: str) -> None:
        super().__init__(path)
        self.opened: list = []
        self.released: list = []
        init, exit_ = self.AswfInit, self.AswfExit

        def counting_init(handle_ref, path):
            code = init(handle_ref, path)
            self.opened.append(handle_ref._obj.value)
            return code

        def counting_exit(handle):
            self.released.append(handle.value if hasattr(handle, "value") else handle)
            return exit_(handle)

        self.AswfInit = counting_init
        self.AswfExit = counting_exit


@pytest.fixture
def lib(library_path):
    return CountingLibrary(library_path)


def test_with_block_closes_once(stereo_wav, lib):
    with aswf.Stream(stereo_wav, library=lib) as s:
        assert not s.closed
        s.render(0, 10)
    assert s.closed and lib.released == lib.opened and len(lib.opened) == 1
    s.close()
    del s
    gc.collect()
    assert lib.released == lib.opened


def test_with_block_closes_on_an_exception(stereo_wav, lib):
    with pytest.raises(RuntimeError):
        with aswf.Stream(stereo_wav, library=lib) as s:
            raise RuntimeError("inside")
    assert s.closed and lib.released == lib.opened


def test_garbage_collection_closes_once(stereo_wav, lib):
    s = aswf.Stream(stereo_wav, library=lib)
    assert lib.released == []
    del s
    gc.collect()
    assert lib.released == lib.opened and len(lib.opened) == 1


class Held(aswf.Stream):
    """A subclass has a __dict__, through which it can hold itself."""


def test_a_cycle_is_closed_when_the_collector_breaks_it(stereo_wav, lib):
    s = Held(stereo_wav, library=lib)
    s.me = s
    del s
    gc.collect()
    assert lib.released == lib.opened


@pytest.mark.parametrize("make", [
    lambda wav, lib: aswf.Stream(wav.parent / "missing.wav", library=lib),
    lambda wav, lib: aswf.Stream(wav, library=lib, pitch=9.0),
    lambda wav, lib: aswf.Stream(wav, library=lib, nonsense=1),
])
def test_failed_opens_release_their_handle(stereo_wav, lib, make):
    with pytest.raises((OSError, ValueError, TypeError)):
        make(stereo_wav, lib)
    gc.collect()
    assert len(lib.opened) == 1 and lib.released == lib.opened


@pytest.mark.parametrize("call", [
    lambda s: s.render(0, 10), lambda s: s.render_all(), lambda s: s.reset(),
    lambda s: setattr(s, "tempo", 1.1), lambda s: s.configure(vocal="cancel"),
    lambda s: s.__enter__(),
])
def test_a_closed_stream_refuses_calls(stereo_wav, lib, call):
    s = aswf.Stream(stereo_wav, library=lib)
    s.close()
    with pytest.raises(ValueError, match="is closed"):
        call(s)
    assert s.format.frames == 88200 and "closed" in repr(s)
    assert len(lib.released) == 1
