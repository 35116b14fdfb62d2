"""encode_file, decode_file and read_container: brenvik-tool's container,
byte for byte."""

import os
import subprocess

import numpy as np
import pytest

import brenvik
from conftest import F6X5, bmp_picture, random_picture

TOOL = os.environ.get("BRENVIK_TOOL")


def tool(*arguments):
    subprocess.run([TOOL, *map(str, arguments)], check=True, capture_output=True)


SETTINGS = [
    ({}, []),
    ({"transform": "chebyshev", "step": 4.0}, ["--transform", "chebyshev", "--step", "4"]),
    ({"transform": "haar", "filter": "none", "zstd": 19}, ["--transform", "haar", "--filter", "none", "--zstd=19"]),
    ({"step": 2.5, "filter": "inner"}, ["--step", "2.5", "--filter", "inner"]),
    # A level is zstd's own number in both: 0 is its default level, 3.
    ({"zstd": 0}, ["--zstd=0"]),
    ({"entropy": "ac", "step": 4.0}, ["--entropy", "ac", "--step", "4"]),
]


@pytest.mark.skipif(TOOL is None, reason="needs the brenvik-tool of the build")
@pytest.mark.parametrize("settings, options", SETTINGS, ids=["defaults", "chebyshev 4", "haar zstd", "inner 2.5", "zstd 0", "ac 4"])
def test_the_files_are_the_tools_both_ways(tmp_path, photos, settings, options):
    for source, bottom_up in ((photos[4], True), (tmp_path / "topdown.bmp", False)):
        if not bottom_up:
            brenvik.write(source, bmp_picture(F6X5), bottom_up=False)
        picture = brenvik.read(source)
        ours, theirs = tmp_path / "ours.brv", tmp_path / "theirs.brv"
        brenvik.encode_file(ours, picture, bottom_up=bottom_up, **settings)
        tool("encode", *options, source, theirs)
        assert ours.read_bytes() == theirs.read_bytes(), source
        tool("decode", theirs, tmp_path / "decoded.bmp")
        np.testing.assert_array_equal(brenvik.decode_file(ours), brenvik.read(tmp_path / "decoded.bmp"))
        info = brenvik.read_container(ours.read_bytes())
        assert info["version"] == 2
        if not settings:
            brenvik.encode_file(ours, picture, bottom_up=bottom_up, version=1)
            tool("encode", "--container-version", "1", source, theirs)
            assert ours.read_bytes() == theirs.read_bytes(), source
            assert brenvik.read_container(ours.read_bytes())["version"] == 1
        assert (info["width"], info["height"], info["bottom_up"]) == (picture.shape[1], picture.shape[0], bottom_up)
        assert info["step"] == settings.get("step", 1.0) and info["filter"] == settings.get("filter", "edges")
        assert info["zstd"] == ("zstd" in settings)
        assert info["entropy"] == settings.get("entropy", "zstd" if "zstd" in settings else "none")
        np.testing.assert_array_equal(info["forward"], brenvik.transform_matrix(settings.get("transform", "rdct")))
        if settings.get("zstd") == 0:
            brenvik.encode_file(ours, picture, bottom_up=bottom_up, zstd=3)
            assert ours.read_bytes() == theirs.read_bytes()


@pytest.mark.skipif(TOOL is None, reason="needs the brenvik-tool of the build")
def test_a_coefficient_stage_container_of_the_tool_decodes_to_the_tools_picture(tmp_path, photos):
    coded = tmp_path / "ac.brv"
    tool("encode", "--entropy", "ac", "--step", "4", photos[0], coded)
    tool("decode", coded, tmp_path / "decoded.bmp")
    np.testing.assert_array_equal(brenvik.decode_file(coded), brenvik.read(tmp_path / "decoded.bmp"))
    info = brenvik.read_container(coded)
    assert info["entropy"] == "ac" and not info["zstd"]


def test_damaged_containers_raise_the_tools_messages(tmp_path):
    picture = random_picture(9, 11, 4)
    path = tmp_path / "x.brv"
    brenvik.encode_file(path, picture, step=3)
    data = path.read_bytes()
    np.testing.assert_array_equal(brenvik.decode_file(path), brenvik.decode(data[556:], 11, 9, step=3))
    flipped = bytearray(data)
    flipped[700] ^= 1
    cases = [
        (bytes(flipped), "checksum mismatch"),
        (data[:-1], "checksum mismatch"),
        (data[:10], "file too short for a coded-file header"),
        (b"JUNK" + data[4:], r"not a brenvik coded file \(no 'BRVK' magic\)"),
    ]
    for damaged, message in cases:
        with pytest.raises(brenvik.Error, match=f"^<bytes>: {message}$"):
            brenvik.decode_file(damaged)
    with pytest.raises(brenvik.Error, match=f"^{tmp_path / 'x.brv'}: file has bytes after the end"):
        brenvik.encode_file(tmp_path / "v1.brv", picture, version=1)
        (tmp_path / "x.brv").write_bytes((tmp_path / "v1.brv").read_bytes() + b"\0")
        brenvik.decode_file(str(tmp_path / "x.brv"))
    with pytest.raises(ValueError, match=r"^version: version 1 holds no coding settings \(they need version 2\)$"):
        brenvik.encode_file(tmp_path / "v1s.brv", picture, step=2, version=1)
    with pytest.raises(ValueError, match=r"^version: version 1 holds no coding settings \(they need version 2\)$"):
        brenvik.encode_file(tmp_path / "v1ac.brv", picture, entropy="ac", version=1)
    with pytest.raises(ValueError, match='^entropy: "ac" and a zstd level exclude each other$'):
        brenvik.encode_file(tmp_path / "aczstd.brv", picture, entropy="ac", zstd=3)
    with pytest.raises(ValueError, match="^picture: the container holds pictures of at least one pixel"):
        brenvik.encode_file(tmp_path / "empty.brv", np.zeros((0, 0, 3), np.uint8))
    assert sorted(os.listdir(tmp_path)) == ["v1.brv", "x.brv"]
