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

import os as _os
import secrets as _secrets

from ._brenvik import *  # noqa: F401,F403
from ._brenvik import Error, _picture_file_bytes  # noqa: F401


def write(path, picture, *, bottom_up=True):
    """Writes a picture to a BMP or PNG file, the format by the name's extension.

    path: str or os.PathLike; ".png" (in any case) writes an 8-bit RGB PNG,
      anything else the canonical 24-bit BMP (rows bottom-up when bottom_up,
      the default, else top-down with a negative height).
    picture: ndarray of uint8, shape (height, width, 3), R, G, B.

    The file is written to a temporary file beside the target and renamed
    when complete, so a failure leaves no partial file. Returns None.
    """
    path = _os.fspath(path)
    fmt = "png" if path.lower().endswith(".png") else "bmp"
    data = _picture_file_bytes(picture, fmt, bottom_up)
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


__all__ = [name for name in dir() if not name.startswith("_")]
