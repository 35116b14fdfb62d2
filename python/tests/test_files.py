"""read and write: BMP and PNG through brenvik::io, pictures as ImageMagick
sees them, and the tool's code for the same file."""

import os
import shutil
import subprocess

import numpy as np
import pytest

import brenvik
from conftest import CORPUS, F6X5, ROOT, bmp_picture, random_picture

SUITE = CORPUS / "bmpsuite"
CONVERT = shutil.which("convert")


def imagemagick_rgb(path, shape):
    out = subprocess.run([CONVERT, str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return np.frombuffer(out, np.uint8).reshape(shape)


@pytest.mark.skipif(CONVERT is None, reason="needs ImageMagick's convert")
def test_every_good_bmp_reads_as_imagemagick_shows_it():
    files = sorted((SUITE / "g").glob("*.bmp"))
    assert len(files) > 20
    for path in files:
        picture = brenvik.read(path)
        info = brenvik.read_info(path)
        assert picture.shape == (info["height"], info["width"], 3), path.name
        np.testing.assert_array_equal(picture, imagemagick_rgb(path, picture.shape), err_msg=path.name)
        np.testing.assert_array_equal(brenvik.read(path.read_bytes()), picture, err_msg=path.name)
    assert brenvik.read_info(SUITE / "g/pal8topdown.bmp")["bottom_up"] is False


def test_bad_files_raise_the_readers_reason_with_the_path():
    refused = 0
    for path in sorted((SUITE / "b").glob("*.bmp")):
        try:
            picture = brenvik.read(str(path))
        except brenvik.Error as error:
            assert str(error).startswith(f"{path}: ") and len(str(error)) > len(str(path)) + 5
            refused += 1
        else:
            assert picture.dtype == np.uint8 and picture.ndim == 3
    assert refused >= 10
    with pytest.raises(brenvik.Error, match="^<bytes>: not a BMP or PNG file$"):
        brenvik.read(b"GIF89a")
    with pytest.raises(brenvik.Error, match="cannot open: No such file or directory"):
        brenvik.read(ROOT / "no-such-file.bmp")


@pytest.mark.parametrize("name", ["picture.png", "picture.PNG", "picture.bmp"])
@pytest.mark.parametrize("bottom_up", [True, False])
def test_written_files_read_back_and_keep_their_row_order(tmp_path, name, bottom_up):
    picture = random_picture(7, 11, 5)
    path = tmp_path / name
    brenvik.write(path, picture, bottom_up=bottom_up)
    np.testing.assert_array_equal(brenvik.read(path), picture)
    info = brenvik.read_info(path)
    assert info["format"] == ("png" if name.lower().endswith(".png") else "bmp")
    if info["format"] == "bmp":
        assert info["bottom_up"] is bottom_up and info["bit_count"] == 24
    if CONVERT:
        np.testing.assert_array_equal(imagemagick_rgb(path, picture.shape), picture)
    assert os.listdir(tmp_path) == [name]


def test_a_failed_write_leaves_nothing(tmp_path):
    target = tmp_path / "out.png"
    with pytest.raises(TypeError, match="^picture: expected dtype uint8"):
        brenvik.write(target, np.zeros((2, 2, 3)))
    with pytest.raises(FileNotFoundError):
        brenvik.write(tmp_path / "missing" / "out.bmp", random_picture(2, 2, 1))
    brenvik.write(target, random_picture(2, 2, 1))
    before = target.read_bytes()
    with pytest.raises(ValueError):
        brenvik.write(target, np.zeros((2, 2, 4), np.uint8))
    assert target.read_bytes() == before and os.listdir(tmp_path) == ["out.png"]


@pytest.mark.parametrize("name, fmt, signature", [
    ("a.bmp", None, b"BM"), ("a.BMP", None, b"BM"), ("a.png", None, b"\x89PNG"), ("a.Png", None, b"\x89PNG"),
    ("noextension", None, b"BM"), ("a.jpg", "bmp", b"BM"), ("a.jpg", "png", b"\x89PNG"), ("a.png", "bmp", b"BM"),
])
def test_the_name_or_format_chooses_what_write_writes(tmp_path, name, fmt, signature):
    brenvik.write(tmp_path / name, random_picture(3, 2, 1), format=fmt)
    assert (tmp_path / name).read_bytes().startswith(signature)


@pytest.mark.parametrize("name, fmt, message", [
    ("x.jpg", None, "x.jpg: the extension '.jpg' names no picture format brenvik writes (.bmp or .png); name the "
                    "file so, or say what to write with format=\"bmp\" or \"png\""),
    ("x.bmp.tmp", None, "'.tmp' names no picture format"),
    ("x.bmp", "gif", "format: expected None, \"bmp\" or \"png\", got 'gif'"),
    ("x.bmp", "BMP", "format: expected None"),
])
def test_an_extension_that_names_no_format_is_refused(tmp_path, monkeypatch, name, fmt, message):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError) as refused:
        brenvik.write(name, random_picture(3, 2, 1), format=fmt)
    assert message in str(refused.value)
    assert os.listdir(tmp_path) == []


@pytest.mark.skipif("BRENVIK_TOOL" not in os.environ, reason="needs the brenvik-tool of the build")
def test_encode_of_a_read_file_is_the_tools_code(tmp_path, photos):
    topdown = tmp_path / "topdown.bmp"
    brenvik.write(topdown, bmp_picture(F6X5), bottom_up=False)
    png = tmp_path / "photo.png"
    brenvik.write(png, brenvik.read(photos[1]))
    for path in (photos[0], F6X5, topdown, png, SUITE / "g/pal4rle.bmp"):
        raw = tmp_path / "code.raw"
        subprocess.run([os.environ["BRENVIK_TOOL"], "encode", "--raw", str(path), str(raw)], check=True,
                       capture_output=True)
        bottom_up = brenvik.read_info(path)["bottom_up"]
        assert brenvik.encode(brenvik.read(path), bottom_up=bottom_up) == raw.read_bytes(), path
