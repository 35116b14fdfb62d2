"""brenvik.sweep on Dask clusters and rd's results database from Python: the
same rows as rd, whatever the cluster does, and a database that spares work."""

import os
import subprocess
import sys
import threading
import time

import pytest

import brenvik
from conftest import PHOTOS, ROOT

distributed = pytest.importorskip("distributed") if not os.environ.get("CI") else __import__("distributed")

STEPS = [1, 4, 16]


@pytest.fixture(scope="module")
def tiles(tmp_path_factory):
    """Sixteen 64x64 tiles of the corpus photos (scripts/make-tiles)."""
    assert PHOTOS, "no corpus photos found (set BRENVIK_CORPUS_DIR)"
    out = tmp_path_factory.mktemp("tiles")
    subprocess.run([sys.executable, str(ROOT / "scripts/make-tiles"), str(out), "--size", "64", "--count", "16",
                    *map(str, PHOTOS)], check=True, capture_output=True)
    return sorted(str(p) for p in out.iterdir())


def timeless(rows):
    return [{k: v for k, v in row.items() if not k.endswith("mpixel_s")} for row in rows]


@pytest.fixture(scope="module")
def reference(tiles):
    return timeless(brenvik.rd(tiles, transforms=["rdct", "walsh"], steps=STEPS, threads=1))


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=4, processes=True, threads_per_worker=1, dashboard_address=None,
                                  silence_logs=40) as local, distributed.Client(local) as client:
        yield client


def test_four_workers_give_rds_rows_from_paths_and_from_bytes(tiles, reference, cluster):
    rows = brenvik.sweep(tiles, transforms=["rdct", "walsh"], steps=STEPS, client=cluster)
    assert timeless(rows) == reference
    data = [open(t, "rb").read() for t in tiles]
    rows = brenvik.sweep(data, transforms=["rdct", "walsh"], steps=STEPS, client=cluster, names=tiles)
    assert timeless(rows) == reference


def test_a_worker_killed_during_the_sweep_changes_nothing(tiles, reference, cluster):
    got = {}
    run = threading.Thread(target=lambda: got.update(rows=brenvik.sweep(
        tiles, transforms=["rdct", "walsh"], steps=STEPS, client=cluster)))
    run.start()
    deadline = time.monotonic() + 60
    busy = []
    while not busy and time.monotonic() < deadline and run.is_alive():
        busy = [w for w, tasks in cluster.processing().items() if tasks]
        time.sleep(0.005)
    assert busy, "no worker was seen working"
    os.kill(cluster.run(os.getpid, workers=busy[:1])[busy[0]], 9)
    run.join(120)
    assert not run.is_alive()
    assert timeless(got["rows"]) == reference


def test_stored_points_are_not_sent_again_and_rd_reads_the_same_database(tiles, reference, tmp_path):
    db = tmp_path / "r.db"
    first = brenvik.sweep(tiles[:4], transforms=["rdct", "walsh"], steps=STEPS, db=db, workers=2)
    assert timeless(first) == reference[: len(first)]
    # Everything is stored: no cluster is asked (this address has none).
    again = brenvik.sweep(tiles[:4], transforms=["rdct", "walsh"], steps=STEPS, db=db, client="tcp://127.0.0.1:9")
    assert timeless(again) == timeless(first)
    # rd takes the same points from it, times and all.
    assert timeless(brenvik.rd(tiles[:4], transforms=["rdct", "walsh"], steps=STEPS, db=db)) == timeless(first)
    with pytest.raises(ValueError, match="give pictures by path"):
        brenvik.rd([brenvik.read(tiles[0])], transforms=["rdct"], steps=STEPS, db=db)
    (tmp_path / "other.db").write_bytes(b"not a database" * 100)
    with pytest.raises(brenvik.Error, match="not a results database"):
        brenvik.rd(tiles[:1], transforms=["rdct"], steps=STEPS, db=tmp_path / "other.db")
    assert (tmp_path / "other.db").read_bytes() == b"not a database" * 100
