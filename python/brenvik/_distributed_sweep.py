"""brenvik.sweep: rd's sweep on a Dask distributed cluster, one task a picture."""
import os as _os
import tempfile as _tempfile


def _sweep_picture(name, picture, curves, zstd_level):
    """On a worker: _sweep's rows of one picture (a path, or a file's bytes)
    on one coding thread, with their PSNRs exactly ("_psnr") for the store."""
    from . import _sweep, read, read_info

    path, temporary = picture, None
    if isinstance(picture, (bytes, bytearray, memoryview)):
        fd, temporary = _tempfile.mkstemp(prefix="brenvik-sweep-")
        with _os.fdopen(fd, "wb") as out:
            out.write(picture)
        path = temporary
    try:
        rows = _sweep([(name, read(path), read_info(path)["bottom_up"])], curves, zstd_level, 1, exact=True)
    finally:
        if temporary is not None:
            _os.unlink(temporary)
    return rows


class _Cluster:
    """The client of `client` (see sweep), and the LocalCluster it started."""

    def __init__(self, client, workers):
        try:
            import distributed
        except ImportError as error:
            raise ImportError("brenvik.sweep needs Dask's distributed package (Debian: python3-distributed)") from error
        self.cluster = None
        if client is None:
            import logging

            self.cluster = distributed.LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                                                    dashboard_address=None, silence_logs=logging.ERROR)
            self.client = distributed.Client(self.cluster)
        elif isinstance(client, str):
            self.client = distributed.Client(client)
        else:
            self.client = client
        self.owned = client is None or isinstance(client, str)

    def __enter__(self):
        return self.client

    def __exit__(self, *exc):
        if self.owned:
            self.client.close()
        if self.cluster is not None:
            self.cluster.close()


def sweep(files, transforms=("rdct",), steps=(0.5, 1, 2, 4, 8, 16, 32, 64), anchors=(), *, filter="none",
          zstd_level=19, client=None, db=None, names=None, workers=None):
    """rd's sweep spread over a Dask distributed cluster, one task a picture.

    files: paths of BMP or PNG files, or their bytes (then `names` gives
      their names, by default "picture N"; a path's name is the path).
    transforms, steps, anchors, filter, zstd_level: as for rd.
    client: None starts a LocalCluster of `workers` worker processes (by
      default Dask's choice for this machine) with one thread each, closed at
      the end; a distributed.Client, or a scheduler's address
      ("tcp://host:8786"), uses that cluster.
    db: a results database file (as brenvik-tool rd --db FILE): a picture
      whose points are all stored there is not sent to the cluster, and the
      rows of the others are stored as they come back, by this process only
      (one writer), so an interrupted sweep goes on where it stopped.

    Returns rd's rows in rd's order (pictures, then transforms, then
    anchors, then points): each picture is coded by the library on one
    worker with one coding thread, so the rows (the times aside) are the
    rows rd gives; a worker that dies has its task run again by Dask.
    """
    from . import _file_hash, _finish_rows, _rd_curves, _store_rows, _sweep

    files = list(files)
    if names is None:
        names = [_os.fspath(f) if isinstance(f, (str, _os.PathLike)) else f"picture {i}" for i, f in enumerate(files)]
    names = [_os.fspath(n) for n in names]
    if len(names) != len(files):
        raise ValueError("names: one name a file")
    files = [f if isinstance(f, (bytes, bytearray, memoryview)) else _os.fspath(f) for f in files]
    curves = _rd_curves(transforms, steps, None, anchors, filter)
    db = _os.fspath(db) if db is not None else None

    results = [None] * len(files)
    hashes = [None] * len(files)
    if db is not None:
        from . import read, read_info

        for index, picture in enumerate(files):
            hashes[index] = _file_hash(picture)
            if isinstance(picture, str):
                loaded = (names[index], read(picture), read_info(picture)["bottom_up"])
            else:
                loaded = None
            if loaded is not None:
                rows = _sweep([loaded], curves, zstd_level, 1, db, [hashes[index]], True)
                if all(row["error"] is None for row in rows):
                    results[index] = rows

    waiting = [index for index in range(len(files)) if results[index] is None]
    if waiting:
        import distributed

        with _Cluster(client, workers) as dask_client:
            futures = {dask_client.submit(_sweep_picture, names[i], files[i], curves, zstd_level, pure=False): i
                       for i in waiting}
            for future in distributed.as_completed(futures):
                index = futures[future]
                rows = future.result()
                results[index] = rows
                if db is not None:
                    _store_rows(db, [(names[index], hashes[index])], curves, rows, zstd_level)
                for row in rows:
                    row.pop("_psnr", None)
    return _finish_rows([row for rows in results for row in rows], filter)
