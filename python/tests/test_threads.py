"""Python threads code and measure pictures at once: eight threads give the
serial results, and the long entries let other threads run meanwhile."""

import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import brenvik
from conftest import bmp_picture, random_picture


def other_threads_run_during(call):
    """True when another Python thread runs while call() is inside the engine.
    The switch interval is made long, so that the other thread runs only when
    the GIL is given up, not because the interpreter takes it back."""
    counter = [0]
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            counter[0] += 1

    previous = sys.getswitchinterval()
    sys.setswitchinterval(0.5)
    worker = threading.Thread(target=spin)
    try:
        worker.start()
        before = counter[0]
        call()
        after = counter[0]
    finally:
        stop.set()
        sys.setswitchinterval(previous)
        worker.join()
    return after > before


def measured(picture):
    h, w, _ = picture.shape
    smoothed = brenvik.smooth_picture(picture)
    code = brenvik.encode(picture, step=3)
    return (
        brenvik.encode(picture),
        code,
        brenvik.decode(code, w, h, step=3).tobytes(),
        [v.tobytes()[:10] for v in brenvik.psnr(picture, smoothed)],
        smoothed.tobytes(),
        brenvik.smooth_pixels(picture).tobytes(),
        brenvik.block_transform(brenvik.load_planes(picture), brenvik.rdct_matrix()).tobytes(),
    )


def test_eight_threads_give_the_serial_results(photos):
    pictures = [bmp_picture(p) for p in photos] + [random_picture(37, 53, s) for s in range(4)]
    serial = [measured(p) for p in pictures]
    with ThreadPoolExecutor(max_workers=8) as pool:
        parallel = list(pool.map(measured, pictures * 2))
    assert parallel == serial * 2


@pytest.mark.parametrize("entry", ["encode", "decode", "measure", "psnr", "smooth_picture", "smooth_pixels", "block_transform"])
def test_the_long_entries_give_up_the_gil(photos, entry):
    picture = np.tile(bmp_picture(photos[0]), (3, 3, 1))  # calls long enough for the other thread to wake
    planes = brenvik.load_planes(picture)
    rdct = brenvik.rdct_matrix()
    flipped = picture[::-1].copy()  # made here: numpy gives up the GIL in large copies
    h, w, _ = picture.shape
    code = brenvik.encode(picture)
    calls = {
        "encode": lambda: brenvik.encode(picture),
        "decode": lambda: brenvik.decode(code, w, h),
        "measure": lambda: brenvik.measure(picture, zstd_level=1),
        "psnr": lambda: brenvik.psnr(picture, flipped),
        "smooth_picture": lambda: brenvik.smooth_picture(picture),
        "smooth_pixels": lambda: brenvik.smooth_pixels(picture),
        "block_transform": lambda: brenvik.block_transform(planes, rdct),
    }
    # A call that keeps the GIL never lets the other thread run; one that gives
    # it up does unless the other thread is slow to wake, hence a few tries.
    assert any(other_threads_run_during(calls[entry]) for _ in range(3))


def test_the_coding_threads_change_nothing_but_the_speed(photos):
    picture = bmp_picture(photos[2])
    h, w, _ = picture.shape
    previous = brenvik.coding_threads()
    results = []
    try:
        for threads in (1, 3, 8):
            brenvik.set_coding_threads(threads)
            assert brenvik.coding_threads() == threads
            code = brenvik.encode(picture, step=2)
            results.append((code, brenvik.decode(code, w, h, step=2).tobytes()))
    finally:
        brenvik.set_coding_threads(previous)
    assert results[0] == results[1] == results[2]
