"""Nothing reaches standard output, and a failure never ends the interpreter:
a fresh interpreter runs every entry that prints or fails in the engine."""

import os
import subprocess
import sys
import textwrap

SCRIPT = textwrap.dedent(
    """
    import numpy as np
    import brenvik
    picture = np.random.default_rng(1).integers(0, 256, (9, 13, 3), dtype=np.uint8)
    brenvik.rdct_matrix()
    code = brenvik.encode_picture(brenvik.to_pixel_array(picture), 13)  # buildRdctMatrix prints a header
    for damaged in (code[:7], b"\\xff" * 800):  # 768 coefficients: long enough, but damaged
        try:
            brenvik.decode_picture(damaged, 13, 9)
        except brenvik.Error as failure:       # the engine would print "Error: ..." and exit
            print(failure, file=__import__("sys").stderr)
    try:
        brenvik.read_code_words(b"\\x80", 1)
    except brenvik.Error:
        pass
    brenvik.psnr(picture, picture)
    print("alive", file=__import__("sys").stderr)
    """
)


def test_no_output_on_standard_output_and_the_interpreter_lives_on():
    env = dict(os.environ)
    result = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr.decode()
    assert result.stdout == b""
    assert result.stderr.decode().splitlines() == [
        "code file ends inside a picture",
        "code word longer than five bytes",
        "alive",
    ]
