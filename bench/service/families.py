#!/usr/bin/env python3
"""Benchmark of quillora-service's sync, AI and teams routes, on SQLite and PostgreSQL.

1. Sync: 50 users with 1,000 prompts (300-800 characters) and 100 snippets each,
   8 clients (processes). A whole-library push with 10 % of the records changed:
   target p99 <= 300 ms; a pull of the whole library: target p99 <= 100 ms.
2. /llm/execute with the fake provider answering in 100 ms, wrk with 200
   connections, against the same calls straight to the fake: target p99
   through the service minus p99 straight <= 5 ms.
3. Teams: 10,000 prompts in 20 teams, one team's list with wrk (32
   connections): target p99 <= 15 ms; a full team (2,000 prompts) is reported.

    families.py --binary build/service/quillora-service [--duration 5] [--rounds 3] [--only sync,llm,teams]
"""
import argparse
import concurrent.futures
import json
import multiprocessing
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import http.client

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench import Postgres, call, free_port, median_run, sign_in, start_service, stop, wait_port, wrk  # noqa: E402

FAKE = os.path.join(HERE, "..", "..", "tests", "fakes", "fake_provider.py")
WORDS = ("prompt write summary review draft clear concise audience tone example context step list detail "
         "explain improve keep format answer question report team weekly plan goal").split()
USERS, PROMPTS, SNIPPETS, CLIENTS = 50, 1000, 100, 8
TEAMS, TEAM_PROMPTS, FULL_TEAM = 20, 500, 2000
FAKE_DELAY_MS = 100
BASE_MS = 1_700_000_000_000


def text(rnd, low, high):
    size = rnd.randrange(low, high + 1)
    out = []
    while sum(len(w) + 1 for w in out) < size:
        out.append(rnd.choice(WORDS))
    return " ".join(out)[:size]


def iso(ms):
    t = time.gmtime(ms // 1000)
    return time.strftime("%Y-%m-%dT%H:%M:%S", t) + f".{ms % 1000:03d}Z"


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


# ---------------------------------------------------------------- sync

class Library:
    """One user's library, as the page keeps it."""

    def __init__(self, seed):
        self.rnd = random.Random(seed)
        self.prompts = [{"id": "", "localId": f"p-{seed}-{i}", "title": text(self.rnd, 10, 60),
                         "content": text(self.rnd, 300, 800), "tags": ["bench", f"t{i % 20}"],
                         "category": f"Category {i % 10}", "optionalBlocks": [], "isPinned": i % 50 == 0,
                         "usageCount": i % 7, "lastUsedAt": None, "createdAt": iso(BASE_MS + i),
                         "updatedAt": iso(BASE_MS + i), "deletedAt": None, "syncVersion": 1}
                        for i in range(PROMPTS)]
        self.snippets = [{"id": "", "localId": f"s-{seed}-{i}", "name": f"snippet{i}",
                          "content": text(self.rnd, 40, 200), "description": None, "category": None,
                          "isPinned": False, "usageCount": 0, "createdAt": iso(BASE_MS + i),
                          "updatedAt": iso(BASE_MS + i), "deletedAt": None, "syncVersion": 1}
                         for i in range(SNIPPETS)]
        self.clock = BASE_MS + 10_000

    def change_tenth(self):
        self.clock += 1000
        for record in self.rnd.sample(self.prompts, PROMPTS // 10) + self.rnd.sample(self.snippets, SNIPPETS // 10):
            record["content"] = text(self.rnd, 300, 800) if "title" in record else text(self.rnd, 40, 200)
            record["updatedAt"] = iso(self.clock)

    def push_body(self, device):
        return json.dumps({"deviceId": device, "deviceName": "Linux PC", "deviceType": "linux",
                           "appVersion": "0.6.0", "lastSyncAt": None, "prompts": self.prompts,
                           "snippets": self.snippets}).encode()


def timed(conn, method, path, body, token):
    headers = {"Content-Type": "application/json", "Authorization": "Bearer " + token}
    started = time.perf_counter()
    conn.request(method, path, body=body, headers=headers)
    res = conn.getresponse()
    data = res.read()
    elapsed = (time.perf_counter() - started) * 1000
    if res.status != 200:
        raise SystemExit(f"{method} {path}: {res.status} {data[:200]!r}")
    return elapsed


def sync_client(port, users, seconds, kind, queue):
    """One of the 8 clients: pushes (10 % changed) or pulls its users' libraries in turn."""
    libraries = [(token, Library(seed)) for token, seed in users]
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    latencies = []
    deadline = time.time() + seconds
    i = 0
    while time.time() < deadline:
        token, library = libraries[i % len(libraries)]
        i += 1
        if kind == "push":
            library.change_tenth()
            body = library.push_body("bench-device")
            latencies.append(timed(conn, "POST", "/sync/push", body, token))
        else:
            body = json.dumps({"deviceId": "bench", "lastSyncAt": None}).encode()
            latencies.append(timed(conn, "POST", "/sync/pull", body, token))
    queue.put(latencies)


def run_clients(port, users, seconds, kind):
    ctx = multiprocessing.get_context("fork")
    queue = ctx.Queue()
    groups = [users[k::CLIENTS] for k in range(CLIENTS)]
    procs = [ctx.Process(target=sync_client, args=(port, g, seconds, kind, queue)) for g in groups]
    for p in procs:
        p.start()
    latencies = []
    for _ in procs:
        latencies += queue.get()
    for p in procs:
        p.join()
    return {"requests": len(latencies), "rps": round(len(latencies) / seconds, 1),
            "p50_ms": round(percentile(latencies, 50), 2), "p99_ms": round(percentile(latencies, 99), 2)}


def bench_sync(binary, root, name, db_args, duration, rounds):
    outbox = os.path.join(root, "outbox")
    proc, port = start_service(binary, root, f"sync-{name}", db_args, ["--syncs-per-user-per-minute", "1000000"])
    try:
        users = [(sign_in(port, outbox, f"sync{u}-{name}@bench.example"), u) for u in range(USERS)]
        started = time.time()

        def seed(user):
            token, seed_ = user
            timed(http.client.HTTPConnection("127.0.0.1", port, timeout=120), "POST", "/sync/push",
                  Library(seed_).push_body("seed"), token)

        with concurrent.futures.ThreadPoolExecutor(CLIENTS) as pool:
            list(pool.map(seed, users))
        seeded = time.time() - started
        runs = {"push": [], "pull": []}
        for _ in range(rounds):
            for kind in runs:
                runs[kind].append(run_clients(port, users, duration, kind))
    finally:
        stop(proc)
    result = {}
    for kind, r in runs.items():
        p99s = sorted(x["p99_ms"] for x in r)
        mid = dict(sorted(r, key=lambda x: x["rps"])[len(r) // 2])
        mid["p99_ms"] = p99s[len(r) // 2]
        mid["runs"] = [{"rps": x["rps"], "p99_ms": x["p99_ms"]} for x in r]
        result[kind] = mid
    result["seed_seconds"] = round(seeded, 1)
    return result


# ---------------------------------------------------------------- AI runs

def lua_post(path, body, tokens):
    """A wrk script that posts `body`, each request with the next bearer token."""
    with open(path, "w") as f:
        f.write('wrk.method = "POST"\n')
        f.write(f"wrk.body = {json.dumps(body)}\n")
        f.write('wrk.headers["Content-Type"] = "application/json"\n')
        f.write("local tokens = {" + ",".join(json.dumps(t) for t in tokens) + "}\n")
        f.write("local n = 0\n")
        f.write('request = function()\n  n = n + 1\n'
                '  wrk.headers["Authorization"] = "Bearer " .. tokens[(n % #tokens) + 1]\n'
                '  return wrk.format(nil, nil, wrk.headers, wrk.body)\nend\n')
    return path


def start_fakes(root, copies=8):
    """Copies of the fake on one port, so the fake is not what the figures measure."""
    port = free_port()
    log = open(os.path.join(root, "fake.log"), "w")
    procs = [subprocess.Popen([sys.executable, FAKE, "--port", str(port), "--delay-ms", str(FAKE_DELAY_MS),
                               "--no-record", "--reuse-port"], stdout=log, stderr=subprocess.STDOUT)
             for _ in range(copies)]
    wait_port(port, procs[0])
    time.sleep(0.5)  # the other copies bind too
    return procs, port


def bench_llm(binary, root, name, db_args, duration, rounds):
    outbox = os.path.join(root, "outbox")
    fakes, fake_port = start_fakes(root)
    base = f"http://127.0.0.1:{fake_port}"
    proc, port = start_service(binary, root, f"llm-{name}", db_args, [
        "--openai-base-url", base + "/openai", "--llm-runs-per-user-per-minute", "1000000",
        "--llm-max-in-flight", "1000"])
    try:
        tokens = [sign_in(port, outbox, f"llm{u}-{name}@bench.example") for u in range(20)]
        key = "sk-bench-key-0123456789"
        for token in tokens:
            call(port, "POST", "/llm/keys", {"providerId": "openai", "apiKey": key}, token)
        prompt = "Write a short summary of the quarterly report for the team, in three bullet points."
        service_script = lua_post(os.path.join(root, f"execute-{name}.lua"),
                                  json.dumps({"providerId": "openai", "model": "gpt-4o-mini", "prompt": prompt,
                                              "promptId": "bench", "variables": {}}), tokens)
        # Straight to the fake: the very request the service sends.
        direct_script = lua_post(os.path.join(root, f"direct-{name}.lua"),
                                 json.dumps({"model": "gpt-4o-mini", "messages": [{"role": "user", "content": prompt}],
                                             "max_completion_tokens": 4096}), [key])
        runs = {"service": [], "direct": []}
        for _ in range(rounds):
            runs["service"].append(wrk(f"http://127.0.0.1:{port}/llm/execute", duration, 200, script=service_script))
            runs["direct"].append(wrk(f"{base}/openai/v1/chat/completions", duration, 200, script=direct_script))
    finally:
        stop(proc)
        for fake in fakes:
            fake.send_signal(signal.SIGINT)
            fake.wait(10)
    result = {k: median_run(v) for k, v in runs.items()}
    result["p99_difference_ms"] = round(result["service"]["p99_ms"] - result["direct"]["p99_ms"], 2)
    return result


# ---------------------------------------------------------------- teams

def bench_teams(binary, root, name, db_args, duration, rounds):
    outbox = os.path.join(root, "outbox")
    proc, port = start_service(binary, root, f"teams-{name}", db_args)
    try:
        owners = [sign_in(port, outbox, f"owner{t}-{name}@bench.example") for t in range(TEAMS + 1)]
        teams = [call(port, "POST", "/teams", {"name": f"Team {t}"}, owners[t])["data"]["id"] for t in range(TEAMS + 1)]
        rnd = random.Random(7)

        def publish(job):
            t, i = job
            body = {"title": text(rnd, 10, 60), "content": text(rnd, 300, 800), "tags": ["bench"],
                    "category": f"Category {i % 10}", "optionalBlocks": []}
            call(port, "POST", f"/teams/{teams[t]}/prompts", body, owners[t])

        started = time.time()
        jobs = [(t, i) for t in range(TEAMS) for i in range(TEAM_PROMPTS)] + [(TEAMS, i) for i in range(FULL_TEAM)]
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            list(pool.map(publish, jobs))
        seeded = time.time() - started
        one = f"http://127.0.0.1:{port}/teams/{teams[3]}/prompts"
        full = f"http://127.0.0.1:{port}/teams/{teams[TEAMS]}/prompts"
        scripts = {}
        for label, token in (("one", owners[3]), ("full", owners[TEAMS])):
            scripts[label] = os.path.join(root, f"teams-{label}-{name}.lua")
            with open(scripts[label], "w") as f:
                f.write(f'wrk.headers["Content-Type"] = "application/json"\n'
                        f'wrk.headers["Authorization"] = "Bearer {token}"\n')
        sizes = {label: len(json.dumps(call(port, "GET", url[len(f"http://127.0.0.1:{port}"):], token=token)["data"]))
                 for label, url, token in (("one", one, owners[3]), ("full", full, owners[TEAMS]))}
        runs = {"one_team_500": [], "full_team_2000": []}
        for _ in range(rounds):
            runs["one_team_500"].append(wrk(one, duration, 32, script=scripts["one"]))
            runs["full_team_2000"].append(wrk(full, duration, 32, script=scripts["full"]))
    finally:
        stop(proc)
    result = {k: median_run(v) for k, v in runs.items()}
    result["answer_bytes"] = {"one_team_500": sizes["one"], "full_team_2000": sizes["full"]}
    result["seed_seconds"] = round(seeded, 1)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--duration", type=int, default=5, help="seconds per measured run")
    parser.add_argument("--rounds", type=int, default=3, help="runs per target, alternating")
    parser.add_argument("--only", default="sync,llm,teams")
    parser.add_argument("--backends", default="sqlite,postgres")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        raise SystemExit("wrk is needed (scripts/deps.sh installs it)")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    only = args.only.split(",")
    root = tempfile.mkdtemp(prefix="quillora-bench-families-")
    os.chmod(root, 0o755)
    results = {"cpus": os.cpu_count()}
    pg = None
    try:
        for backend in args.backends.split(","):
            if backend == "postgres":
                pg = Postgres(root)
                db_args = ["--database-url", pg.start(), "--db-pool-size", "32"]
            else:
                db_args = ["--sqlite-path", os.path.join(root, "families.db")]
            for what, fn in (("sync", bench_sync), ("llm", bench_llm), ("teams", bench_teams)):
                if what in only:
                    results[f"{what}_{backend}"] = fn(args.binary, root, backend, db_args, args.duration, args.rounds)
                    print(f"{what} on {backend}: {json.dumps(results[f'{what}_{backend}'])}", flush=True)
            if pg:
                pg.stop()
                pg = None
    finally:
        if pg:
            pg.stop()
        shutil.rmtree(root, ignore_errors=True)

    print(json.dumps(results, indent=2))
    for backend in args.backends.split(","):
        if f"sync_{backend}" in results:
            r = results[f"sync_{backend}"]
            print(f"sync on {backend}: push (10 % changed) p99 {r['push']['p99_ms']:.1f} ms [target <= 300], "
                  f"pull p99 {r['pull']['p99_ms']:.1f} ms [target <= 100]")
        if f"llm_{backend}" in results:
            r = results[f"llm_{backend}"]
            print(f"/llm/execute on {backend}: p99 {r['service']['p99_ms']:.1f} ms through the service, "
                  f"{r['direct']['p99_ms']:.1f} ms straight to the fake, difference {r['p99_difference_ms']:.1f} ms "
                  f"[target <= 5]; {r['service']['rps']:.0f} req/s")
        if f"teams_{backend}" in results:
            r = results[f"teams_{backend}"]
            print(f"teams on {backend}: one team's list (500) p99 {r['one_team_500']['p99_ms']:.2f} ms [target <= 15]; "
                  f"a full team (2,000) p99 {r['full_team_2000']['p99_ms']:.2f} ms")


if __name__ == "__main__":
    main()
