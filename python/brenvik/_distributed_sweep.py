"""brenvik.sweep: the rate-distortion sweep of rd, one task a picture, on a Dask cluster."""
import hashlib as _hashlib
import os as _os
import tempfile as _tempfile


def _picture_bytes(picture):
    if isinstance(picture, (bytes, bytearray, memoryview)):
        return bytes(picture)
    with open(picture, "rb") as f:
        return f.read()


def _sweep_picture(name, picture, groups, options):
    """On a worker: rd's rows of one picture for each group (a transform or an
    anchor with its points), as a list of the groups' row lists."""
    from . import rd

    path = picture
    temporary = None
    if isinstance(picture, (bytes, bytearray, memoryview)):
        fd, temporary = _tempfile.mkstemp(prefix="brenvik-sweep-")
        with _os.fdopen(fd, "wb") as out:
            out.write(picture)
        path = temporary
    try:
        out = []
        for kind, item, points in groups:
            if kind == "transform":
                rows = rd(path, transforms=[item], steps=points, anchors=(), **options)
            else:
                rows = rd(path, transforms=[], steps=(), anchors={item: points}, **options)
            for row in rows:
                row["file"] = name
            out.append(rows)
        return out
    finally:
        if temporary is not None:
            _os.unlink(temporary)


def _client_for(client):
    try:
        import distributed
    except ImportError as error:
        raise ImportError("brenvik.sweep needs Dask's distributed package (Debian: python3-distributed)") from error
    if client is None:
        cluster = distributed.LocalCluster(processes=True, threads_per_worker=1, dashboard_address=None)
        return distributed.Client(cluster), cluster
    if isinstance(client, str):
        return distributed.Client(client), None
    return client, None


def sweep(files, transforms=("rdct",), steps=(0.5, 1, 2, 4, 8, 16, 32, 64), anchors=(), *, filter="none",
          zstd_level=19, client=None, db=None, names=None):
    """rd's sweep spread over a Dask distributed cluster, one task a picture.

    files: paths of BMP or PNG files, or their bytes (`names` then gives
      their names; by default a path's name is the path, bytes' "picture N").
    transforms (by name), steps, anchors, filter, zstd_level: as for rd.
    client: None starts a LocalCluster of worker processes on this machine,
      closed at the end; a distributed.Client or a scheduler address
      ("tcp://host:8786") uses that cluster.
    db: a results database file (as brenvik-tool rd --db FILE): a picture's
      transform or anchor whose points are all stored there is not coded
      again, and every new row is stored, by this process only.

    Returns rd's rows in rd's order (pictures, then transforms, then
    anchors, then points). Each picture is coded by the library on one
    worker with one coding thread; a worker that dies has its task run again
    elsewhere by Dask, so the rows (the times aside) do not depend on the
    cluster.
    """
    from . import _ResultsDatabase, anchor_settings

    files = list(files)
    if names is None:
        names = [_os.fspath(f) if isinstance(f, (str, _os.PathLike)) else f"picture {i}" for i, f in enumerate(files)]
    if len(names) != len(files):
        raise ValueError("names: one name a file")
    transforms = [transforms] if isinstance(transforms, str) else list(transforms)
    if not all(isinstance(t, str) for t in transforms):
        raise ValueError("transforms: sweep takes transforms by name (see transform_names())")
    anchors = dict(anchors) if isinstance(anchors, dict) else {a: None for a in anchors}
    anchors = {a: list(anchor_settings(a)) if s is None else list(s) for a, s in anchors.items()}
    filters = ["edges", "inner", "none"] if filter == "all" else [filter]
    options = {"filter": filter, "zstd_level": zstd_level, "threads": 1}
    groups = [("transform", t, [float(s) for s in steps]) for t in transforms]
    groups += [("anchor", a, [float(s) for s in settings]) for a, settings in anchors.items()]

    database = _ResultsDatabase(_os.fspath(db)) if db is not None else None
    hashes = [None] * len(files)
    results = [[None] * len(groups) for _ in files]  # rows of each picture and group
    tasks = []
    for index, picture in enumerate(files):
        missing = []
        if database is not None:
            hashes[index] = _hashlib.sha256(_picture_bytes(picture)).hexdigest()
        for g, (kind, item, points) in enumerate(groups):
            rows = None
            if database is not None:
                rows = database.find_group(hashes[index], names[index], kind, item, points,
                                           filters if kind == "transform" else [""], zstd_level)
            if rows is None:
                missing.append(g)
            else:
                results[index][g] = rows
        if missing:
            tasks.append((index, missing))

    if tasks:
        import distributed

        dask_client, cluster = _client_for(client)
        try:
            futures = {}
            for index, missing in tasks:
                future = dask_client.submit(_sweep_picture, names[index], files[index],
                                            [groups[g] for g in missing], options, pure=False)
                futures[future] = (index, missing)
            for future in distributed.as_completed(futures):
                index, missing = futures[future]
                for g, rows in zip(missing, future.result()):
                    results[index][g] = rows
                    if database is not None:
                        for row in rows:
                            if row.get("error") is None:
                                database.store(hashes[index], names[index], groups[g][0], groups[g][1], row,
                                               zstd_level)
        finally:
            if cluster is not None:
                dask_client.close()
                cluster.close()
    return [row for picture in results for rows in picture for row in rows]
