"""scripts/run-doc-examples, which runs the examples of README.md and docs/:
what it runs, what it skips and what it counts as a failure, on small pages
of its own."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ROOT

SCRIPT = ROOT / "scripts/run-doc-examples"
TOOL = os.environ.get("BRENVIK_TOOL")


def run(page_text, tmp_path):
    page = tmp_path / "page.md"
    page.write_text(page_text)
    build = Path(TOOL).resolve().parents[1]
    return subprocess.run([sys.executable, str(SCRIPT), str(build), str(page)], capture_output=True, text=True,
                          timeout=120, cwd=ROOT)


pytestmark = pytest.mark.skipif(not TOOL, reason="needs the tool (BRENVIK_TOOL, set by the build)")

FENCE = "```"


def test_blocks_run_in_order_from_the_root_with_tmp_their_own(tmp_path):
    done = run(f"""# A page
{FENCE}sh
test -x build/release/tool/brenvik-tool && test -f tests/data/f6x5.bmp
echo first > /tmp/shared-between-blocks
{FENCE}
{FENCE}python
import brenvik, pathlib
assert pathlib.Path("/tmp/shared-between-blocks").read_text() == "first\\n"
assert brenvik.read("tests/data/f6x5.bmp").shape == (5, 6, 3)
{FENCE}
{FENCE}
not an example: output is not run
false
{FENCE}
""", tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.count("\nok ") + done.stdout.startswith("ok ") == 2, done.stdout
    assert not Path("/tmp/shared-between-blocks").exists()  # it went to the run's own folder


@pytest.mark.parametrize("page, message", [
    (f"{FENCE}sh\necho fine\n{FENCE}\n{FENCE}sh\n  false\n{FENCE}\n", "FAILED page.md:4 (sh, status 1"),
    (f"- a list\n\n  {FENCE}sh\n  exit 3\n  {FENCE}\n", "FAILED page.md:3 (sh, status 3"),
    (f"{FENCE}python\nraise SystemExit(4)\n{FENCE}\n", "FAILED page.md:1 (python, status 4"),
    (f"see [the tool](missing.md)\n{FENCE}sh\ntrue\n{FENCE}\n", "the link 'missing.md' names no file"),
])
def test_a_failing_block_or_a_broken_link_fails_the_run(tmp_path, page, message):
    done = run(page, tmp_path)
    assert done.returncode == 1 and message in done.stdout, done.stdout + done.stderr


def test_a_marked_block_is_not_run_and_a_marker_needs_a_reason_and_a_block(tmp_path):
    done = run(f"<!-- not run: needs your files -->\n{FENCE}sh\nfalse\n{FENCE}\n", tmp_path)
    assert done.returncode == 0 and "not run (needs your files)" in done.stdout, done.stdout + done.stderr
    for page in (f"<!-- not run: -->\n{FENCE}sh\ntrue\n{FENCE}\n", f"<!-- not run: why -->\n\n{FENCE}sh\ntrue\n{FENCE}\n"):
        done = run(page, tmp_path)
        assert done.returncode != 0 and "marker" in done.stdout + done.stderr, done.stdout + done.stderr
