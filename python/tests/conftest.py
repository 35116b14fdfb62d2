"""Shared fixtures of the module's tests: the project's pictures, read the
slow obvious way (24-bit BMPs only), so that the module is checked against
the files' own bytes."""

import os
import struct
from pathlib import Path

import numpy as np
import pytest

import brenvik

ROOT = Path(__file__).resolve().parents[2]
# The corpus of real pictures (photos/, bmpsuite/), where the build says it is.
CORPUS = Path(os.environ.get("BRENVIK_CORPUS_DIR", ROOT / "../shared/corpus"))
PHOTOS = sorted((CORPUS / "photos").glob("*.bmp"))
F6X5 = ROOT / "tests/data/f6x5.bmp"


def bmp_pixel_array(path):
    """(pixels, width, height) of a 24-bit BMP: the pixel array exactly as the
    file stores it, shape (rows, stride), and the header's signed height."""
    data = Path(path).read_bytes()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, path
    stride = (width * 24 + 31) // 32 * 4
    rows = abs(height)
    pixels = np.frombuffer(data, np.uint8, rows * stride, offset).reshape(rows, stride)
    return pixels.copy(), width, height


def bmp_picture(path):
    """The picture of a 24-bit BMP: (height, width, 3), R, G, B, top row first."""
    pixels, width, height = bmp_pixel_array(path)
    bgr = pixels[:, : 3 * width].reshape(abs(height), width, 3)
    rgb = bgr[:, :, ::-1]
    return np.ascontiguousarray(rgb[::-1] if height > 0 else rgb)


@pytest.fixture(scope="session")
def photos():
    assert PHOTOS, f"the corpus photos are missing: no {CORPUS}/photos/*.bmp (BRENVIK_CORPUS_DIR)"
    return PHOTOS


@pytest.fixture(scope="session")
def f6x5():
    return bmp_picture(F6X5)


def float_bits(x):
    return int(np.float32(x).view(np.uint32))


def extended_bits(x):
    """The 80 bits of an x87 extended value (numpy.longdouble), without the padding bytes."""
    return np.longdouble(x).tobytes()[:10]


def random_picture(height, width, seed):
    return np.random.default_rng(seed).integers(0, 256, (height, width, 3), dtype=np.uint8)


__all__ = ["ROOT", "CORPUS", "PHOTOS", "F6X5", "bmp_pixel_array", "bmp_picture", "float_bits", "extended_bits", "random_picture", "brenvik"]
