#!/usr/bin/python3
"""Sweep throughput, in points per second: brenvik-tool rd -j N against
brenvik.sweep on a local Dask cluster of N worker processes, on the same
pictures, side by side in one run (rounds alternate the two, the median
of the rounds is given).

    bench/sweep_throughput.py TILES_DIR [--build build/release] [--rounds 3]
        [--workers 1,2,4,8] [--steps 1,2,4,8,16,32]

Make the tiles with scripts/make-tiles. Each Dask cluster is started
before its timed runs (a warm-up sweep of two pictures), so the figures
are of the sweep, not of starting processes.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tiles")
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--steps", default="1,2,4,8,16,32")
    parser.add_argument("--transforms", default="rdct,walsh")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import brenvik
    import distributed

    tiles = sorted(glob.glob(os.path.join(args.tiles, "*.bmp")))
    transforms = args.transforms.split(",")
    steps = [float(s) for s in args.steps.split(",")]
    points = len(tiles) * len(transforms) * len(steps)
    tool = os.path.join(args.build, "tool", "brenvik-tool")
    results = {}
    for n in [int(w) for w in args.workers.split(",")]:
        with distributed.LocalCluster(n_workers=n, processes=True, threads_per_worker=1, dashboard_address=None,
                                      silence_logs=40) as cluster, distributed.Client(cluster) as client:
            brenvik.sweep(tiles[:2], transforms, steps, client=client)
            for _ in range(args.rounds):
                start = time.perf_counter()
                subprocess.run([tool, "-q", "rd", "-j", str(n), "--transforms", args.transforms, "--steps",
                                args.steps, *tiles], check=True, stdout=subprocess.DEVNULL)
                results.setdefault(("rd", n), []).append(points / (time.perf_counter() - start))
                start = time.perf_counter()
                brenvik.sweep(tiles, transforms, steps, client=client)
                results.setdefault(("dask", n), []).append(points / (time.perf_counter() - start))
    print(f"{len(tiles)} pictures x {len(transforms)} transforms x {len(steps)} steps = {points} points; "
          f"median of {args.rounds} alternating rounds; {os.cpu_count()} processors")
    print(f"{'N':>3} {'rd -j N':>10} {'Dask N':>10} {'Dask/rd':>8}")
    for n in sorted({n for _, n in results}):
        rd, dask = statistics.median(results[("rd", n)]), statistics.median(results[("dask", n)])
        print(f"{n:>3} {rd:>10.1f} {dask:>10.1f} {dask / rd:>8.2f}")
    one = statistics.median(results[("dask", min(n for _, n in results))])
    for n in sorted({n for _, n in results}):
        print(f"Dask {n} workers: {statistics.median(results[('dask', n)]) / one:.2f}x one worker")


if __name__ == "__main__":
    main()
