"""The Python example of docs/python.md is python/examples/chebyshev_steps.py,
and it prints the table the page shows and draws its curve (Agg backend)."""

import os
import re
import subprocess
import sys

import brenvik
from conftest import CORPUS, ROOT

EXAMPLE = ROOT / "python/examples/chebyshev_steps.py"


def page_blocks():
    return re.findall(r"```(\w*)\n(.*?)```", (ROOT / "docs/python.md").read_text(), re.S)


def test_the_page_shows_the_example_and_what_it_prints(tmp_path):
    blocks = page_blocks()
    code = next(body for kind, body in blocks if kind == "python" and "chebyshev" in body)
    assert code.strip() == EXAMPLE.read_text().split("\n\n", 1)[1].strip()
    shown = next(body for kind, body in blocks if body.startswith("$ PYTHONPATH="))
    command, *table = shown.strip().splitlines()
    assert command.endswith("python/examples/chebyshev_steps.py")

    source = EXAMPLE.read_text().replace('"../shared/corpus/', f'"{CORPUS}/')
    package = os.path.dirname(os.path.dirname(brenvik.__file__))  # the module under test
    env = dict(os.environ, PYTHONPATH=package, MPLBACKEND="Agg", MPLCONFIGDIR=str(tmp_path / "mpl"))
    run = subprocess.run([sys.executable, "-c", source], cwd=tmp_path, env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == table

    import matplotlib.image

    drawn = matplotlib.image.imread(tmp_path / "kodim05-chebyshev.png")
    shown_png = matplotlib.image.imread(ROOT / "docs/kodim05-chebyshev.png")
    assert drawn.shape == shown_png.shape and drawn.std() > 0.05
