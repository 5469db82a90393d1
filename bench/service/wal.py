#!/usr/bin/env python3
"""The SQLite write-ahead log of quillora-service under continuous pushes (not part of ctest).

50 users with 1,000 prompts and 100 snippets each (the libraries of families.py); 8 client processes
push whole libraries with 10 % of the records changed and 4 pull them, for three minutes, while the
-wal file's size is read every 50 ms. Target: the -wal file stays below 64 MiB. Beside it, the floor:
what one whole-library push (every record new) writes to the log by itself, on the same database.

    wal.py --binary build/service/quillora-service [--duration 180]
"""
import argparse
import concurrent.futures
import http.client
import json
import multiprocessing
import os
import shutil
import sqlite3
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench import sign_in, start_service, stop  # noqa: E402
from families import Library, percentile, sync_client, timed  # noqa: E402

USERS, PUSHERS, PULLERS = 50, 8, 4
MIB = 1 << 20


def size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--duration", type=int, default=180, help="seconds of continuous pushes")
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="quillora-bench-wal-")
    db = os.path.join(root, "wal.db")
    outbox = os.path.join(root, "outbox")
    load_before = os.getloadavg()
    proc, port = start_service(args.binary, root, "wal", ["--sqlite-path", db],
                               ["--syncs-per-user-per-minute", "1000000"])
    try:
        users = [(sign_in(port, outbox, f"wal{u}@bench.example"), u) for u in range(USERS + 1)]

        def push_whole(user):
            token, seed = user
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            timed(conn, "POST", "/sync/push", Library(seed).push_body("seed"), token)

        with concurrent.futures.ThreadPoolExecutor(PUSHERS) as pool:
            list(pool.map(push_whole, users[:USERS]))
        # The floor: the log emptied while the service is idle, then one whole library pushed.
        time.sleep(1)
        c = sqlite3.connect(db, timeout=30)
        c.execute("SELECT COUNT(*) FROM sqlite_master")  # a connection that has not read cannot checkpoint
        c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        c.close()
        push_whole(users[USERS])
        one_push = size(db + "-wal")

        ctx = multiprocessing.get_context("fork")
        queues = {"push": ctx.Queue(), "pull": ctx.Queue()}
        procs = [ctx.Process(target=sync_client, args=(port, users[k:USERS:PUSHERS], args.duration, "push",
                                                       queues["push"])) for k in range(PUSHERS)]
        procs += [ctx.Process(target=sync_client, args=(port, users[k:USERS:PULLERS], args.duration, "pull",
                                                        queues["pull"])) for k in range(PULLERS)]
        for p in procs:
            p.start()
        samples = []
        deadline = time.time() + args.duration
        while time.time() < deadline:
            samples.append(size(db + "-wal"))
            time.sleep(0.05)
        latencies = {"push": [], "pull": []}
        for kind, clients in (("push", PUSHERS), ("pull", PULLERS)):
            for _ in range(clients):
                latencies[kind] += queues[kind].get()
        for p in procs:
            p.join()
    finally:
        stop(proc)
    load_after = os.getloadavg()
    main_file = size(db)
    shutil.rmtree(root, ignore_errors=True)

    result = {
        "date": time.strftime("%Y-%m-%d %H:%M"), "cpus": os.cpu_count(), "seconds": args.duration,
        "load_average_before_after": [round(load_before[0], 1), round(load_after[0], 1)],
        "wal_max_mib": round(max(samples) / MIB, 1), "wal_p50_mib": round(percentile(samples, 50) / MIB, 1),
        "wal_p99_mib": round(percentile(samples, 99) / MIB, 1),
        "one_whole_push_mib": round(one_push / MIB, 2), "main_file_mib": round(main_file / MIB, 1),
        "samples": len(samples),
    }
    for kind, values in latencies.items():
        result[kind] = {"count": len(values), "p50_ms": round(percentile(values, 50), 1),
                        "p99_ms": round(percentile(values, 99), 1)}
    print(json.dumps(result, indent=2))
    print(f"-wal over {args.duration} s of pushes and pulls: max {result['wal_max_mib']} MiB "
          f"[target < 64], p50 {result['wal_p50_mib']} MiB; one whole-library push alone "
          f"{result['one_whole_push_mib']} MiB; main file {result['main_file_mib']} MiB")


if __name__ == "__main__":
    main()
