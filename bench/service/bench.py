#!/usr/bin/env python3
"""Benchmark of quillora-service with wrk, against nginx serving the same JSON.

1. /app-config: requests per second of the service and of nginx with the same
   envelope as a static file, side by side in one run, while 2,000 idle
   keep-alive connections are held open on each. Targets: service >= 50 % of
   nginx, service p99 <= 10 ms.
2. The community list with 10,000 prompts, sort "top": first page and a deep
   cursor (page 200), on SQLite and on a throw-away PostgreSQL. Target p99 <= 15 ms.

    bench.py --binary build-service/service/quillora-service [--duration 5] [--rounds 3]

Targets are measured in alternating rounds (service, nginx, service, ...); the
figures are the medians.
"""
import argparse
import concurrent.futures
import glob
import http.client
import json
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "service", "tests"))
from api_test import Postgres, free_port  # noqa: E402  (the same throw-away cluster as the API tests)

IDLE_CONNECTIONS = 2000


def wait_port(port, proc=None):
    deadline = time.time() + 20
    while time.time() < deadline:
        if proc and proc.poll() is not None:
            raise SystemExit("process exited early")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on {port}")


def call(port, method, path, body=None, token=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, path, body=json.dumps(body) if body is not None else None, headers=headers)
    res = conn.getresponse()
    data = json.loads(res.read())
    conn.close()
    if res.status != 200 or not data["success"]:
        raise SystemExit(f"{method} {path}: {res.status} {data}")
    return data


def hold_idle(port, count):
    """Keep-alive connections that made one request and then stay quiet."""
    socks = []
    request = b"GET /app-config HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n\r\n"
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(request)
        socks.append(s)
    for s in socks:
        s.settimeout(10)
        got = s.recv(65536)
        if not got.startswith(b"HTTP/1.1 200"):
            raise SystemExit(f"idle connection setup failed: {got[:80]!r}")
    return socks


def wrk(url, duration, connections, threads=4, warmup=3, script=None):
    # A short unmeasured run first: connection pools, statement caches and the
    # database's own caches fill up before the figures count.
    extra = ["-s", script] if script else []
    subprocess.run(["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{warmup}s"] + extra + [url], check=True,
                   capture_output=True)
    out = subprocess.run(["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{duration}s", "--latency"] +
                         extra + [url], check=True, capture_output=True, text=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", out)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    errors = re.search(r"Socket errors: (.*)", out)
    return {"rps": rps, "p99_ms": float(p99.group(1)) * scale, "non2xx": int(non2xx.group(1)) if non2xx else 0,
            "socket_errors": errors.group(1) if errors else ""}


def median_run(runs):
    """The run with the median throughput, and the median p99 over all runs."""
    by_rps = sorted(runs, key=lambda r: r["rps"])
    p99s = sorted(r["p99_ms"] for r in runs)
    mid = dict(by_rps[len(runs) // 2])
    mid["p99_ms"] = p99s[len(runs) // 2]
    mid["runs"] = [{"rps": r["rps"], "p99_ms": r["p99_ms"]} for r in runs]
    return mid


def alternate(targets, duration, connections, rounds):
    """Runs wrk on each target in turn, `rounds` times, so a busy moment of the
    machine does not fall on one side only."""
    runs = {name: [] for name in targets}
    for _ in range(rounds):
        for name, url in targets.items():
            runs[name].append(wrk(url, duration, connections))
    return {name: median_run(r) for name, r in runs.items()}


def start_service(binary, root, name, db_args, extra=()):
    port = free_port()
    args = [binary, "--port", str(port), "--data-dir", root, "--access-log", os.path.join(root, f"{name}-access.log"),
            "--app-config-file", os.path.join(root, "app-config.json"), "--outbox-dir", os.path.join(root, "outbox"),
            "--writes-per-user-per-minute", "1000000", "--codes-per-client-per-hour", "1000000",
            "--code-tries-per-client-per-hour", "1000000"] + db_args + list(extra)
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(os.path.join(root, f"{name}.err"), "w"))
    wait_port(port, proc)
    return proc, port


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()


def start_nginx(root, body):
    www = os.path.join(root, "www")
    os.makedirs(www)
    with open(os.path.join(www, "app-config"), "w") as f:
        f.write(body)
    port = free_port()
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""
worker_processes auto;
worker_rlimit_nofile 65536;
pid {root}/nginx.pid;
error_log {root}/nginx-error.log;
events {{ worker_connections 16384; }}
http {{
  access_log off;  # nginx at its best: the practical limit
  client_body_temp_path {root}/tmp; proxy_temp_path {root}/tmp; fastcgi_temp_path {root}/tmp;
  uwsgi_temp_path {root}/tmp; scgi_temp_path {root}/tmp;
  keepalive_requests 1000000;
  server {{
    listen 127.0.0.1:{port};
    location / {{ root {www}; default_type application/json; }}
  }}
}}
""")
    subprocess.run(["nginx", "-c", conf, "-g", "daemon on;"], check=True)
    wait_port(port)
    return port


def sign_in(port, outbox, email):
    call(port, "POST", "/auth/request-code", {"email": email})
    newest = max(glob.glob(os.path.join(outbox, "*.eml")), key=os.path.getmtime)
    code = re.search(r"code is (\d{6})", open(newest).read()).group(1)
    return call(port, "POST", "/auth/verify-code", {"email": email, "code": code})["data"]["accessToken"]


def seed_community(port, outbox, count):
    authors = [sign_in(port, outbox, f"author{i}@bench.example") for i in range(10)]
    voters = [sign_in(port, outbox, f"voter{i}@bench.example") for i in range(5)]

    def publish(i):
        body = {"title": f"Benchmark prompt {i}", "content": f"Prompt body number {i}. " * 20,
                "tags": ["bench", f"t{i % 50}"], "category": f"Category {i % 12}", "optionalBlocks": [],
                "language": "pt-BR"}
        return call(port, "POST", "/community/publish", body, token=authors[i % len(authors)])["data"]["id"]

    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        ids = list(pool.map(publish, range(count)))

    def vote(i):
        for v, voter in enumerate(voters[: 1 + i % len(voters)]):
            call(port, "POST", "/community/vote", {"promptId": ids[i * 3], "value": 1 if (i + v) % 4 else -1},
                 token=voter)

    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        list(pool.map(vote, range(count // 3)))


def deep_cursor(port, pages):
    cursor = None
    for _ in range(pages):
        query = {"sort": "top", "limit": 30}
        if cursor:
            query["cursor"] = cursor
        cursor = call(port, "GET", "/community/prompts?" + urllib.parse.urlencode(query))["cursor"]
    return cursor


def bench_list(binary, root, name, db_args, duration, rounds):
    outbox = os.path.join(root, "outbox")
    proc, port = start_service(binary, root, f"{name}-seed", db_args, ["--rank-refresh-seconds", "1"])
    started = time.time()
    seed_community(port, outbox, 10000)
    seeded = time.time() - started
    time.sleep(1.1)
    call(port, "GET", "/community/prompts?sort=top&limit=30")  # ranks refreshed with every vote
    stop(proc)
    # The measured instance keeps those ranks for the whole run.
    proc, port = start_service(binary, root, name, db_args, ["--rank-refresh-seconds", "3600"])
    try:
        cursor = deep_cursor(port, 200)
        base = f"http://127.0.0.1:{port}/community/prompts?sort=top&limit=30"
        result = alternate({"first_page": base, "deep_page_200": base + "&cursor=" + urllib.parse.quote(cursor)},
                           duration, 32, rounds)
    finally:
        stop(proc)
    result["seed_seconds"] = round(seeded, 1)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--duration", type=int, default=5, help="seconds per wrk run")
    parser.add_argument("--rounds", type=int, default=3, help="runs per target, alternating")
    args = parser.parse_args()
    if not shutil.which("wrk") or not shutil.which("nginx"):
        raise SystemExit("wrk and nginx are needed (scripts/deps.sh installs them)")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    root = tempfile.mkdtemp(prefix="quillora-bench-")
    os.chmod(root, 0o755)
    results = {"cpus": os.cpu_count()}
    nginx_started = False
    try:
        # 1. /app-config against nginx, same body, same idle load.
        sqlite_args = ["--sqlite-path", os.path.join(root, "config.db")]
        proc, port = start_service(args.binary, root, "config", sqlite_args)
        body = http.client.HTTPConnection("127.0.0.1", port)
        body.request("GET", "/app-config")
        envelope = body.getresponse().read().decode()
        body.close()
        nginx_port = start_nginx(root, envelope)
        nginx_started = True
        idle = hold_idle(port, IDLE_CONNECTIONS) + hold_idle(nginx_port, IDLE_CONNECTIONS)
        try:
            runs = alternate({"service": f"http://127.0.0.1:{port}/app-config",
                              "nginx": f"http://127.0.0.1:{nginx_port}/app-config"}, args.duration, 64, args.rounds)
            service, nginx = runs["service"], runs["nginx"]
        finally:
            for s in idle:
                s.close()
            stop(proc)
        results["app_config"] = {"service": service, "nginx": nginx,
                                 "ratio": round(service["rps"] / nginx["rps"], 3),
                                 "idle_connections_each": IDLE_CONNECTIONS}

        # 2. The community list on both backends.
        results["list_sqlite"] = bench_list(args.binary, root, "sqlite",
                                            ["--sqlite-path", os.path.join(root, "list.db")], args.duration, args.rounds)
        pg = Postgres(root)
        url = pg.start()
        try:
            results["list_postgres"] = bench_list(args.binary, root, "postgres", ["--database-url", url], args.duration,
                                                  args.rounds)
        finally:
            pg.stop()
    finally:
        if nginx_started:
            subprocess.run(["nginx", "-c", os.path.join(root, "nginx.conf"), "-s", "stop"], check=False)
        shutil.rmtree(root, ignore_errors=True)

    print(json.dumps(results, indent=2))
    ac = results["app_config"]
    print(f"\n/app-config: service {ac['service']['rps']:.0f} req/s (p99 {ac['service']['p99_ms']:.2f} ms), "
          f"nginx {ac['nginx']['rps']:.0f} req/s (p99 {ac['nginx']['p99_ms']:.2f} ms), ratio {ac['ratio']:.2f} "
          f"[target >= 0.50, p99 <= 10 ms] with {IDLE_CONNECTIONS} idle keep-alive connections each")
    for backend in ("sqlite", "postgres"):
        r = results[f"list_{backend}"]
        print(f"community list on {backend}: first page {r['first_page']['rps']:.0f} req/s p99 "
              f"{r['first_page']['p99_ms']:.2f} ms; page 200 {r['deep_page_200']['rps']:.0f} req/s p99 "
              f"{r['deep_page_200']['p99_ms']:.2f} ms [target p99 <= 15 ms]")


if __name__ == "__main__":
    main()
