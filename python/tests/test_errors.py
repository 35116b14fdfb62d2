"""What bad arguments give: the documented error or result of every picture
entry for the same table of inputs."""

import numpy as np
import pytest

import brenvik
from conftest import F6X5, bmp_picture, random_picture


def encode_reference(picture):
    return brenvik.encode_picture(brenvik.to_pixel_array(picture), picture.shape[1])


# Every entry that takes a picture, as a function of one picture.
PICTURE_ENTRIES = {
    "to_pixel_array": brenvik.to_pixel_array,
    "encode_picture": encode_reference,
    "encode": brenvik.encode,
    "psnr": lambda p: brenvik.psnr(p, p),
    "psnr (second argument)": lambda p: brenvik.psnr(random_picture(*np.shape(p)[:2], 3), p),
    "smooth_picture": brenvik.smooth_picture,
    "smooth_pixels": brenvik.smooth_pixels,
    "load_planes": brenvik.load_planes,
}

BAD_PICTURES = [
    ("float64 array", np.zeros((4, 4, 3)), TypeError, r"expected dtype uint8, got float64"),
    ("(H, W, 4) array", np.zeros((4, 4, 4), np.uint8), ValueError, r"expected shape \(height, width, 3\).*\(4, 4, 4\)"),
    ("(H, W) array", np.zeros((4, 4), np.uint8), ValueError, r"expected shape \(height, width, 3\)"),
    ("list", [[[0, 0, 0]]], TypeError, r"expected a numpy.ndarray, got list"),
    ("int16 array", np.zeros((4, 4, 3), np.int16), TypeError, r"expected dtype uint8, got int16"),
]


@pytest.mark.parametrize("entry", PICTURE_ENTRIES)
@pytest.mark.parametrize("case", BAD_PICTURES, ids=[c[0] for c in BAD_PICTURES])
def test_wrong_pictures_raise_naming_the_argument(entry, case):
    _, picture, error, message = case
    argument = "b" if "second" in entry else "a" if entry == "psnr" else "picture"
    with pytest.raises(error, match=f"^{argument}: {message}"):
        PICTURE_ENTRIES[entry](picture)


@pytest.mark.parametrize("entry", PICTURE_ENTRIES)
def test_non_contiguous_slices_are_read_through_their_strides(entry):
    base = random_picture(24, 40, 7)
    planar = np.ascontiguousarray(np.transpose(base, (2, 0, 1)))  # channels apart: a channel stride of 960
    views = (base[::2, 1::3], base[::-1], base[:, ::-1], np.swapaxes(base, 0, 1), base[3:17, 5:30],
             np.transpose(planar, (1, 2, 0)), base[..., ::-1])
    assert np.transpose(planar, (1, 2, 0)).strides == (40, 1, 960) and np.array_equal(views[5], base)
    for view in views:
        assert not view.flags.c_contiguous or view.base is not None
        got = PICTURE_ENTRIES[entry](view)
        want = PICTURE_ENTRIES[entry](np.ascontiguousarray(view))
        if isinstance(got, np.ndarray):
            np.testing.assert_array_equal(got, want)
        else:
            assert got == want
    assert base.flags.writeable and np.array_equal(base, random_picture(24, 40, 7))  # inputs are never changed


@pytest.mark.parametrize("height, width", [(0, 0), (9, 0), (0, 5)])
def test_pictures_without_pixels_code_to_nothing(height, width):
    empty = np.zeros((height, width, 3), np.uint8)
    assert encode_reference(empty) == b"" and brenvik.encode(empty) == b""
    assert brenvik.decode(b"", width, height).shape == (height, width, 3)
    pixels, used = brenvik.decode_picture(b"", width, height)
    assert used == 0 and pixels.shape == (height, (width * 24 + 31) // 32 * 4)
    assert brenvik.from_pixel_array(pixels, width).shape == (height, width, 3)
    assert brenvik.psnr(empty, empty) == (np.inf, np.inf, np.inf)
    assert brenvik.smooth_picture(empty).shape == (height, width, 3)
    assert brenvik.smooth_pixels(empty).shape == (height, width, 3)
    assert brenvik.load_planes(empty).shape == (3, (height + 7) // 8 * 8, (width + 7) // 8 * 8)
    with pytest.raises(ValueError, match="^picture: no pixels to measure"):
        brenvik.measure(empty)


@pytest.mark.parametrize(
    "damage, message",
    [
        (lambda code: code[: len(code) // 2], "code file ends inside a picture"),
        (lambda code: b"", "code file ends inside a picture"),
        (lambda code: b"\xff" * 6 + code[6:], "code word longer than five bytes"),
        (lambda code: b"\xff\xff\xff\xff\x7f" + code[5:], "code word out of range"),
    ],
    ids=["cut in half", "empty", "six-byte word", "word above 31 bits"],
)
def test_a_damaged_code_raises_the_engines_message_and_the_next_call_works(damage, message):
    picture = bmp_picture(F6X5)
    code = encode_reference(picture)
    with pytest.raises(brenvik.Error, match=f"^{message}$") as raised:
        brenvik.decode_picture(damage(code), 6, 5)
    assert isinstance(raised.value, RuntimeError)
    with pytest.raises(brenvik.Error, match=f"^{message}$"):
        brenvik.decode(damage(code), 6, 5)
    pixels, used = brenvik.decode_picture(code, 6, 5)
    assert used == len(code)
    assert brenvik.psnr(brenvik.from_pixel_array(pixels, 6), picture)[0] > 30


def test_wrong_code_and_size_arguments():
    with pytest.raises(TypeError, match="^code: expected bytes, got str"):
        brenvik.decode_picture("abc", 1, 1)
    with pytest.raises(TypeError, match="^code: expected a bytes-like object, got int"):
        brenvik.decode_picture(5, 1, 1)
    with pytest.raises(ValueError, match="^width: -1 is outside"):
        brenvik.decode_picture(b"", -1, 1)
    with pytest.raises(ValueError, match="^height: -2 is negative"):
        brenvik.decode_picture(b"", 1, -2)
    with pytest.raises(ValueError, match=r"^pixels: expected shape \(height, 20\)"):
        brenvik.encode_picture(np.zeros((5, 18), np.uint8), 6)
    with pytest.raises(ValueError, match=r"^a and b: pictures of different shapes"):
        brenvik.psnr(np.zeros((2, 3, 3), np.uint8), np.zeros((3, 2, 3), np.uint8))
    # Code bytes may come as bytes, bytearray, memoryview or a uint8 array.
    code = encode_reference(bmp_picture(F6X5))
    for form in (bytearray(code), memoryview(code), np.frombuffer(code, np.uint8)):
        assert brenvik.decode_picture(form, 6, 5)[1] == len(code)


@pytest.mark.parametrize("entry", ["decode_picture", "decode"])
@pytest.mark.parametrize("width, height, message", [
    (-1, 1, r"^width: -1 is outside 0\.\.67108863$"),
    (67108864, 1, r"^width: 67108864 is outside 0\.\.67108863$"),
    (1, -2, r"^height: -2 is negative or makes a pixel array of 2\^31 bytes$"),
    (67108863, 11, r"^height: 11 is negative or makes a pixel array of 2\^31 bytes$"),  # rows of 201326592 bytes
])
def test_both_decoders_refuse_a_size_alike(entry, width, height, message):
    with pytest.raises(ValueError, match=message):
        getattr(brenvik, entry)(b"", width, height)


def test_sizes_and_counts_are_refused_before_anything_is_allocated():
    # Each would take gigabytes if the list or picture were made first.
    import resource

    with pytest.raises(brenvik.Error, match="^code file ends inside a picture$"):
        brenvik.decode(b"\0" * 100, 16384, 16384)
    with pytest.raises(brenvik.Error, match="^code file ends inside a picture$"):
        brenvik.read_code_words(b"\0" * 10, 2**30)
    assert brenvik.read_code_words(b"\0" * 10, 10) == [0] * 10
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss < 512 * 1024  # KiB


@pytest.mark.parametrize("level", [2**64, -(2**70), 23, -131073])
def test_a_zstd_level_out_of_range_is_a_value_error_naming_it(level):
    with pytest.raises(ValueError, match=rf"^zstd: level {level} is outside -?\d+\.\.\d+$"):
        brenvik.encode(bmp_picture(F6X5), zstd=level)


def test_coding_threads_below_one_are_refused_and_change_nothing():
    # 0 and negative counts raise (documented), as do counts past 4096.
    before = brenvik.coding_threads()
    for threads in (0, -1, 4097, 2**70):
        with pytest.raises(ValueError, match=rf"^threads: must be 1 to 4096 \(got {threads}\)$"):
            brenvik.set_coding_threads(threads)
        assert brenvik.coding_threads() == before
    with pytest.raises(TypeError):
        brenvik.set_coding_threads(2.0)
    brenvik.set_coding_threads(1)
    assert brenvik.coding_threads() == 1
    brenvik.set_coding_threads(before)
