"""The experiments' metrics and Bjontegaard methods against the field's own
implementations: SSIM against scikit-image on the photos, PCHIP and Akima
BD-rates against scipy's interpolants."""

import numpy as np
import pytest

import brenvik

skimage_metrics = pytest.importorskip("skimage.metrics", reason="needs scikit-image (python3-skimage)")
interpolate = pytest.importorskip("scipy.interpolate", reason="needs scipy (python3-scipy)")


def luma(picture):
    """The Y plane the engine measures: its forward colour matrix on the float planes."""
    planes = brenvik.load_planes(picture)
    ycc = brenvik.colour_transform(planes, post_offset=(0, 128, 128))
    height, width = picture.shape[:2]
    return ycc[0, :height, :width].astype(np.float64)


def test_ssim_is_scikit_images_on_the_photos(photos):
    rows = brenvik.rd(photos, transforms=["rdct"], steps=[12], threads=4)
    assert len(rows) == len(photos)
    for path, row in zip(photos, rows):
        picture = brenvik.read(path)
        decoded = brenvik.decode(brenvik.encode(picture, "rdct", 12, "none"), picture.shape[1], picture.shape[0],
                                 "rdct", 12, "none")
        first, second = luma(picture), luma(decoded)
        expected = skimage_metrics.structural_similarity(first, second, gaussian_weights=True, sigma=1.5,
                                                         use_sample_covariance=False, data_range=255)
        ssim, ms_ssim = brenvik.ssim(first, second)
        assert abs(ssim - expected) < 1e-6, path
        assert abs(row["ssim_y"] - expected) < 1e-6, path
        assert 0.9 < expected < ssim + 1e-6 and expected < 1
        assert expected < ms_ssim < 1
    # The same plane: 1; a plane too small for the window or the five scales: NaN.
    plane = luma(brenvik.read(photos[0]))
    assert brenvik.ssim(plane, plane) == (1.0, 1.0)
    small = brenvik.ssim(plane[:100, :100], plane[:100, :100] + 1)
    assert small[0] < 1 and np.isnan(small[1])
    assert np.isnan(brenvik.ssim(plane[:10, :50], plane[:10, :50])[0])


def scipy_bd_rate(anchor, test, interpolant):
    """BD-rate with log10(rate) interpolated over the PSNR by scipy."""
    def fit(points):
        points = sorted(points, key=lambda p: p[1])
        return interpolant([p[1] for p in points], [np.log10(p[0]) for p in points])
    low = max(min(p[1] for p in anchor), min(p[1] for p in test))
    high = min(max(p[1] for p in anchor), max(p[1] for p in test))
    a, t = fit(anchor), fit(test)
    grid = np.linspace(low, high, 20001)
    mean = np.trapz(t(grid) - a(grid), grid) / (high - low)
    return (10 ** mean - 1) * 100


@pytest.mark.parametrize("method, interpolant", [("pchip", "PchipInterpolator"), ("akima", "Akima1DInterpolator")])
def test_the_interpolating_methods_are_scipys(method, interpolant):
    anchor = [(0.2, 28.0), (0.35, 30.5), (0.6, 33.2), (1.0, 35.9), (1.7, 38.6), (2.9, 41.4), (5.0, 44.0)]
    test = [(0.25, 29.1), (0.4, 31.0), (0.7, 34.6), (1.1, 36.2), (2.2, 40.9), (3.0, 41.2), (6.0, 45.0)]
    expected = scipy_bd_rate(anchor, test, getattr(interpolate, interpolant))
    assert brenvik.bd_rate(anchor, test, method) == pytest.approx(expected, abs=1e-6)
    assert brenvik.bd(anchor, test, method)["bd_rate"] == pytest.approx(expected, abs=1e-6)
