"""Python threads code and measure pictures at once: eight threads give the
serial results, and the long entries let other threads run meanwhile."""

import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import brenvik
from conftest import bmp_picture, random_picture


def other_threads_run_during(call, tries):
    """True when another Python thread runs while call() is inside the engine.

    The other thread wakes every millisecond and notes whether the main
    thread is inside call() at that moment; it can only run, and see that,
    while call() has given the GIL up. The switch interval is made far longer
    than all the tries take, so the interpreter never takes the GIL from the
    main thread in between. A loaded machine may wake the other thread only
    after a short call has returned, so the call is repeated until it has
    been seen inside one: a call that keeps the GIL is never seen, however
    often it runs."""
    inside = [False]
    seen = [0]
    stop = threading.Event()

    def watch():
        while not stop.is_set():
            if inside[0]:
                seen[0] += 1
            stop.wait(0.001)  # gives the GIL up, so call() gets it back at once

    previous = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    worker = threading.Thread(target=watch)
    try:
        worker.start()
        for _ in range(tries):
            inside[0] = True
            call()
            inside[0] = False
            if seen[0]:
                return True
        return False
    finally:
        inside[0] = False
        stop.set()
        worker.join()
        sys.setswitchinterval(previous)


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
    assert other_threads_run_during(calls[entry], tries=30)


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
