"""The README's Python example is python/examples/chebyshev_steps.py, and it
prints the table the README shows and draws its curve (Agg backend)."""

import os
import re
import subprocess
import sys

import brenvik
from conftest import CORPUS, ROOT

EXAMPLE = ROOT / "python/examples/chebyshev_steps.py"


def readme_blocks():
    text = (ROOT / "README.md").read_text()
    section = text.split("## Using the engine from Python", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```(\w*)\n(.*?)```", section, re.S)


def test_the_readme_shows_the_example_and_what_it_prints(tmp_path):
    blocks = readme_blocks()
    code = next(body for kind, body in blocks if kind == "python")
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
