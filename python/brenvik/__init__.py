"""brenvik: the brenvik picture-coding engine as a numpy module.

Pictures are numpy arrays of shape (height, width, 3), dtype uint8, R, G, B,
top row first (as Pillow and imageio give them). The engine works on BMP
pixel arrays (B, G, R, rows in the file's order); to_pixel_array and
from_pixel_array convert explicitly, and every picture function takes
bottom_up=True, the row order in which a BMP of positive height stores its
pixels (and in which the engine therefore codes and measures them).

Failures of the engine raise brenvik.Error (a RuntimeError) with the
engine's message; wrong types, dtypes and shapes raise TypeError or
ValueError naming the argument. Nothing is printed.
"""

import concurrent.futures as _futures
import os as _os
import secrets as _secrets

import numpy as _np

from ._brenvik import *  # noqa: F401,F403
from ._brenvik import Error, _container_bytes, _picture_file_bytes  # noqa: F401
from ._brenvik import _picture_format_for_name


def write(path, picture, *, format=None, bottom_up=True):
    """Writes a picture to a BMP or PNG file, the format by the name's extension.

    path: str or os.PathLike; ".png" (in any case) writes an 8-bit RGB PNG,
      ".bmp" or a name without an extension the canonical 24-bit BMP (rows
      bottom-up when bottom_up, the default, else top-down with a negative
      height). Any other extension ("x.jpg") raises ValueError unless
      format says what to write.
    format: None (by the name), "bmp" or "png", as brenvik-tool's --format.
    picture: ndarray of uint8, shape (height, width, 3), R, G, B.

    The file is written to a temporary file beside the target and renamed
    when complete, so a failure leaves no partial file. Returns None.
    """
    path = _os.fspath(path)
    fmt = _picture_format_for_name(path, format)
    _write_whole_file(path, _picture_file_bytes(picture, fmt, bottom_up))


def encode_file(path, picture, transform="rdct", step=1.0, filter="edges", zstd=None, *, bottom_up=True):
    """Codes a picture into a brenvik-tool container file, as `brenvik-tool encode` writes it.

    With the defaults the file is version 1 (a 24-byte header and the
    engine's code stream), byte for byte the tool's; any other transform,
    step, filter or a zstd level gives version 2, which records the settings
    (both matrices, the step, the filter, the zstd stage) and a CRC-32C, so
    that decode_file needs no arguments. Arguments as for encode; the picture
    needs at least one pixel. Written to a temporary file beside the target
    and renamed when complete. Returns None.
    """
    data = _container_bytes(picture, transform, step, filter, zstd, bottom_up)
    _write_whole_file(_os.fspath(path), data)


def _write_whole_file(path, data):
    folder = _os.path.dirname(_os.path.abspath(path))
    while True:
        temporary = _os.path.join(folder, f".{_os.path.basename(path)}.{_secrets.token_hex(6)}.tmp")
        try:
            fd = _os.open(temporary, _os.O_WRONLY | _os.O_CREAT | _os.O_EXCL | _os.O_CLOEXEC, 0o666)
            break
        except FileExistsError:
            continue
    try:
        with _os.fdopen(fd, "wb") as out:
            out.write(data)
        _os.replace(temporary, path)
    except BaseException:
        _os.unlink(temporary)
        raise


_RATE_KEYS = {"code": "code_bpp", "zstd": "zstd_bpp", "entropy": "entropy_bpp"}


def rd(pictures, transforms=("rdct", "chebyshev", "walsh", "haar"), steps=(1, 2, 4, 8, 16, 32), jpeg=None, *,
       filter="edges", zstd_level=19, threads=None):
    """The rate-distortion run of brenvik-tool rd: one row per picture, transform and step.

    pictures: paths of BMP or PNG files (coded in their own row order, as the
      tool codes them) and/or pictures as (height, width, 3) uint8 arrays.
    transforms: names (see transform_names()), (8, 8) matrices or
      (forward, inverse) pairs. steps: quantizer steps. jpeg: JPEG qualities
      (1..100) for libjpeg-turbo's curve beside them, or None.
    filter: the decoder's edge filter ("edges", "inner", "none").
    zstd_level: the level of the zstd stage whose size is measured.
    threads: Python threads measuring at once (default: the processor count,
      at most 8); the results do not depend on it.

    Returns a list of dicts in the order pictures, then transforms (then
    JPEG), then steps, with the keys of measure plus file, transform (its
    name, "matrix N" for the N-th matrix given, or "jpeg"), step and quality
    (None where they do not apply). A picture that cannot be read raises
    brenvik.Error before anything is measured. curve() makes the curves of
    the rows for bd_rate and bd_psnr.
    """
    if isinstance(pictures, (str, _os.PathLike)) or (_np.ndim(pictures) == 3 and not isinstance(pictures, list)):
        pictures = [pictures]
    loaded = []
    for index, item in enumerate(pictures):
        if isinstance(item, (str, _os.PathLike)):
            loaded.append((_os.fspath(item), read(item), read_info(item)["bottom_up"]))
        else:
            loaded.append((f"picture {index}", item, True))
    transforms = [transforms] if isinstance(transforms, str) else list(transforms)
    names = [t if isinstance(t, str) else f"matrix {i}" for i, t in enumerate(transforms)]
    work = []
    for name, picture, bottom_up in loaded:
        for label, transform in zip(names, transforms):
            for step in steps:
                work.append(((name, label, float(step), None),
                             lambda p=picture, t=transform, s=step, b=bottom_up:
                             measure(p, t, s, filter, zstd_level, bottom_up=b)))
        for quality in jpeg or ():
            work.append(((name, "jpeg", None, int(quality)),
                         lambda p=picture, q=quality, b=bottom_up: measure_jpeg(p, q, bottom_up=b)))
    workers = threads or min(_os.cpu_count() or 1, 8)
    with _futures.ThreadPoolExecutor(max_workers=workers) as pool:
        measured = list(pool.map(lambda item: item[1](), work))
    rows = []
    for ((name, label, step, quality), _), values in zip(work, measured):
        row = {"file": name, "transform": label, "step": step, "quality": quality}
        row.update(values)
        rows.append(row)
    return rows


def curve(rows, transform, rate="zstd", psnr="psnr_y"):
    """The rate-distortion curve of one transform (or "jpeg") in rows of rd: a list of (rate, psnr).

    One point per step (or JPEG quality), as brenvik-tool rd makes it: the
    rate is the total bits over the total pixels of the files ("code",
    "zstd" or "entropy" bits per pixel; JPEG's is its file), the PSNR the
    mean over the files. Ready for bd_rate and bd_psnr.
    """
    if rate not in _RATE_KEYS:
        raise ValueError(f'rate: expected "code", "zstd" or "entropy", got "{rate}"')
    points = {}
    for row in rows:
        if row["transform"] != transform:
            continue
        key = row["quality"] if transform == "jpeg" else row["step"]
        bits = row["code_bpp" if transform == "jpeg" else _RATE_KEYS[rate]] * row["width"] * row["height"]
        total = points.setdefault(key, [0.0, 0, 0.0, 0])
        total[0] += bits
        total[1] += row["width"] * row["height"]
        total[2] += row[psnr]
        total[3] += 1
    if not points:
        raise ValueError(f'transform: no rows of "{transform}"')
    return [(bits / pixels, quality / files) for bits, pixels, quality, files in points.values()]


__all__ = [name for name in dir() if not name.startswith("_")]
