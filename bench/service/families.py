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
4. Lanes: light requests (/auth/me, /app-config, community reads) with wrk (8
   connections) alone, then while 16 clients pull a library of 10,000 prompts
   of 2 KB: target p99 <= 20 ms while the pulls run.
5. Memory: pushes of 64 MiB of every shape (refused or stored): target peak
   RSS below 256 MB and, ten seconds later, within 64 MB of where it was; a
   pull of a 200 MiB library: target RSS up by at most 64 MB.

    families.py --binary build/service/quillora-service [--duration 5] [--rounds 3] \
        [--only sync,llm,teams,lanes,memory]
"""
import argparse
import concurrent.futures
import json
import multiprocessing
import os
import random
import re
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
from bench import (Postgres, call, free_port, median, median_run, peak_mb, reset_peak, settle, sign_in,  # noqa: E402
                   start_service, stop, wait_port, wrk)

FAKE = os.path.join(HERE, "..", "..", "tests", "fakes", "fake_provider.py")
WORDS = ("prompt write summary review draft clear concise audience tone example context step list detail "
         "explain improve keep format answer question report team weekly plan goal").split()
USERS, PROMPTS, SNIPPETS, CLIENTS = 50, 1000, 100, 8
TEAMS, TEAM_PROMPTS, FULL_TEAM = 20, 500, 2000
FAKE_DELAY_MS = 100
BASE_MS = 1_700_000_000_000


def text(rnd, low, high):
    size = rnd.randrange(low, high + 1)
    out, length = [], 0
    while length < size:  # a running total: summing the words each time was quadratic
        word = rnd.choice(WORDS)
        out.append(word)
        length += len(word) + 1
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


# ---------------------------------------------------------------- lanes

LIGHT_PATHS = ["/auth/me", "/app-config", "/community/prompts?sort=new&limit=30", "/community/categories"]
LANE_PROMPTS, LANE_PULLERS = 10000, 16


def library_body(prompts, device="bench"):
    return json.dumps({"deviceId": device, "deviceName": "Linux PC", "deviceType": "linux", "appVersion": "0.6.0",
                       "lastSyncAt": None, "prompts": prompts, "snippets": []}).encode()


def big_library(count, size, prefix="p", seed=1):
    rnd = random.Random(seed)
    return [{"id": "", "localId": f"{prefix}-{i}", "title": text(rnd, 10, 60), "content": text(rnd, size, size),
             "tags": ["bench"], "category": "Bench", "optionalBlocks": [], "isPinned": False, "usageCount": 0,
             "lastUsedAt": None, "createdAt": iso(BASE_MS + i), "updatedAt": iso(BASE_MS + i), "deletedAt": None,
             "syncVersion": 1} for i in range(count)]


def bench_lanes(binary, root, name, db_args, duration, rounds):
    outbox = os.path.join(root, "outbox")
    proc, port = start_service(binary, root, f"lanes-{name}", db_args, ["--syncs-per-user-per-minute", "1000000"])
    try:
        token = sign_in(port, outbox, f"lanes-{name}@bench.example")
        timed(http.client.HTTPConnection("127.0.0.1", port, timeout=300), "POST", "/sync/push",
              library_body(big_library(LANE_PROMPTS, 2000)), token)
        for i in range(60):
            call(port, "POST", "/community/publish", {"title": f"Lane prompt {i}", "content": "Some text. " * 40,
                                                      "tags": ["bench"], "category": f"C{i % 6}",
                                                      "optionalBlocks": []}, token)
        script = os.path.join(root, f"light-{name}.lua")
        with open(script, "w") as f:
            f.write(f'wrk.headers["Authorization"] = "Bearer {token}"\n'
                    "local paths = {" + ",".join(json.dumps(p) for p in LIGHT_PATHS) + "}\n"
                    "local n = 0\n"
                    "request = function()\n  n = n + 1\n  return wrk.format(\"GET\", paths[(n % #paths) + 1])\nend\n")
        # The pulls come from wrk too, which reads answers at little cost of its own.
        pull_script = lua_post(os.path.join(root, f"pull-{name}.lua"),
                               json.dumps({"deviceId": "bench", "lastSyncAt": None}), [token])
        url = f"http://127.0.0.1:{port}/auth/me"
        runs = {"alone": [], "with_pulls": []}
        pulls = []
        for _ in range(rounds):
            runs["alone"].append(wrk(url, duration, 8, script=script))
            # wrk gives up on an answer after 2 s by default and asks again: a pull that takes longer would be
            # started over and over and never counted. Sixteen pulls at once each take several seconds on a
            # busy machine, so the pulls run on past the light requests' run long enough to finish some.
            pulling = subprocess.Popen(["wrk", "-t", "4", "-c", str(LANE_PULLERS), "-d", f"{duration + 15}s",
                                        "--timeout", "120s", "-s", pull_script, f"http://127.0.0.1:{port}/sync/pull"],
                                       stdout=subprocess.PIPE, text=True)
            time.sleep(1)  # the pulls under way
            runs["with_pulls"].append(wrk(url, duration, 8, script=script, warmup=1))
            out = pulling.communicate()[0]
            pulls.append(float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)))
    finally:
        stop(proc)
    result = {k: median_run(v) for k, v in runs.items()}
    result["pulls_per_second"] = round(median(pulls), 1)
    result["p99_ratio"] = round(result["with_pulls"]["p99_ms"] / result["alone"]["p99_ms"], 2)
    return result


# ---------------------------------------------------------------- memory

PUSH_MAX = 64 * 1024 * 1024


def push_shapes():
    """Push bodies of just under 64 MiB, the shapes an attacker or a large library may send, one at a time."""
    head = '{"deviceId":"d","deviceName":"Linux PC","deviceType":"linux","appVersion":"0.6.0","lastSyncAt":null,'
    n = (PUSH_MAX - 1000) // 2
    tags = ["t"] * 200
    blocks = [{"title": "t", "content": "c"}] * 200

    def records(make, size):
        out, total, i = [], len(head) + 40, 0
        while i < 50000:  # a push's most records of a kind
            record = json.dumps(make(i))
            if total + len(record) + 1 > PUSH_MAX - 100:
                break
            out.append(record)
            total += len(record) + 1
            i += 1
        return (head + '"prompts":[' + ",".join(out) + '],"snippets":[]}').encode()

    def prompt(i, **over):
        record = {"id": "", "localId": f"r-{i}", "title": "A prompt", "content": "c", "tags": [], "category": None,
                  "optionalBlocks": [], "isPinned": False, "usageCount": 0, "lastUsedAt": None,
                  "createdAt": iso(BASE_MS), "updatedAt": iso(BASE_MS + i), "deletedAt": None, "syncVersion": 1}
        record.update(over)
        return record

    rnd = random.Random(3)
    yield "nested_lists_in_prompts", (head + '"prompts":' + "[" * n + "]" * n + "}").encode()
    yield "nested_lists_in_an_unknown_field", (head + '"x":' + "[" * n + "]" * n + ',"prompts":[]}').encode()
    yield "empty_objects", (head + '"prompts":[' + ",".join(["{}"] * ((PUSH_MAX - 1000) // 3)) + "]}").encode()
    keys = (PUSH_MAX - 1000) // len('"k1234567":0,')
    yield "unknown_fields_in_one_record", (head + '"prompts":[{' + ",".join(
        f'"k{i:07d}":0' for i in range(keys)) + "}]}").encode()
    yield "one_text_of_64_mib", (head.replace('"Linux PC"', '"' + "a" * (PUSH_MAX - 1000) + '"') +
                                 '"prompts":[]}').encode()
    yield "200_tags_each", records(lambda i: prompt(i, tags=tags), 0)
    yield "200_blocks_each", records(lambda i: prompt(i, optionalBlocks=blocks), 0)
    yield "prompts_of_6_kb", records(lambda i: prompt(i, content=text(rnd, 6000, 6000)), 0)


def send(port, path, body, token, timeout=600):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    conn.request("POST", path, body=body, headers={"Content-Type": "application/json",
                                                    "Authorization": "Bearer " + token})
    res = conn.getresponse()
    size = 0
    while chunk := res.read(1 << 20):
        size += len(chunk)
    conn.close()
    return res.status, size


def bench_memory(binary, root, name, db_args, duration, rounds):
    outbox = os.path.join(root, "outbox")
    proc, port = start_service(binary, root, f"memory-{name}", db_args, ["--syncs-per-user-per-minute", "1000000"])
    pid = proc.pid
    result = {"pushes": {}}
    try:
        for shape, body in push_shapes():
            token = sign_in(port, outbox, f"{shape}-{name}@bench.example".replace("_", "-"))
            before = settle([pid], 2)
            reset_peak(pid)
            started = time.time()
            status, _ = send(port, "/sync/push", body, token)
            took = time.time() - started
            peak = peak_mb(pid)
            later = settle([pid], 10)
            result["pushes"][shape] = {"bytes": len(body), "status": status, "seconds": round(took, 2),
                                       "rss_before_mb": round(before, 1), "peak_mb": round(peak, 1),
                                       "ten_seconds_later_mb": round(later, 1)}
            print(f"  push {shape}: {result['pushes'][shape]}", flush=True)
        # A library of 200 MiB (four pushes of 50 MiB), pulled whole.
        token = sign_in(port, outbox, f"pull-200-{name}@bench.example")
        for part in range(4):
            library = big_library(25000, 2000, prefix=f"part{part}", seed=part)
            status, _ = send(port, "/sync/push", library_body(library), token)
            if status != 200:
                raise SystemExit(f"seeding the 200 MiB library: {status}")
        before = settle([pid], 3)
        reset_peak(pid)
        started = time.time()
        status, size = send(port, "/sync/pull", json.dumps({"deviceId": "bench", "lastSyncAt": None}).encode(), token)
        result["pull_200_mib"] = {"status": status, "answer_mb": round(size / 2 ** 20, 1),
                                  "seconds": round(time.time() - started, 2), "rss_before_mb": round(before, 1),
                                  "peak_mb": round(peak_mb(pid), 1),
                                  "rise_mb": round(peak_mb(pid) - before, 1)}
    finally:
        stop(proc)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--duration", type=int, default=5, help="seconds per measured run")
    parser.add_argument("--rounds", type=int, default=3, help="runs per target, alternating")
    parser.add_argument("--only", default="sync,llm,teams,lanes,memory")
    parser.add_argument("--backends", default="sqlite,postgres")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        raise SystemExit("wrk is needed (scripts/deps.sh installs it)")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    only = args.only.split(",")
    root = tempfile.mkdtemp(prefix="quillora-bench-families-")
    os.chmod(root, 0o755)
    results = {"cpus": os.cpu_count(), "load_average_start": os.getloadavg()}
    pg = None
    try:
        for backend in args.backends.split(","):
            if backend == "postgres":
                pg = Postgres(root)
                db_args = ["--database-url", pg.start(), "--db-pool-size", "32"]
            else:
                db_args = ["--sqlite-path", os.path.join(root, "families.db")]
            for what, fn in (("sync", bench_sync), ("llm", bench_llm), ("teams", bench_teams), ("lanes", bench_lanes),
                             ("memory", bench_memory)):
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
    print(f"load average {results['load_average_start'][0]:.1f} at the start, {os.getloadavg()[0]:.1f} at the end")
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
        if f"lanes_{backend}" in results:
            r = results[f"lanes_{backend}"]
            print(f"light requests on {backend}: p99 {r['alone']['p99_ms']:.2f} ms alone "
                  f"({r['alone']['rps']:.0f} req/s), {r['with_pulls']['p99_ms']:.2f} ms while {LANE_PULLERS} clients "
                  f"pull {LANE_PROMPTS} prompts ({r['with_pulls']['rps']:.0f} req/s; {r['pulls_per_second']} pulls/s), "
                  f"ratio {r['p99_ratio']:.2f} [target <= 20 ms while they pull]")
        if f"memory_{backend}" in results:
            r = results[f"memory_{backend}"]
            for shape, m in r["pushes"].items():
                print(f"64 MiB push on {backend}, {shape}: {m['status']} in {m['seconds']:.1f} s, peak {m['peak_mb']:.0f} MB "
                      f"[target < 256], 10 s later {m['ten_seconds_later_mb'] - m['rss_before_mb']:+.0f} MB from before "
                      f"[target within 64]")
            p = r["pull_200_mib"]
            print(f"pull of a {p['answer_mb']:.0f} MB library on {backend}: RSS up {p['rise_mb']:.0f} MB at its peak "
                  f"[target <= 64], {p['seconds']:.1f} s")


if __name__ == "__main__":
    main()
