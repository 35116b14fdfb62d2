"""The values the engine's own tests pin, checked from Python bit for bit."""

import numpy as np
import pytest

import brenvik
from conftest import F6X5, bmp_picture, extended_bits, float_bits, random_picture


def reference_psnr(a, b):
    """psnrValues the slow obvious way in extended precision: w = (1/H)/W,
    each sum accumulated term by term in the planes' row order."""
    _, h, w = a.shape
    weight = (np.longdouble(1) / np.longdouble(h)) / np.longdouble(w)
    result = []
    for p in range(a.shape[0]):
        x = a[p].astype(np.longdouble).ravel()
        y = b[p].astype(np.longdouble).ravel()
        saa = np.add.accumulate((x * x) * weight)[-1]
        sab = np.add.accumulate((x * y) * weight)[-1]
        sbb = np.add.accumulate((y * y) * weight)[-1]
        mse = (saa - np.longdouble(2) * sab) + sbb
        result.append((np.log10(np.longdouble(65025)) - np.log10(mse)) * np.longdouble(10))
    return result


def luma_chroma(picture):
    """Y, Cb + 128, Cr + 128 over the picture's area, as comparePicturePsnr forms them."""
    h, w, _ = picture.shape
    planes = brenvik.colour_transform(brenvik.load_planes(picture), post_offset=(0, 128, 128))
    return planes[:, :h, :w]


def test_psnr_of_the_one_pixel_example():
    # Blue 100 against blue 110.
    a = np.array([[[100, 100, 100]]], np.uint8)
    b = np.array([[[100, 100, 110]]], np.uint8)
    values = brenvik.psnr(a, b)
    assert all(isinstance(v, np.longdouble) for v in values)
    assert " ".join(f"{float(v):5.2f}" for v in values) == "46.99 34.15 49.93"
    assert brenvik.psnr(a, a) == (np.inf, np.inf, np.inf)


@pytest.mark.parametrize("case", ["f6x5 with a changed pixel", "random 13x21", "photo against its code"])
def test_psnr_is_the_extended_value_to_the_last_bit(case, photos):
    if case == "f6x5 with a changed pixel":
        a = bmp_picture(F6X5)
        b = a.copy()
        b[1, 4, 0] ^= 0x40
    elif case == "random 13x21":
        a = random_picture(13, 21, 1)
        b = random_picture(13, 21, 2)
    else:
        a = bmp_picture(photos[0])
        h, w, _ = a.shape
        pixels, _ = brenvik.decode_picture(brenvik.encode_picture(brenvik.to_pixel_array(a), w), w, h)
        b = brenvik.from_pixel_array(pixels, w)
    values = brenvik.psnr(a, b)
    expected = reference_psnr(luma_chroma(a), luma_chroma(b))
    for got, want in zip(values, expected):
        assert extended_bits(got) == extended_bits(want), (got, want)
    planes = brenvik.psnr_planes(luma_chroma(a).copy(), luma_chroma(b).copy())
    assert [extended_bits(v) for v in planes] == [extended_bits(v) for v in values]


CODE_WORDS = [
    (0, "00"), (1, "02"), (-1, "03"), (63, "7e"), (-63, "7f"), (64, "80 01"), (-64, "81 01"),
    (8191, "fe 7f"), (-8191, "ff 7f"), (8192, "80 80 01"), ((1 << 20) - 1, "fe ff 7f"),
    (1 << 20, "80 80 80 01"), ((1 << 27) - 1, "fe ff ff 7f"), (1 << 27, "80 80 80 80 01"),
    ((1 << 30) - 1, "fe ff ff ff 07"), (-((1 << 30) - 1), "ff ff ff ff 07"),
]


def test_code_words_are_written_and_read_as_pinned():
    for value, text in CODE_WORDS:
        assert brenvik.write_code_words([value]).hex(" ") == text, value
    stream = brenvik.write_code_words([v for v, _ in CODE_WORDS])
    assert stream == bytes.fromhex("".join(t for _, t in CODE_WORDS))
    assert brenvik.read_code_words(stream, len(CODE_WORDS)) == [v for v, _ in CODE_WORDS]


@pytest.mark.parametrize(
    "code, message",
    [
        (b"\x80\x80", "code file ends inside a picture"),
        (b"\x80\x80\x80\x80\x80\x01", "code word longer than five bytes"),
        (b"\x80\x80\x80\x80\x10", "code word out of range"),
    ],
)
def test_damaged_code_words_raise_the_engines_message(code, message):
    with pytest.raises(brenvik.Error, match=f"^{message}$"):
        brenvik.read_code_words(code, 1)
    # The process-wide buffer is clean again afterwards.
    assert brenvik.read_code_words(b"\x81\x01", 1) == [-64]


def test_values_outside_the_code_range_are_refused():
    for value in (1 << 30, -(1 << 30)):
        with pytest.raises(ValueError, match="values"):
            brenvik.write_code_words([value])


def test_rdct_matrix_entries_are_the_nearest_floats_to_the_cosine_formula():
    m = brenvik.rdct_matrix()
    assert m.dtype == np.float32 and m.shape == (8, 8)
    assert float_bits(m[0, 0]) == 0x3E88D677
    assert float_bits(m[1, 1]) == 0x3EF692B8
    pi = np.arccos(np.longdouble(-1))
    root14 = np.sqrt(np.longdouble(14))
    for i in range(8):
        for j in range(8):
            weight = np.longdouble(1 if j in (0, 7) else 2) / root14
            ideal = np.float32(weight * np.cos(pi * np.longdouble(i * j) / np.longdouble(7)))
            assert float_bits(m[i, j]) == float_bits(ideal), (i, j)
    rows01 = [
        [0.2672612, 0.5345225, 0.5345225, 0.5345225, 0.5345225, 0.5345225, 0.5345225, 0.2672612],
        [0.2672612, 0.4815881, 0.3332693, 0.1189424, -0.1189424, -0.3332693, -0.4815881, -0.2672612],
    ]
    np.testing.assert_allclose(m[:2], rows01, atol=0.5e-7, rtol=0)
    # Its own inverse, neither symmetric nor orthogonal.
    mm = m.astype(np.float64)
    assert np.abs(mm @ mm - np.eye(8)).max() < 1e-7
    assert np.abs(mm @ mm.T - np.eye(8)).max() > 0.1


def test_nine_point_outputs_bit_for_bit():
    cases = [
        ([1] * 9, [4, 0, 0, 0, 0, 0, 0, 0, 0]),
        ([1, 0, 0, 0, 0, 0, 0, 0, 0], [0.25] * 9),
        ([0, 0, 0, 0, 0, 0, 0, 0, 1], [0.25, -0.25] * 4 + [0.25]),
        ([0, 0, 0, 0, 1, 0, 0, 0, 0], [0.5, 0, -0.5, 0, 0.5, 0, -0.5, 0, 0.5]),
    ]
    inputs = np.array([c[0] for c in cases], np.float32)
    outputs = brenvik.nine_point(inputs)
    assert outputs.shape == (4, 9) and outputs.dtype == np.float32
    assert outputs.view(np.uint32).tolist() == np.array([c[1] for c in cases], np.float32).view(np.uint32).tolist()
    np.testing.assert_array_equal(inputs, [c[0] for c in cases])  # the input is left alone

    ramp = brenvik.nine_point(np.arange(9, dtype=np.float32))
    listed = [16, -6.568536, 0, -0.8099573, 0, -0.3616157, 0, -0.2598915, 0]
    np.testing.assert_allclose(ramp, listed, rtol=6e-7, atol=6e-7)
    pi = np.arccos(np.longdouble(-1))
    n = np.arange(9)
    w = np.where((n == 0) | (n == 8), 0.5, 1.0).astype(np.longdouble)
    direct = [np.sum(w * n * np.cos(pi * n * k / np.longdouble(8))) / 2 for k in range(9)]
    np.testing.assert_allclose(ramp.astype(np.float64), np.array(direct, np.float64), atol=4e-6)
    np.testing.assert_allclose(brenvik.nine_point(ramp), np.arange(9), atol=1e-5)
