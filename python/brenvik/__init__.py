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

from ._brenvik import *  # noqa: F401,F403
from ._brenvik import Error, __doc__ as _engine_doc  # noqa: F401

__all__ = [name for name in dir() if not name.startswith("_")]
