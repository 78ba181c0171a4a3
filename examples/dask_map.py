#!/usr/bin/env python3
"""Maps frames with backlaue.map_frame over a Dask cluster and writes summary.csv as
'backlaue map' does (the per-frame spots tables and the resume are the command's).

    dask_map.py FRAMES... --crystal C --max-index N --out DIR
                [--scheduler ADDRESS | --workers N] [--set NAME=VALUE ...]

Without --scheduler a LocalCluster of N worker processes (default: one a core) runs here;
--scheduler tcp://HOST:8786 sends the frames to a running scheduler, whose workers must
import backlaue and read the frames at the same paths. --set passes any other option of
map (angular_tolerance=0.5, calibration=det.calib, refine=orientation,distance, ...).
"""
import argparse
import os
import sys

import backlaue


def run_frame(frame, settings):
    """One frame on a worker: the row of summary.csv."""
    import backlaue as worker_backlaue

    path, index = frame
    return worker_backlaue.map_frame(path, settings, index)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("frames", nargs="+", help="image files, FILE:K, HDF5 stacks")
    parser.add_argument("--crystal", required=True)
    parser.add_argument("--max-index", required=True)
    parser.add_argument("--out", required=True, help="the folder of summary.csv")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=0, help="workers of the local cluster")
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args(argv)

    settings = {"crystal": args.crystal, "max_index": args.max_index}
    for item in args.set:
        name, sep, value = item.partition("=")
        if not sep:
            parser.error("--set takes NAME=VALUE, not " + item)
        settings[name] = value
    try:
        # The settings are checked here once, before any worker sees them.
        backlaue.summary_columns(settings)
        frames = backlaue.expand_frames(args.frames)
    except (ValueError, OSError) as error:
        print("dask_map: " + str(error), file=sys.stderr)
        return 2

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        workers = args.workers or os.cpu_count() or 1
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        futures = client.map(run_frame, frames, settings=settings, pure=False)
        rows = client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    os.makedirs(args.out, exist_ok=True)
    backlaue.write_summary(os.path.join(args.out, "summary.csv"), rows, settings)
    failed = sum(1 for row in rows if row["status"] == "failed")
    print("dask_map: %d frames, %d failed: %s" % (len(rows), failed, os.path.join(args.out, "summary.csv")),
          file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
