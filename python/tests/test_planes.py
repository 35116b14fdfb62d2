"""Planes, the colour and block transforms, the plane filters and the
resampling, checked against the engine's own picture entries and against
references formed in the test."""

import numpy as np
import pytest

import brenvik
from conftest import F6X5, bmp_picture, random_picture


@pytest.mark.parametrize("height, width", [(5, 6), (8, 8), (13, 21), (1, 1)])
@pytest.mark.parametrize("bottom_up", [True, False])
def test_planes_hold_the_pixels_in_the_pixel_arrays_order_and_come_back(height, width, bottom_up):
    picture = random_picture(height, width, height * width)
    planes = brenvik.load_planes(picture, bottom_up=bottom_up)
    assert planes.dtype == np.float32 and planes.shape == (3, (height + 7) // 8 * 8, (width + 7) // 8 * 8)
    rows = picture[::-1] if bottom_up else picture
    np.testing.assert_array_equal(planes[:, :height, :width], rows.transpose(2, 0, 1)[::-1])  # B, G, R
    # The extension repeats the last column, then the last row.
    np.testing.assert_array_equal(planes[:, :height, width:], np.repeat(planes[:, :height, width - 1 : width],
                                                                        planes.shape[2] - width, axis=2))
    np.testing.assert_array_equal(planes[:, height:, :], np.repeat(planes[:, height - 1 : height, :],
                                                                   planes.shape[1] - height, axis=1))
    back = brenvik.store_planes(planes, width, height, bottom_up=bottom_up)
    np.testing.assert_array_equal(back, picture)


def test_store_planes_rounds_halves_up_and_clamps():
    planes = np.zeros((3, 8, 8), np.float32)
    planes[2, 0, :5] = [0.5, 1.49999, -3, 300, np.nan]  # R of the first stored row
    picture = brenvik.store_planes(planes, 5, 1, bottom_up=False)
    assert picture[0, :, 0].tolist() == [1, 1, 0, 255, 0]


@pytest.mark.parametrize("source", ["f6x5", "random 19x11"])
def test_smooth_picture_is_the_chain_of_its_plane_steps(source):
    picture = bmp_picture(F6X5) if source == "f6x5" else random_picture(19, 11, 3)
    h, w, _ = picture.shape
    ycc = brenvik.colour_transform(brenvik.load_planes(picture), post_offset=(0, 128, 128))
    smoothed = brenvik.smooth_planes(ycc, width=w, height=h)
    bgr = brenvik.colour_transform(smoothed, brenvik.INVERSE_COLOUR_MATRIX, pre_offset=(0, -128, -128))
    np.testing.assert_array_equal(brenvik.store_planes(bgr, w, h), brenvik.smooth_picture(picture))
    assert not np.array_equal(brenvik.smooth_picture(picture), picture)


def test_block_transform_is_m_x_mt_per_block_with_any_matrix():
    rng = np.random.default_rng(4)
    planes = rng.uniform(-255, 255, (2, 16, 24)).astype(np.float32)
    matrix = rng.uniform(-1, 1, (8, 8)).astype(np.float32)
    got = brenvik.block_transform(planes, matrix)
    m = matrix.astype(np.float64)
    for p in range(2):
        for by in range(2):
            for bx in range(3):
                block = planes[p, 8 * by : 8 * by + 8, 8 * bx : 8 * bx + 8].astype(np.float64)
                np.testing.assert_allclose(got[p, 8 * by : 8 * by + 8, 8 * bx : 8 * bx + 8], m @ block @ m.T,
                                           rtol=1e-5, atol=1e-3)
    np.testing.assert_array_equal(brenvik.block_transform(planes, np.eye(8)), planes)
    rdct = brenvik.rdct_matrix()
    np.testing.assert_allclose(brenvik.block_transform(brenvik.block_transform(planes, rdct), rdct), planes,
                               atol=2e-3)
    with pytest.raises(ValueError, match=r"^matrix: expected shape \(8, 8\), got \(3, 3\)"):
        brenvik.block_transform(planes, np.eye(3))


def test_resampling_halves_the_chroma_planes_and_brings_them_back():
    rng = np.random.default_rng(5)
    half = rng.uniform(0, 255, (3, 8, 8)).astype(np.float32)
    planes = np.repeat(np.repeat(half, 2, axis=1), 2, axis=2)  # 16 x 16, constant on 2 x 2 squares
    down = brenvik.downsample_planes(planes)
    np.testing.assert_array_equal(down[0], planes[0])
    np.testing.assert_array_equal(down[1:, :8, :8], half[1:])
    up = brenvik.upsample_planes_by_copy(down)
    np.testing.assert_array_equal(up, planes)
    smooth = brenvik.upsample_planes_by_interpolation(down)
    np.testing.assert_array_equal(smooth[0], planes[0])
    assert np.abs(smooth[1:] - planes[1:]).max() < 255 and not np.array_equal(smooth, up)


def test_block_edge_filters_change_only_samples_beside_block_edges():
    rng = np.random.default_rng(6)
    planes = rng.uniform(100, 110, (3, 16, 16)).astype(np.float32)
    for name in ("smooth_block_edges", "blur_block_edges"):
        filtered = getattr(brenvik, name)(planes, first_plane=1, end_plane=2)
        np.testing.assert_array_equal(filtered[[0, 2]], planes[[0, 2]])
        changed = filtered[1] != planes[1]
        edge = np.zeros(16, bool)
        edge[[0, 7, 8, 15]] = True
        assert changed.any() and not (changed & ~edge[:, None] & ~edge[None, :]).any(), name
    inner = brenvik.smooth_inner_block_edges(planes, width=16, height=16)
    changed = (inner != planes).any(axis=0)
    inner_edge = np.isin(np.arange(16), [7, 8])  # the two samples each side of the one inner boundary
    assert changed.any() and not (changed & ~inner_edge[:, None] & ~inner_edge[None, :]).any()
    assert not np.array_equal(brenvik.blur_planes(planes), planes)


def test_plane_arguments_are_checked():
    with pytest.raises(TypeError, match="^planes: expected dtype float32, got float64"):
        brenvik.smooth_planes(np.zeros((3, 8, 8)))
    with pytest.raises(ValueError, match=r"^planes: \(3, 5, 5\) does not hold the whole 8x8 blocks of a 5 x 5 area"):
        brenvik.smooth_planes(np.zeros((3, 5, 5), np.float32))
    with pytest.raises(ValueError, match=r"^planes: expected shape \(components, rows, columns\) with 3 components"):
        brenvik.colour_transform(np.zeros((2, 8, 8), np.float32))
    with pytest.raises(ValueError, match="first_plane .. end_plane - 1 must exist"):
        brenvik.blur_planes(np.zeros((3, 8, 8), np.float32), first_plane=2, end_plane=4)
    with pytest.raises(ValueError, match="^a and b: planes of different shapes"):
        brenvik.psnr_planes(np.zeros((3, 8, 8), np.float32), np.zeros((2, 8, 8), np.float32))
    strided = np.zeros((3, 16, 16), np.float32)[:, ::2, ::2]
    strided[...] = np.arange(64, dtype=np.float32).reshape(8, 8)
    np.testing.assert_array_equal(brenvik.blur_planes(strided), brenvik.blur_planes(strided.copy()))
