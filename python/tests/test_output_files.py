"""write and encode_file go through brenvik::io's output files, as the tool's
outputs do: a device or a FIFO written in place, a link followed and kept,
the mode of a replaced file kept, a missing folder named as the target, no
temporary file left by a signal; and the errors are the standard classes."""

import errno
import os
import signal
import stat
import subprocess
import sys
import threading

import numpy as np
import pytest

import brenvik
from conftest import random_picture

PICTURE = random_picture(8, 6, 3)


def bmp_bytes(picture=PICTURE):
    return brenvik._picture_file_bytes(picture, "bmp", True)


WRITERS = {
    "write": lambda path: brenvik.write(path, PICTURE),
    "encode_file": lambda path: brenvik.encode_file(path, PICTURE),
}


def expected_bytes(entry):
    return bmp_bytes() if entry == "write" else brenvik._container_bytes(PICTURE, "rdct", 1.0, "edges", None, True)


def full_devices(folder):
    """A node of its own for the full device (c 1 7) when the process may
    make one, and a link to /dev/full: never /dev/full itself, which a wrong
    write would replace with a file."""
    devices = []
    try:
        os.mknod(folder / "full", stat.S_IFCHR | 0o666, os.makedev(1, 7))
        with open(folder / "full", "wb") as probe:  # a folder mounted nodev refuses it
            probe.write(b"")
        devices.append(folder / "full")
    except OSError:
        pass
    (folder / "link").symlink_to("/dev/full")
    devices.append(folder / "link")
    return devices


@pytest.mark.parametrize("entry", WRITERS)
def test_a_full_device_raises_and_stays_a_device(tmp_path, entry):
    for device in full_devices(tmp_path):
        with pytest.raises(brenvik.FileError) as raised:
            WRITERS[entry](device)
        assert raised.value.errno == errno.ENOSPC and raised.value.filename == str(device)
        assert str(raised.value) == f"[Errno 28] write failed: No space left on device: '{device}'"
        assert stat.S_ISCHR(os.stat(device).st_mode) and os.stat(device).st_rdev == os.makedev(1, 7)
    assert os.path.islink(tmp_path / "link")
    assert sorted(os.listdir(tmp_path)) in (["link"], ["full", "link"])


@pytest.mark.parametrize("entry", WRITERS)
def test_a_fifos_reader_gets_the_bytes(tmp_path, entry):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(fifo.read_bytes()), daemon=True)
    reader.start()
    try:
        WRITERS[entry](fifo)
    finally:
        reader.join(10)
        if reader.is_alive() and stat.S_ISFIFO(os.lstat(fifo).st_mode):  # nothing came: let the reader go
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        reader.join(10)
    assert got == [expected_bytes(entry)]
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode) and os.listdir(tmp_path) == ["pipe"]


@pytest.mark.parametrize("entry", WRITERS)
def test_a_link_leads_to_the_file_written_and_stays(tmp_path, entry):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "picture"
    target.write_bytes(b"old")
    link = tmp_path / "link"
    link.symlink_to("real/picture")
    WRITERS[entry](link)
    assert link.is_symlink() and os.readlink(link) == "real/picture"
    assert target.read_bytes() == expected_bytes(entry)
    assert sorted(os.listdir(tmp_path)) == ["link", "real"] and os.listdir(tmp_path / "real") == ["picture"]


@pytest.mark.parametrize("entry", WRITERS)
@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755])
def test_a_replaced_file_keeps_its_mode(tmp_path, entry, mode):
    target = tmp_path / "out"
    target.write_bytes(b"old")
    os.chmod(target, mode)
    WRITERS[entry](target)
    assert stat.S_IMODE(os.stat(target).st_mode) == mode
    assert target.read_bytes() == expected_bytes(entry)


@pytest.mark.parametrize("entry", WRITERS)
def test_a_missing_folder_names_the_target(tmp_path, entry):
    target = tmp_path / "missing" / "x.png"
    with pytest.raises(FileNotFoundError) as raised:
        WRITERS[entry](target)
    e = raised.value
    assert isinstance(e, brenvik.NotFoundError) and isinstance(e, brenvik.Error)
    assert e.errno == errno.ENOENT and e.filename == str(target)
    assert str(e) == f"[Errno 2] cannot create a temporary file beside it: No such file or directory: '{target}'"
    assert ".tmp" not in str(e) and os.listdir(tmp_path) == []


def test_a_folder_as_target_is_a_directory_error(tmp_path):
    with pytest.raises(IsADirectoryError) as raised:
        brenvik.write(tmp_path, PICTURE)
    assert isinstance(raised.value, brenvik.DirectoryError) and raised.value.filename == str(tmp_path)


@pytest.mark.skipif(os.geteuid() == 0, reason="root may write anywhere")
def test_a_read_only_folder_is_a_permission_error(tmp_path):
    folder = tmp_path / "locked"
    folder.mkdir()
    os.chmod(folder, 0o500)
    try:
        with pytest.raises(PermissionError) as raised:
            brenvik.write(folder / "x.bmp", PICTURE)
        assert isinstance(raised.value, brenvik.AccessError) and raised.value.errno == errno.EACCES
    finally:
        os.chmod(folder, 0o700)


# Writes a 67 MB BMP again and again until it is stopped.
WRITING_CHILD = """
import sys, numpy as np, brenvik
picture = np.zeros((4096, 5464, 3), np.uint8)
print("ready", flush=True)
while True:
    brenvik.write(sys.argv[1], picture)
"""


def test_sigterm_during_a_large_write_leaves_no_temporary_file(tmp_path):
    target = tmp_path / "out.bmp"
    for attempt in range(3):
        child = subprocess.Popen([sys.executable, "-c", WRITING_CHILD, str(target)], stdout=subprocess.PIPE)
        assert child.stdout.readline() == b"ready\n"
        threading.Event().wait(0.2 + 0.1 * attempt)  # inside one of the writes
        child.send_signal(signal.SIGTERM)
        assert child.wait(30) == -signal.SIGTERM
        child.stdout.close()
        # The target, whole, if a write completed before the signal; nothing else.
        assert os.listdir(tmp_path) in ([], ["out.bmp"])
        if target.exists():
            assert target.stat().st_size == 54 + 4096 * 5464 * 3


def test_reading_a_missing_file_is_file_not_found(tmp_path):
    missing = tmp_path / "missing.bmp"
    for entry in (brenvik.read, brenvik.read_info, brenvik.decode_file, brenvik.read_container):
        with pytest.raises(FileNotFoundError) as raised:
            entry(missing)
        assert isinstance(raised.value, brenvik.NotFoundError), entry
        assert raised.value.errno == errno.ENOENT and raised.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        brenvik.read(tmp_path)


def test_bad_arguments_are_the_standard_classes_and_brenvik_errors():
    with pytest.raises(ValueError) as wrong_shape:
        brenvik.encode(np.zeros((4, 4, 4), np.uint8))
    with pytest.raises(TypeError) as wrong_dtype:
        brenvik.encode(np.zeros((4, 4, 3)))
    with pytest.raises(ValueError) as wrong_setting:
        brenvik.encode(PICTURE, filter="sharpen")
    assert isinstance(wrong_shape.value, brenvik.ArgumentError)
    assert isinstance(wrong_setting.value, brenvik.ArgumentError)
    assert isinstance(wrong_dtype.value, brenvik.ArgumentTypeError)
    for raised in (wrong_shape, wrong_dtype, wrong_setting):
        assert isinstance(raised.value, brenvik.Error)
    # A damaged code is neither: brenvik.Error itself, a RuntimeError.
    with pytest.raises(brenvik.Error) as damaged:
        brenvik.decode(b"", 8, 8)
    assert type(damaged.value) is brenvik.Error and isinstance(damaged.value, RuntimeError)
