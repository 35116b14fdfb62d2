"""encode and decode: with the defaults they are the engine's encodePicture
and decodePicture byte for byte; other transforms, steps and filters."""

import numpy as np
import pytest

import brenvik
from conftest import F6X5, bmp_picture, bmp_pixel_array, random_picture


def test_the_defaults_give_the_descriptor_coders_bytes_on_the_photos(photos):
    for path in photos:
        picture = bmp_picture(path)
        pixels, width, height = bmp_pixel_array(path)
        code = brenvik.encode(picture)
        assert code == brenvik.encode_picture(pixels, width), path.name
        decoded, used = brenvik.decode_picture(code, width, abs(height))
        assert used == len(code)
        np.testing.assert_array_equal(brenvik.decode(code, width, abs(height)),
                                      brenvik.from_pixel_array(decoded, width, bottom_up=height > 0))


def test_the_row_order_is_the_pixel_arrays():
    picture = bmp_picture(F6X5)
    for bottom_up in (True, False):
        pixels = brenvik.to_pixel_array(picture, bottom_up=bottom_up)
        code = brenvik.encode(picture, bottom_up=bottom_up)
        assert code == brenvik.encode_picture(pixels, 6)
        back = brenvik.decode(code, 6, 5, bottom_up=bottom_up)
        np.testing.assert_array_equal(back, brenvik.from_pixel_array(brenvik.decode_picture(code, 6, 5)[0], 6,
                                                                     bottom_up=bottom_up))
    assert brenvik.encode(picture, bottom_up=True) != brenvik.encode(picture, bottom_up=False)


def test_steps_trade_bytes_for_quality(photos):
    picture = bmp_picture(photos[0])
    h, w, _ = picture.shape
    sizes, qualities = [], []
    for step in (1, 4, 16):
        code = brenvik.encode(picture, step=step)
        decoded = brenvik.decode(code, w, h, step=step, filter="none")
        sizes.append(len(code))
        qualities.append(float(brenvik.psnr(picture, decoded)[0]))
    assert sizes[0] > sizes[1] > sizes[2] and qualities[0] > qualities[1] > qualities[2] > 20
    # The step is one of the settings: decoding with another misreads the code.
    code = brenvik.encode(picture, step=4)
    assert brenvik.psnr(picture, brenvik.decode(code, w, h, step=1, filter="none"))[0] < qualities[1] - 3


def test_any_matrix_codes_and_the_filters_differ():
    picture = random_picture(24, 32, 9)
    picture[:, :16] = (40, 200, 90)
    walsh = brenvik.walsh_matrix()
    code = brenvik.encode(picture, transform=(walsh, walsh.T))
    plain = brenvik.decode(code, 32, 24, transform=(walsh, walsh.T), filter="none")
    assert brenvik.psnr(picture, plain)[0] > 45
    pictures = {f: brenvik.decode(code, 32, 24, transform=(walsh, walsh.T), filter=f) for f in ("edges", "inner", "none")}
    assert len({p.tobytes() for p in pictures.values()}) == 3
    # The RDCT by name, as a pair and as a matrix inverted by bordering.
    rdct = brenvik.rdct_matrix()
    assert brenvik.encode(picture, transform=(rdct, rdct)) == brenvik.encode(picture)
    inverted = brenvik.invert_matrix8(rdct).astype(np.float32)
    code = brenvik.encode(picture, transform=rdct)
    np.testing.assert_array_equal(brenvik.decode(code, 32, 24, transform=rdct),
                                  brenvik.decode(code, 32, 24, transform=(rdct, inverted)))
    # Bordering does not pivot: a matrix with a zero leading minor needs its inverse given.
    with pytest.raises(ValueError, match=r"pass the pair \(forward, inverse\)"):
        brenvik.encode(picture, transform=walsh)


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"transform": "fourier"}, ValueError, r'^transform: unknown transform "fourier"'),
        ({"transform": np.eye(3)}, ValueError, r"^transform: expected shape \(8, 8\)"),
        ({"transform": np.zeros((8, 8))}, ValueError, r"^transform: the matrix cannot be inverted"),
        ({"transform": np.full((8, 8), np.inf)}, ValueError, r"^transform: entry \(0, 0\) is not a finite"),
        ({"transform": (np.eye(8),)}, ValueError, r"^transform: expected a name, a matrix or a pair"),
        ({"step": 0}, ValueError, r"^step: expected a finite positive"),
        ({"step": -1}, ValueError, r"^step: expected a finite positive"),
        ({"step": float("nan")}, ValueError, r"^step: expected a finite positive"),
        ({"step": 1e-60}, ValueError, r"^step: expected a finite positive"),
        ({"filter": "sharpen"}, ValueError, r'^filter: expected "edges", "inner" or "none"'),
    ],
    ids=lambda v: str(v)[:40],
)
def test_bad_settings_are_refused_naming_the_argument(arguments, error, message):
    picture = random_picture(8, 8, 1)
    with pytest.raises(error, match=message):
        brenvik.encode(picture, **arguments)
    with pytest.raises(error, match=message):
        brenvik.decode(b"", 8, 8, **arguments)


def test_decode_takes_exactly_one_pictures_code():
    picture = bmp_picture(F6X5)
    code = brenvik.encode(picture)
    with pytest.raises(ValueError, match=r"^data: 3 bytes follow the code of a 6 x 5 picture"):
        brenvik.decode(code + b"\0\0\0", 6, 5)
    with pytest.raises(brenvik.Error, match="^code file ends inside a picture$"):
        brenvik.decode(code, 6, 9)
    assert brenvik.coding_threads() >= 1
