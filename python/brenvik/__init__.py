"""brenvik: the brenvik picture-coding engine as a numpy module.

Pictures are numpy arrays of shape (height, width, 3), dtype uint8, R, G, B,
top row first (as Pillow and imageio give them). The engine works on BMP
pixel arrays (B, G, R, rows in the file's order); to_pixel_array and
from_pixel_array convert explicitly, and every picture function takes
bottom_up=True, the row order in which a BMP of positive height stores its
pixels (and in which the engine therefore codes and measures them).

Every error brenvik raises is a brenvik.Error. Failures of the engine and
refused files raise brenvik.Error itself (a RuntimeError) with the engine's
or the reader's message. Files that cannot be opened, read or written raise
brenvik.FileError, an OSError with errno and filename, or its subclasses
NotFoundError (a FileNotFoundError), AccessError (a PermissionError) and
DirectoryError (an IsADirectoryError). Wrong dtypes and types raise
brenvik.ArgumentTypeError (a TypeError), wrong shapes, sizes and settings
brenvik.ArgumentError (a ValueError), naming the argument. Nothing is
printed.
"""

import hashlib as _hashlib
import os as _os

import numpy as _np

try:
    from ._brenvik import *  # noqa: F401,F403
except ModuleNotFoundError as _missing:
    if _missing.name != __name__ + "._brenvik":
        raise
    raise ModuleNotFoundError(
        f"brenvik's compiled part (brenvik._brenvik) is not built beside {_os.path.dirname(__file__)}: "
        "this is the module's source folder. Build it with `cmake --workflow --preset release` in the project "
        "root and put build/release/python on PYTHONPATH, or install it with "
        "`/usr/bin/python3 -m venv --system-site-packages env && "
        "env/bin/pip install --no-build-isolation --no-index ./python` (docs/python.md)",
        name=_missing.name) from None
from ._brenvik import Error, __version__, _container_bytes, _picture_file_bytes  # noqa: F401
from ._brenvik import _pool, _report, _store_rows, _sweep, _write_file  # noqa: F401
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

    Written as brenvik-tool writes its outputs: to an unnamed temporary file
    beside the target that gets its name when complete, so a failure or a
    signal leaves no partial file; an existing device or pipe (/dev/null, a
    FIFO) is written in place, a symbolic link is followed (the file it leads
    to is replaced, the link stays), and a replaced file keeps its permission
    bits. An OS failure raises brenvik.FileError (NotFoundError, AccessError,
    DirectoryError) naming the target. Returns None.
    """
    path = _os.fspath(path)
    fmt = _picture_format_for_name(path, format)
    _write_whole_file(path, _picture_file_bytes(picture, fmt, bottom_up))


def encode_file(path, picture, transform="rdct", step=1.0, filter="edges", zstd=None, *, bottom_up=True, version=2,
                entropy=None):
    """Codes a picture into a brenvik-tool container file, as `brenvik-tool encode` writes it.

    The file is version 2, byte for byte the tool's: it records the settings
    (both matrices, the step, the filter, the zstd stage) and a CRC-32C of
    the whole file, so that decode_file needs no arguments and a damaged
    byte is found. version=1 writes the old 24-byte header without a
    checksum (as `brenvik-tool encode --container-version 1`), for the
    default settings only. Arguments as for encode (entropy="ac" stores the
    coefficient stage, as `brenvik-tool encode --entropy ac`; "zstd" is
    zstd=19); the picture needs at least one pixel. Written as write()
    writes. Returns None.
    """
    data = _container_bytes(picture, transform, step, filter, zstd, bottom_up, version, entropy)
    _write_whole_file(_os.fspath(path), data)


def _write_whole_file(path, data):
    # brenvik::io's output files, as brenvik-tool writes: complete or not at
    # all, a device or pipe written in place, a link followed, the mode kept.
    _write_file(_os.fsencode(path), data)


def rd(pictures, transforms=("rdct", "chebyshev", "walsh", "haar"), steps=(0.5, 1, 2, 4, 8, 16, 32, 64), jpeg=None, *,
       anchors=(), filter="none", zstd_level=19, threads=None, db=None):
    """The rate-distortion sweep of brenvik-tool rd: one row per picture, curve and point.

    pictures: paths of BMP or PNG files (coded in their own row order, as the
      tool codes them) and/or pictures as (height, width, 3) uint8 arrays.
    transforms: names (see transform_names()), (8, 8) matrices or
      (forward, inverse) pairs. steps: quantizer steps.
    jpeg: qualities (1..100) of the jpeg anchor, or None.
    anchors: anchor names (see anchor_names()), each over its default sweep
      (anchor_settings(name)), or a dict of name: settings.
    filter: the decoder's edge filter ("edges", "inner", "none", the default
      of the experiments, or "all": one curve per filter, named
      "transform/filter").
    zstd_level: the level of the zstd stage whose size is measured.
    threads: codings at once on the coding threads (default: the coding
      threads' count); the results do not depend on it.
    db: a results database file (as brenvik-tool rd --db FILE; pictures
      given by path): points stored there are taken from it, and every row
      measured is stored in it.

    The sweep is the library's (the same as brenvik-tool rd's). Returns a
    list of dicts in the order pictures, then curves (transforms, then
    anchors), then points, with the keys of measure plus file, curve and
    transform (its name: the transform's, "matrix N" for the N-th matrix
    given, with "/filter" under "all", or the anchor's), filter, codec
    ("brenvik" or the anchor's name), setting, step and quality (None where
    they do not apply), file_bytes, file_bpp (the stream; anchors: their
    file), entropy_bits, ssim_y, ms_ssim_y and error (None, or why a coding
    failed; then the measures are absent). A picture that cannot be read
    raises brenvik.Error before anything is measured. curve() pools the rows
    into curves for bd_rate, bd_psnr and bd.
    """
    if isinstance(pictures, (str, _os.PathLike)) or (_np.ndim(pictures) == 3 and not isinstance(pictures, list)):
        pictures = [pictures]
    loaded = []
    for index, item in enumerate(pictures):
        if isinstance(item, (str, _os.PathLike)):
            loaded.append((_os.fspath(item), read(item), read_info(item)["bottom_up"]))
        else:
            loaded.append((f"picture {index}", item, True))
    curves = _rd_curves(transforms, steps, jpeg, anchors, filter)
    hashes = None
    if db is not None:
        if not all(isinstance(item, (str, _os.PathLike)) for item in pictures):
            raise ValueError("db: the points of a picture are kept under its file's hash: give pictures by path")
        hashes = [_file_hash(item) for item in pictures]
        db = _os.fspath(db)
    return _finish_rows(_sweep(loaded, curves, zstd_level, threads or 0, db, hashes), filter)


def _file_hash(path):
    """The SHA-256 of a file (or of bytes) in hex: the key of a picture's points."""
    if isinstance(path, (bytes, bytearray, memoryview)):
        return _hashlib.sha256(path).hexdigest()
    digest = _hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _rd_curves(transforms, steps, jpeg, anchors, filter):
    """The curves of rd, as _sweep takes them."""
    transforms = [transforms] if isinstance(transforms, str) else list(transforms)
    names = [t if isinstance(t, str) else f"matrix {i}" for i, t in enumerate(transforms)]
    filters = ["edges", "inner", "none"] if filter == "all" else [filter]
    curves = []
    for name, transform in zip(names, transforms):
        for f in filters:
            curves.append((f"{name}/{f}" if filter == "all" else name, "brenvik", transform, f, list(steps), "steps"))
    chosen = dict(anchors) if isinstance(anchors, dict) else {a: None for a in anchors}
    if jpeg is not None:
        chosen = {"jpeg": list(jpeg), **{k: v for k, v in chosen.items() if k != "jpeg"}}
    for name, settings in chosen.items():
        if name not in anchor_names():
            raise ValueError(f'anchors: unknown anchor "{name}" (the anchors are {", ".join(anchor_names())})')
        option = "jpeg" if name == "jpeg" and jpeg is not None else "anchors"
        curves.append((name, name, None, "", list(anchor_settings(name) if settings is None else settings), option))
    return curves


def _finish_rows(rows, filter):
    """_sweep's rows with the keys rd adds: transform, filter, step, quality."""
    for row in rows:
        brenvik_curve = row["codec"] == "brenvik"
        row["transform"] = row["curve"]
        row["filter"] = row["curve"].rsplit("/", 1)[1] if filter == "all" and brenvik_curve else (
            filter if brenvik_curve else "")
        row["step"] = float(row["setting"]) if brenvik_curve else None
        row["quality"] = int(row["setting"]) if row["curve"] == "jpeg" else None
    return rows


def curve(rows, transform, rate="ac", metric="psnr-y"):
    """The rate-distortion curve of one curve of rd's rows: a list of (rate, value).

    One point per step (or anchor setting) where every file was measured,
    pooled as brenvik-tool rd pools them (the library's pooling): the rate is
    the total bits over the total pixels ("ac", the coefficient stage, the
    default; "code", "zstd", "entropy" (the static zero-order entropy per
    plane and block position: a reference, not a bound) or "file" bits per
    pixel; an anchor's is its file), PSNR from the summed
    squared errors, SSIM and MS-SSIM the pixel-weighted means, the value in
    dB of the metric ("psnr-y", "psnr-yuv", "ssim", "ms-ssim": SSIM-type as
    -10 log10(1 - value)). Ready for bd_rate, bd_psnr and bd.
    """
    points = {}
    for row in rows:
        if row["transform"] == transform:
            points.setdefault(row["setting"], []).append(row)
    if not points:
        raise ValueError(f'transform: no rows of "{transform}"')
    pooled = [_pool(members, rate, metric) for members in points.values()]
    return [(r, v) for r, v, failed in pooled if failed == 0]


def report(rows, pictures, dir, *, anchor="rdct", rate="ac", metrics=("psnr-y",), bd="pchip", transforms=None,
           zstd_level=19, threads=None):
    """Writes the report of brenvik-tool rd --report for rows of rd into the folder dir; returns dir.

    rows: the rows rd returned. pictures: what rd was given (paths and/or
      arrays, in the same order; rows name a path by its os.fspath and the
      N-th array "picture N"). anchor: the curve the BD tables and the crops
      are against (a curve's name; a transform's name also finds its
      "/none" curve). rate: "ac", "code", "zstd", "entropy" or "file" (an anchor's
      is its file; "ac", the default, the coefficient stage). metrics: those of the plots and BD tables ("psnr-y",
      "psnr-yuv", "ssim", "ms-ssim"). bd: "pchip", "akima" or "cubic".
      transforms: what rd was given, when it held matrices (the rows name
      them "matrix N"). zstd_level: as given to rd (shown). threads: codings
      at once for the pictures the report codes again.

    The folder opens in a browser from disk: index.html with the plots (SVG)
    and pictures (PNG) beside it, made by the same library code as the
    tool's. It appears whole or not at all; an existing folder is replaced
    only when it is empty or an earlier report (FileExistsError otherwise).
    """
    if isinstance(pictures, (str, _os.PathLike)) or (_np.ndim(pictures) == 3 and not isinstance(pictures, list)):
        pictures = [pictures]
    rows = list(rows)
    if not rows:
        raise ValueError("rows: no rows to report")
    loaded, index_of = [], {}
    for index, item in enumerate(pictures):
        if isinstance(item, (str, _os.PathLike)):
            name = _os.fspath(item)
            loaded.append((name, read(item), read_info(item)["bottom_up"]))
        else:
            name = f"picture {index}"
            loaded.append((name, item, True))
        index_of[name] = index
    given = [transforms] if isinstance(transforms, str) else list(transforms or ())
    names = list(dict.fromkeys(row["curve"] for row in rows))
    settings_of = {name: list(dict.fromkeys(row["setting"] for row in rows if row["curve"] == name)) for name in names}
    curves = []
    for name in names:
        first = next(row for row in rows if row["curve"] == name)
        if first["codec"] != "brenvik":
            curves.append((name, first["codec"], None, "", settings_of[name], "anchors"))
            continue
        filter = first.get("filter") or "none"
        base = name[: -len(filter) - 1] if name.endswith("/" + filter) else name
        if base in transform_names():
            transform = base
        elif base.startswith("matrix ") and base[7:].isdigit() and int(base[7:]) < len(given):
            transform = given[int(base[7:])]
        else:
            raise ValueError(f'transforms: the rows name "{base}", which is neither a transform name nor a matrix given')
        curves.append((name, "brenvik", transform, filter, settings_of[name], "steps"))
    chosen = anchor if anchor in names else f"{anchor}/none"
    if chosen not in names:
        raise ValueError(f'anchor: "{anchor}" is not among the rows\' curves ({", ".join(names)})')
    converted = []
    for row in rows:
        if row["file"] not in index_of:
            raise ValueError(f'pictures: the rows name "{row["file"]}", which is not among the pictures')
        converted.append((index_of[row["file"]], names.index(row["curve"]),
                          settings_of[row["curve"]].index(row["setting"]), row))
    brenvik_names = [c[0] for c in curves if c[1] == "brenvik"]
    anchor_curves = [c[0] for c in curves if c[1] != "brenvik"]
    steps = list(dict.fromkeys(s for c in curves if c[1] == "brenvik" for s in c[4]))
    filters = list(dict.fromkeys(c[3] for c in curves if c[1] == "brenvik"))
    shown = [
        ("transforms", ",".join(dict.fromkeys(c[0][: -len(c[3]) - 1] if c[0].endswith("/" + c[3]) else c[0]
                                              for c in curves if c[1] == "brenvik"))),
        ("steps", ",".join(f"{s:g}" for s in steps)),
        ("anchors", ",".join(anchor_curves) if anchor_curves else "none"),
        ("edge filter", filters[0] if len(filters) == 1 else "all"),
        ("zstd level", str(zstd_level)),
        ("BD method", bd),
    ]
    if not brenvik_names:
        shown[0] = ("transforms", "")
    command = (f"brenvik.report(rows, pictures, {_os.fspath(dir)!r}, anchor={anchor!r}, rate={rate!r}, "
               f"metrics={tuple(metrics)!r}, bd={bd!r}) over {len(rows)} rows of brenvik.rd")
    _report(loaded, curves, converted, _os.fspath(dir), rate, list(metrics), bd, names.index(chosen), command, shown,
            threads or 0)
    return dir


from ._distributed_sweep import sweep  # noqa: E402

__all__ = [name for name in dir() if not name.startswith("_")]
