"""The experiments from Python: named transforms, the zstd stage, the
measures, the rate-distortion run and the Bjøntegaard deltas, against the
other entries and against brenvik-tool rd."""

import csv
import io
import os
import subprocess

import numpy as np
import pytest

import brenvik
from conftest import bmp_picture, random_picture


def test_named_transforms_are_inverse_pairs_and_code_as_their_matrices():
    picture = random_picture(16, 24, 2)
    assert brenvik.transform_names() == ["rdct", "walsh", "haar", "chebyshev", "cospacket", "binomial", "identity"]
    for name in brenvik.transform_names():
        forward, inverse = brenvik.transform_pair(name)
        assert forward.dtype == np.float32 and forward.shape == (8, 8)
        np.testing.assert_array_equal(brenvik.transform_matrix(name), forward)
        assert np.abs(forward.astype(np.float64) @ inverse - np.eye(8)).max() < 1e-5, name
        assert brenvik.encode(picture, transform=name, step=3) == brenvik.encode(picture, transform=(forward, inverse),
                                                                                 step=3), name
    np.testing.assert_array_equal(brenvik.transform_matrix("rdct"), brenvik.rdct_matrix())
    # chebyshev is the orthonormal DCT-II.
    k, n = np.meshgrid(np.arange(8), np.arange(8), indexing="ij")
    dct2 = np.sqrt(np.where(k == 0, 1 / 8, 2 / 8)) * np.cos(np.pi * k * (2 * n + 1) / 16)
    np.testing.assert_allclose(brenvik.transform_matrix("chebyshev"), dct2, atol=1e-6)
    with pytest.raises(ValueError, match=r'^name: unknown transform "dft" \(known: rdct, walsh'):
        brenvik.transform_matrix("dft")


@pytest.mark.parametrize("entry", [brenvik.anchor_available, brenvik.anchor_settings])
def test_an_unknown_anchor_raises_naming_it(entry):
    with pytest.raises(ValueError, match=r'^name: unknown anchor "png"$'):
        entry("png")


def test_a_matrix_file_gives_its_pair(tmp_path):
    good = tmp_path / "scaled.txt"
    good.write_text("# twice the identity\n" + "\n".join(" ".join("2" if i == j else "0" for j in range(8))
                                                           for i in range(8)))
    forward, inverse = brenvik.read_transform_file(good)
    np.testing.assert_array_equal(forward, 2 * np.eye(8))
    np.testing.assert_array_equal(inverse, 0.5 * np.eye(8))
    bad = tmp_path / "short.txt"
    bad.write_text("1 2 3")
    with pytest.raises(ValueError, match=f"^{bad}: expected 64 or 128 numbers, found 3"):
        brenvik.read_transform_file(bad)


def test_zstd_packs_the_identical_stream(photos):
    picture = bmp_picture(photos[3])
    h, w, _ = picture.shape
    stream = brenvik.encode(picture, transform="haar", step=2)
    packed = brenvik.encode(picture, transform="haar", step=2, zstd=19)
    assert len(packed) < len(stream) / 2
    np.testing.assert_array_equal(brenvik.decode(packed, w, h, transform="haar", step=2, zstd=19),
                                  brenvik.decode(stream, w, h, transform="haar", step=2))
    damaged = bytearray(packed)
    damaged[len(damaged) // 2] ^= 0x10
    with pytest.raises(brenvik.Error, match="^compressed code stream is damaged$"):
        brenvik.decode(bytes(damaged), w, h, transform="haar", step=2, zstd=1)
    with pytest.raises(brenvik.Error, match="^compressed code stream is damaged$"):
        brenvik.decode(stream[:100], w, h, zstd=1)
    with pytest.raises(ValueError, match=r"^zstd: level 23 is outside"):
        brenvik.encode(picture, zstd=23)
    with pytest.raises(TypeError, match=r"^zstd: expected None or a zstd level"):
        brenvik.encode(picture, zstd=True)


def test_the_coefficient_stage_gives_back_the_identical_stream(photos):
    picture = bmp_picture(photos[2])
    h, w, _ = picture.shape
    stream = brenvik.encode(picture, step=8)
    staged = brenvik.encode(picture, step=8, entropy="ac")
    assert len(staged) < len(brenvik.encode(picture, step=8, entropy="zstd")) * 0.9
    np.testing.assert_array_equal(brenvik.decode(staged, w, h, step=8, entropy="ac"), brenvik.decode(stream, w, h, step=8))
    damaged = bytearray(staged)
    damaged[len(damaged) // 2] ^= 0x10
    with pytest.raises(brenvik.Error, match="^coefficient stage damaged$"):
        brenvik.decode(bytes(damaged), w, h, step=8, entropy="ac")
    with pytest.raises(brenvik.Error, match="^coefficient stage damaged$"):
        brenvik.decode(staged, w, h + 8, step=8, entropy="ac")
    with pytest.raises(ValueError, match=r'^entropy: expected None, "ac" or "zstd", got "lzma"'):
        brenvik.encode(picture, entropy="lzma")
    with pytest.raises(ValueError, match=r'^entropy: "ac" and a zstd level exclude each other'):
        brenvik.encode(picture, entropy="ac", zstd=3)


def test_measure_is_encode_decode_and_psnr(photos):
    picture = bmp_picture(photos[1])
    h, w, _ = picture.shape
    row = brenvik.measure(picture, "walsh", 4, "inner", 19)
    code = brenvik.encode(picture, "walsh", 4)
    assert row["code_bytes"] == len(code) and row["zstd_bytes"] == len(brenvik.encode(picture, "walsh", 4, zstd=19))
    assert row["code_bpp"] == 8 * len(code) / (w * h)
    psnr = brenvik.psnr(picture, brenvik.decode(code, w, h, "walsh", 4, "inner"))
    assert (row["psnr_y"], row["psnr_cb"], row["psnr_cr"]) == tuple(float(v) for v in psnr)
    assert row["psnr_ycbcr"] == pytest.approx((6 * row["psnr_y"] + row["psnr_cb"] + row["psnr_cr"]) / 8)
    assert 0 < row["entropy_bpp"] < row["zstd_bpp"] < row["code_bpp"]


def test_bjontegaard_deltas_of_curves_worked_out_by_hand():
    anchor = [(1.0, 30.0), (2.0, 33.5), (4.0, 36.0), (8.0, 39.25)]
    for method in ("pchip", "akima", "cubic"):
        assert brenvik.bd_rate(anchor, [(r * 0.9, p) for r, p in anchor], method) == pytest.approx(-10, abs=1e-9)
        assert brenvik.bd_psnr(anchor, [(r, p + 1) for r, p in anchor], method) == pytest.approx(1, abs=1e-9)
        assert brenvik.bd_rate(anchor, list(reversed(anchor)), method) == pytest.approx(0, abs=1e-9)
    with pytest.raises(ValueError, match="^no BD-rate: anchor curve has fewer than four points$"):
        brenvik.bd_rate(anchor[:3], anchor, "cubic")
    with pytest.raises(ValueError, match='^method: expected "pchip", "akima" or "cubic", got "spline"$'):
        brenvik.bd_rate(anchor, anchor, "spline")
    row = brenvik.bd(anchor, [(r * 1.1, p + 0.5) for r, p in anchor])
    assert row["overlap"] == (30.5, 39.25) and row["warnings"] == []
    with pytest.raises(ValueError, match="^no BD-PSNR: .*rate ranges do not overlap"):
        brenvik.bd_psnr(anchor, [(r * 100, p) for r, p in anchor])
    with pytest.raises(TypeError, match=r"^test: expected a sequence of \(rate, psnr\) pairs"):
        brenvik.bd_rate(anchor, [1, 2, 3, 4])


@pytest.mark.skipif("BRENVIK_TOOL" not in os.environ, reason="needs the brenvik-tool of the build")
def test_rd_gives_the_rows_and_deltas_of_brenvik_tool_rd(photos, tmp_path):
    files = [str(p) for p in photos[:2]]
    steps, qualities = [1, 2, 4, 8], [50, 75, 90, 95] if brenvik.jpeg_available() else []
    table = tmp_path / "rd.csv"
    jpeg_options = ["--jpeg", ",".join(map(str, qualities))] if qualities else []
    printed = subprocess.run([os.environ["BRENVIK_TOOL"], "rd", "--steps", "1,2,4,8", "-j", "4", "--csv", str(table),
                              "--metric", "psnr-y,ms-ssim", *jpeg_options, *files],
                             capture_output=True, text=True, check=True).stdout
    rows = brenvik.rd(files, steps=steps, jpeg=qualities or None, threads=4)
    tool_rows = list(csv.DictReader(io.StringIO(table.read_text())))
    assert len(rows) == len(tool_rows) == 2 * (4 * len(steps) + len(qualities))
    keys = ["code_bytes", "zstd_bytes", "entropy_bpp", "psnr_y", "psnr_cb", "psnr_cr", "psnr_ycbcr"]
    for row, tool in zip(rows, tool_rows):
        assert (row["file"], row["curve"], row["filter"]) == (tool["file"], tool["curve"], tool["filter"])
        assert f"{row['ssim_y']:.6f}" == tool["ssim_y"] and f"{row['ms_ssim_y']:.6f}" == tool["ms_ssim_y"]
        for key in keys:
            if tool[key] == "":
                continue
            value = row[key]
            assert f"{value:.4f}" == tool[key] if isinstance(value, float) else str(value) == tool[key], key
    for metric, table in zip(("psnr-y", "ms-ssim"), printed.split("BD against rdct")[1:]):
        deltas = table.splitlines()[2:]
        anchor = brenvik.curve(rows, "rdct", metric=metric)
        for line in deltas:
            if not line.strip():
                break
            name, rate, mean, interval, extremes, db = line.split()[:6]
            test = brenvik.curve(rows, name, metric=metric)
            assert f"{brenvik.bd_rate(anchor, test):.2f}" == rate, name
            assert f"{brenvik.bd_psnr(anchor, test):.3f}" == db, name
        assert len([line for line in deltas if line.strip()]) >= 3


def test_rd_takes_arrays_and_matrices_and_threads_change_nothing():
    pictures = [random_picture(16, 16, s) for s in range(3)]
    transforms = ["rdct", brenvik.transform_pair("haar")]
    one = brenvik.rd(pictures, transforms=transforms, steps=[1, 8], threads=1)
    many = brenvik.rd(pictures, transforms=transforms, steps=[1, 8], threads=8)
    strip = lambda rows: [{k: v for k, v in r.items() if not k.endswith("mpixel_s")} for r in rows]  # noqa: E731
    assert strip(one) == strip(many)
    assert [(r["file"], r["transform"], r["step"]) for r in one[:4]] == [
        ("picture 0", "rdct", 1.0), ("picture 0", "rdct", 8.0), ("picture 0", "matrix 1", 1.0),
        ("picture 0", "matrix 1", 8.0)]
    with pytest.raises(ValueError, match='^transform: no rows of "walsh"'):
        brenvik.curve(one, "walsh")
    with pytest.raises(ValueError, match='^rate: expected "ac", "code", "zstd", "entropy" or "file", got "bits"$'):
        brenvik.curve(one, "rdct", rate="bits")
    with pytest.raises(ValueError, match='^metric: expected "psnr-y", "psnr-yuv", "ssim" or "ms-ssim", got "vmaf"$'):
        brenvik.curve(one, "rdct", metric="vmaf")
