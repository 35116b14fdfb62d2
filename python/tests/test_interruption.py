"""Ctrl-C during a long call: the coder asks between strips whether a signal
came, so SIGINT stops decode_file, encode_file, decode, encode and rd in the
middle with KeyboardInterrupt; the call returns nothing and writes nothing.
A handler that does not raise lets the call go on."""

import os
import signal
import sys
import threading
import time

import numpy as np
import pytest

import brenvik

WIDTH, HEIGHT = 4096, 2048  # coded in a good part of a second


@pytest.fixture(scope="module")
def picture():
    rows = np.arange(HEIGHT, dtype=np.uint32)[:, None]
    columns = np.arange(WIDTH, dtype=np.uint32)[None, :]
    noise = np.random.default_rng(3).integers(0, 24, (HEIGHT, WIDTH), dtype=np.uint32)
    base = (rows * 3 + columns * 5 + noise) % 256
    return np.stack([base, (base * 7) % 256, 255 - base], axis=2).astype(np.uint8)


@pytest.fixture(scope="module")
def coded(picture, tmp_path_factory):
    path = tmp_path_factory.mktemp("coded") / "picture.brv"
    brenvik.encode_file(path, picture)
    return path, brenvik.encode(picture)


def run_with_sigint(call, name, handled=lambda: False):
    """Runs call() with SIGINT sent from another thread once the module's C
    function `name` has begun, and waits until the signal is handled
    (KeyboardInterrupt, or handled() true for another handler). Returns
    (raised, events): whether KeyboardInterrupt came, and the profiler's
    events of that function, which end in "c_exception" when the
    KeyboardInterrupt left the function itself."""
    events = []
    started = threading.Event()

    # A signal handled after the function returned raises in this function,
    # at its "c_return" (which is then not recorded, and the profiler goes).
    def profile(frame, event, arg):
        if event.startswith("c_") and getattr(arg, "__name__", None) == name:
            events.append(event)
            if event == "c_call":
                started.set()

    def interrupt():
        if started.wait(120):
            os.kill(os.getpid(), signal.SIGINT)

    killer = threading.Thread(target=interrupt)
    killer.start()
    raised = False
    sys.setprofile(profile)
    try:
        call()
        killer.join()
        deadline = time.monotonic() + 60
        while not handled() and time.monotonic() < deadline:
            time.sleep(0.01)  # a signal still pending is handled here
    except KeyboardInterrupt:
        raised = True
    finally:
        sys.setprofile(None)
        started.set()
        killer.join()
    return raised, events


CALLS = [
    ("decode_file", lambda p, c, out: brenvik.decode_file(c[0])),
    ("_container_bytes", lambda p, c, out: brenvik.encode_file(out, p)),
    ("decode", lambda p, c, out: brenvik.decode(c[1], WIDTH, HEIGHT)),
    ("encode", lambda p, c, out: brenvik.encode(p)),
    ("_sweep", lambda p, c, out: brenvik.rd([p], transforms=("rdct",), steps=(2,))),
]


@pytest.mark.parametrize("name,call", CALLS, ids=[c[0] for c in CALLS])
def test_sigint_stops_the_call_between_strips_and_nothing_is_written(picture, coded, tmp_path, name, call):
    out = tmp_path / "out.brv"
    # A call that ended before the signal came says nothing: it is made
    # again (a few times, so that a slow machine's scheduling does not count).
    for _ in range(4):
        raised, events = run_with_sigint(lambda: call(picture, coded, out), name)
        assert raised, "the signal was never handled"
        assert events[0] == "c_call", events
        if events[-1] == "c_exception":
            break
        out.unlink(missing_ok=True)
    assert events[-1] == "c_exception", "every call ran to its end before the KeyboardInterrupt"
    assert list(tmp_path.iterdir()) == [], "an output or a temporary file was written"


def test_a_handler_that_does_not_raise_lets_the_call_finish(picture, coded):
    handled = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: handled.append(number))
    try:
        raised, events = run_with_sigint(
            lambda: handled.append(brenvik.decode_file(coded[0])), "decode_file", lambda: signal.SIGINT in handled
        )
    finally:
        signal.signal(signal.SIGINT, previous)
    assert not raised
    assert events == ["c_call", "c_return"]
    assert signal.SIGINT in handled
    decoded = [item for item in handled if isinstance(item, np.ndarray)]
    assert len(decoded) == 1 and decoded[0].shape == (HEIGHT, WIDTH, 3)
    np.testing.assert_array_equal(decoded[0], brenvik.decode(coded[1], WIDTH, HEIGHT))
