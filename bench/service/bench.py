#!/usr/bin/env python3
"""Benchmark of quillora-service with wrk, against nginx serving the same JSON.

1. /app-config: requests per second, p99 and CPU time per request of the
   service and of nginx with the same envelope as a static file, side by side
   in one run, while 2,000 idle keep-alive connections are held open on each;
   both write an access line per request to a file. Targets: service >= 50 %
   of nginx, service p99 <= 10 ms, CPU per request <= 1.2 x nginx's.
2. Idle keep-alive connections: memory per connection of each server with
   10,000 held, and the service's memory once they closed. Targets <= 2 KB per
   connection, back within 10 MB of idle.
3. Forty clients sending a 63 MiB push with made-up tokens: the service's peak
   memory and the time until every one is answered 401. Targets within 50 MB
   of idle, within 1 s.
4. At the connection cap, held by idle clients: GET /auth/me from another
   address, each on a new connection. Target p99 <= 50 ms.
5. The community list with 10,000 prompts, sort "top": first page and a deep
   cursor (page 200), on SQLite and on a throw-away PostgreSQL. Target p99 <= 15 ms.

    bench.py --binary build-service/service/quillora-service [--duration 5] [--rounds 3] [--only 1,2,3,4,5]
        [--nginx-log on|off]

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
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "service", "tests"))
from harness import Postgres, free_port  # noqa: E402  (the same throw-away cluster as the API tests)

IDLE_CONNECTIONS = 2000
IDLE_MEASURED = 10000
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------- process figures

def status_kb(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])
    raise SystemExit(f"no {key} for {pid}")


def rss_mb(pids):
    return sum(status_kb(p, "VmRSS") for p in pids) / 1024


def reset_peak(pid):
    """The process's peak RSS (VmHWM) starts again from its current RSS."""
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def peak_mb(pid):
    return status_kb(pid, "VmHWM") / 1024


def cpu_seconds(pids):
    """User and system time of the processes, all their threads."""
    total = 0
    for pid in pids:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / CLOCK_TICKS


def nginx_pids(root):
    master = int(open(os.path.join(root, "nginx.pid")).read())
    workers = subprocess.run(["pgrep", "-P", str(master)], capture_output=True, text=True).stdout.split()
    return [master] + [int(w) for w in workers]


def settle(pids, seconds=3.0):
    """RSS once it has stopped falling (freed memory goes back after a quiet second)."""
    time.sleep(seconds)
    return rss_mb(pids)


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
    requests = int(re.search(r"(\d+) requests in", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", out)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    errors = re.search(r"Socket errors: (.*)", out)
    return {"rps": rps, "p99_ms": float(p99.group(1)) * scale, "non2xx": int(non2xx.group(1)) if non2xx else 0,
            "socket_errors": errors.group(1) if errors else "", "requests": requests}


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def median_run(runs):
    """The run with the median throughput, and the median p99 (and CPU per request) over all runs."""
    by_rps = sorted(runs, key=lambda r: r["rps"])
    mid = dict(by_rps[len(runs) // 2])
    mid["p99_ms"] = median(r["p99_ms"] for r in runs)
    if "cpu_us" in runs[0]:
        mid["cpu_us"] = median(r["cpu_us"] for r in runs)
    mid["runs"] = [{k: r[k] for k in ("rps", "p99_ms", "cpu_us") if k in r} for r in runs]
    return mid


def alternate(targets, duration, connections, rounds, pids=None):
    """Runs wrk on each target in turn, `rounds` times, so a busy moment of the
    machine does not fall on one side only. With `pids` (name: function giving
    the server's processes), also the CPU time each request cost the server."""
    runs = {name: [] for name in targets}
    for _ in range(rounds):
        for name, url in targets.items():
            before = cpu_seconds(pids[name]()) if pids else 0
            run = wrk(url, duration, connections)
            if pids:
                run["cpu_us"] = round((cpu_seconds(pids[name]()) - before) / run["requests"] * 1e6, 2)
            runs[name].append(run)
    return {name: median_run(r) for name, r in runs.items()}


def start_service(binary, root, name, db_args, extra=()):
    """The service, logging every request to a file; no cap on connections per client (the
    benchmark's clients all come from 127.0.0.1)."""
    port = free_port()
    args = [binary, "--port", str(port), "--data-dir", root, "--access-log", os.path.join(root, f"{name}-access.log"),
            "--app-config-file", os.path.join(root, "app-config.json"), "--outbox-dir", os.path.join(root, "outbox"),
            "--writes-per-user-per-minute", "1000000", "--codes-per-client-per-hour", "1000000",
            "--code-tries-per-client-per-hour", "1000000", "--max-connections-per-client", "0"] + db_args + list(extra)
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(os.path.join(root, f"{name}.err"), "w"))
    wait_port(port, proc)
    return proc, port


def listening_event(root, name):
    for line in open(os.path.join(root, f"{name}.err")):
        if '"listening"' in line:
            return json.loads(line)
    raise SystemExit("the service did not say it listens")


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()


def start_nginx(root, body, log=True):
    www = os.path.join(root, "www")
    os.makedirs(www)
    with open(os.path.join(www, "app-config"), "w") as f:
        f.write(body)
    port = free_port()
    conf = os.path.join(root, "nginx.conf")
    # As the service, a line per request; off: nginx at its best, for comparison.
    access_log = f"{root}/nginx-access.log combined buffer=64k flush=1s" if log else "off"
    with open(conf, "w") as f:
        f.write(f"""
worker_processes auto;
worker_rlimit_nofile 65536;
pid {root}/nginx.pid;
error_log {root}/nginx-error.log;
events {{ worker_connections 16384; }}
http {{
  access_log {access_log};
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


def idle_memory(servers, count, rounds):
    """Memory each idle keep-alive connection holds, per server (name: (port, processes)), alternating;
    for the service also how far its memory stays above idle once they closed."""
    runs = {name: [] for name in servers}
    for _ in range(rounds):
        for name, (port, pids) in servers.items():
            before = settle(pids(), 1)
            socks = hold_idle(port, count)
            held = settle(pids())
            for sock in socks:
                sock.close()
            after = settle(pids())
            runs[name].append({"kb_per_connection": round((held - before) * 1024 / count, 2),
                               "mb_above_idle_after": round(after - before, 1)})
    return {name: {"kb_per_connection": median(r["kb_per_connection"] for r in rs),
                   "mb_above_idle_after": median(r["mb_above_idle_after"] for r in rs), "runs": rs}
            for name, rs in runs.items()}


def unsigned_flood(port, pid, clients=40, size=63 * 1024 * 1024):
    """Clients that announce and start sending a push of `size` bytes with a made-up token."""
    idle = settle([pid], 1)
    reset_peak(pid)
    answers = [None] * clients

    def client(i):
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall((f"POST /sync/push HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
                   f"Authorization: Bearer made-up-{i}-{os.getpid()}\r\nContent-Length: {size}\r\n\r\n").encode())
        started = time.perf_counter()
        chunk = b"[" * (1024 * 1024)

        def send():
            try:
                for _ in range(size // len(chunk)):
                    s.sendall(chunk)
            except OSError:
                pass  # refused and closed: the rest is never read

        sender = threading.Thread(target=send)
        sender.start()
        reply = s.recv(65536)
        answers[i] = (reply[:12].decode(errors="replace"), time.perf_counter() - started)
        s.close()
        sender.join()

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    statuses = sorted({a[0] for a in answers})
    return {"clients": clients, "announced_mb": size // (1024 * 1024), "statuses": statuses,
            "slowest_answer_s": round(max(a[1] for a in answers), 3),
            "peak_mb_above_idle": round(peak_mb(pid) - idle, 1), "idle_mb": round(idle, 1)}


def percentile(sorted_values, pct):
    return round(sorted_values[min(len(sorted_values) - 1, len(sorted_values) * pct // 100)], 2)


def at_the_cap(binary, root, requests=200):
    """Idle clients hold every connection the service allows; another address asks GET /auth/me, each time on
    a new connection, while a filler keeps the cap held. The floor is the same request with no idle client,
    taken before the cap is filled and again once it is let go (filling it takes seconds, so the two sides
    bracket each other rather than alternate request by request)."""
    proc, port = start_service(binary, root, "cap", ["--sqlite-path", os.path.join(root, "cap.db")])
    idle = []
    try:
        cap = listening_event(root, "cap")["maxConnections"]
        token = sign_in(port, os.path.join(root, "outbox"), "cap@bench.example")
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if cap + 200 > soft:
            raise SystemExit(f"the benchmark needs {cap + 200} descriptors, it has {soft}")

        def ask():
            t = time.perf_counter()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=("127.0.0.2", 0))
            conn.request("GET", "/auth/me", headers={"Authorization": "Bearer " + token})
            res = conn.getresponse()
            res.read()
            conn.close()
            if res.status != 200:
                raise SystemExit(f"/auth/me: {res.status}")
            return (time.perf_counter() - t) * 1000

        floor = [ask() for _ in range(requests)]
        started = time.time()
        idle = hold_idle(port, cap)
        filled_s = time.time() - started
        watch = selectors.DefaultSelector()
        for sock in idle:
            watch.register(sock, selectors.EVENT_READ)
        latencies = []
        for _ in range(requests):
            # One more idle client: the cap is full again when the measured one comes.
            filler = hold_idle(port, 1)[0]
            watch.register(filler, selectors.EVENT_READ)
            idle.append(filler)
            latencies.append(ask())
            for key, _ in watch.select(0):  # the ones closed to make room
                watch.unregister(key.fileobj)
                key.fileobj.close()
        for sock in idle:
            sock.close()
        idle = []
        time.sleep(1)
        floor += [ask() for _ in range(requests)]
        latencies.sort()
        floor.sort()
        return {"cap": cap, "fill_seconds": round(filled_s, 1), "requests": requests,
                "p50_ms": percentile(latencies, 50), "p99_ms": percentile(latencies, 99),
                "floor_p50_ms": percentile(floor, 50), "floor_p99_ms": percentile(floor, 99),
                "p99_ratio": round(percentile(latencies, 99) / percentile(floor, 99), 2)}
    finally:
        for sock in idle:
            sock.close()
        stop(proc)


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
    parser.add_argument("--only", default="1,2,3,4,5", help="which parts to run")
    parser.add_argument("--nginx-log", choices=("on", "off"), default="on", help="nginx's access log")
    args = parser.parse_args()
    only = set(args.only.split(","))
    if not shutil.which("wrk") or not shutil.which("nginx"):
        raise SystemExit("wrk and nginx are needed (scripts/deps.sh installs them)")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    root = tempfile.mkdtemp(prefix="quillora-bench-")
    os.chmod(root, 0o755)
    results = {"cpus": os.cpu_count(), "load_average_start": os.getloadavg()}
    nginx_started = False
    try:
        if only & {"1", "2", "3"}:
            sqlite_args = ["--sqlite-path", os.path.join(root, "config.db")]
            proc, port = start_service(args.binary, root, "config", sqlite_args)
            body = http.client.HTTPConnection("127.0.0.1", port)
            body.request("GET", "/app-config")
            envelope = body.getresponse().read().decode()
            body.close()
            nginx_port = start_nginx(root, envelope, args.nginx_log == "on")
            nginx_started = True
            pids = {"service": lambda: [proc.pid], "nginx": lambda: nginx_pids(root)}
            try:
                if "1" in only:
                    # /app-config against nginx, same body, same idle load.
                    idle = hold_idle(port, IDLE_CONNECTIONS) + hold_idle(nginx_port, IDLE_CONNECTIONS)
                    try:
                        runs = alternate({"service": f"http://127.0.0.1:{port}/app-config",
                                          "nginx": f"http://127.0.0.1:{nginx_port}/app-config"}, args.duration, 64,
                                         args.rounds, pids)
                    finally:
                        for sock in idle:
                            sock.close()
                    service, nginx = runs["service"], runs["nginx"]
                    results["app_config"] = {"service": service, "nginx": nginx,
                                             "ratio": round(service["rps"] / nginx["rps"], 3),
                                             "cpu_ratio": round(service["cpu_us"] / nginx["cpu_us"], 3),
                                             "idle_connections_each": IDLE_CONNECTIONS}
                if "2" in only:
                    results["idle_connections"] = idle_memory({"service": (port, pids["service"]),
                                                               "nginx": (nginx_port, pids["nginx"])},
                                                              IDLE_MEASURED, 2)
                if "3" in only:
                    results["unsigned_flood"] = unsigned_flood(port, proc.pid)
            finally:
                stop(proc)
        if "4" in only:
            results["at_the_cap"] = at_the_cap(args.binary, root)
        if "5" in only:
            # The community list on both backends.
            results["list_sqlite"] = bench_list(args.binary, root, "sqlite",
                                                ["--sqlite-path", os.path.join(root, "list.db")], args.duration,
                                                args.rounds)
            pg = Postgres(root)
            url = pg.start()
            try:
                results["list_postgres"] = bench_list(args.binary, root, "postgres", ["--database-url", url],
                                                      args.duration, args.rounds)
            finally:
                pg.stop()
    finally:
        if nginx_started:
            subprocess.run(["nginx", "-c", os.path.join(root, "nginx.conf"), "-s", "stop"], check=False)
        shutil.rmtree(root, ignore_errors=True)
    results["load_average_end"] = os.getloadavg()

    print(json.dumps(results, indent=2))
    print(f"\nload average {results['load_average_start'][0]:.1f} at the start, "
          f"{results['load_average_end'][0]:.1f} at the end")
    if "app_config" in results:
        ac = results["app_config"]
        print(f"/app-config: service {ac['service']['rps']:.0f} req/s (p99 {ac['service']['p99_ms']:.2f} ms), "
              f"nginx {ac['nginx']['rps']:.0f} req/s (p99 {ac['nginx']['p99_ms']:.2f} ms), ratio {ac['ratio']:.2f} "
              f"[target >= 0.50, p99 <= 10 ms] with {IDLE_CONNECTIONS} idle keep-alive connections each")
        print(f"/app-config CPU time per request: service {ac['service']['cpu_us']:.1f} us, nginx "
              f"{ac['nginx']['cpu_us']:.1f} us, ratio {ac['cpu_ratio']:.2f} [target <= 1.20]")
    if "idle_connections" in results:
        ic = results["idle_connections"]
        print(f"idle connections ({IDLE_MEASURED} held): service {ic['service']['kb_per_connection']:.2f} KB each, "
              f"nginx {ic['nginx']['kb_per_connection']:.2f} KB each, ratio "
              f"{ic['service']['kb_per_connection'] / ic['nginx']['kb_per_connection']:.2f} [target <= 2 KB]; "
              f"service once they closed {ic['service']['mb_above_idle_after']:+.1f} MB from idle [target <= 10 MB]")
    if "unsigned_flood" in results:
        f = results["unsigned_flood"]
        print(f"{f['clients']} pushes of {f['announced_mb']} MiB with made-up tokens: answered {f['statuses']}, the "
              f"slowest after {f['slowest_answer_s']:.2f} s [target <= 1 s]; peak {f['peak_mb_above_idle']:+.1f} MB "
              f"from idle [target <= 50 MB]")
    if "at_the_cap" in results:
        c = results["at_the_cap"]
        print(f"GET /auth/me from another address with {c['cap']} idle connections holding the cap: p50 "
              f"{c['p50_ms']:.1f} ms, p99 {c['p99_ms']:.1f} ms [target p99 <= 50 ms]; with no idle client p99 "
              f"{c['floor_p99_ms']:.1f} ms, ratio {c['p99_ratio']:.2f}")
    for backend in ("sqlite", "postgres"):
        if f"list_{backend}" in results:
            r = results[f"list_{backend}"]
            print(f"community list on {backend}: first page {r['first_page']['rps']:.0f} req/s p99 "
                  f"{r['first_page']['p99_ms']:.2f} ms; page 200 {r['deep_page_200']['rps']:.0f} req/s p99 "
                  f"{r['deep_page_200']['p99_ms']:.2f} ms [target p99 <= 15 ms]")


if __name__ == "__main__":
    main()
