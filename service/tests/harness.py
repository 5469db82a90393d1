"""The pieces the service's API tests share: a real SMTP sink on loopback, a throw-away PostgreSQL
cluster, the service process, an HTTP client, a signed-in world and the envelope checks. Only the
standard library and python3-aiosmtpd."""
import asyncio
import http.client
import json
import os
import pwd
import random
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from aiosmtpd.controller import Controller

PG_BIN = "/usr/lib/postgresql/15/bin"
REQUEST_TIMEOUT = 2  # seconds the server gives one request
RANK_REFRESH = 2  # seconds between recomputed top and trending ranks
SLOW_MAIL_SECONDS = 2


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------- SMTP sink

class MailSink:
    """A real SMTP server on loopback that keeps what it receives."""

    def __init__(self):
        self.messages = []  # (recipients, text)
        self.lock = threading.Lock()
        self.port = free_port()
        self.controller = Controller(self, hostname="127.0.0.1", port=self.port)

    async def handle_DATA(self, server, session, envelope):
        text = envelope.content.decode("utf-8", "replace")
        with self.lock:
            self.messages.append((list(envelope.rcpt_tos), text))
        return "250 OK"

    def count(self):
        with self.lock:
            return len(self.messages)

    def code_for(self, address, after):
        deadline = time.time() + 10
        while time.time() < deadline:
            with self.lock:
                for rcpts, text in self.messages[after:]:
                    if address in rcpts:
                        m = re.search(r"code is (\d{6})", text)
                        if m:
                            return m.group(1)
            time.sleep(0.02)
        raise AssertionError(f"no sign-in mail for {address}")


class SlowMailSink(MailSink):
    """Takes its time over every message, like an overloaded mail server."""

    async def handle_DATA(self, server, session, envelope):
        await asyncio.sleep(SLOW_MAIL_SECONDS)
        return await super().handle_DATA(server, session, envelope)


# ---------------------------------------------------------------- PostgreSQL

class Postgres:
    """A throw-away cluster in a temp folder, run as a non-root user."""

    def __init__(self, root, locale="C"):
        self.locale = locale
        self.port = free_port()
        self.as_user = []
        if os.geteuid() == 0:
            # PostgreSQL refuses to run as root: the cluster belongs to the postgres user (created by
            # Debian's postgresql package), in a folder under /tmp that it can reach whatever TMPDIR is.
            user = pwd.getpwnam("postgres")
            self.dir = tempfile.mkdtemp(prefix="quillora-pg-", dir="/tmp")
            os.chown(self.dir, user.pw_uid, user.pw_gid)
            self.as_user = ["/usr/sbin/runuser", "-u", "postgres", "--"]
        else:
            self.dir = os.path.join(root, "pg")
            os.makedirs(self.dir)
        self.data = os.path.join(self.dir, "data")

    def run(self, *args):
        subprocess.run(self.as_user + list(args), check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def start(self):
        self.run(f"{PG_BIN}/initdb", "-D", self.data, "-A", "trust", "-U", "quillora", "-E", "UTF8",
                 f"--locale={self.locale}", "--no-sync")
        opts = (f"-p {self.port} -k {self.dir} -c listen_addresses=127.0.0.1 -c fsync=off "
                f"-c synchronous_commit=off -c max_connections=200")
        self.run(f"{PG_BIN}/pg_ctl", "-D", self.data, "-o", opts, "-l", os.path.join(self.dir, "log"),
                 "-w", "-t", "60", "start")
        return f"postgresql://quillora@127.0.0.1:{self.port}/postgres"

    def stop(self):
        try:
            self.run(f"{PG_BIN}/pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------- service

class Service:
    def __init__(self, binary, root, db_args, smtp_port, name="main", extra=(), stdout=subprocess.DEVNULL):
        self.port = free_port()
        self.root = root
        self.log_path = os.path.join(root, f"{name}-access.log")
        self.err_path = os.path.join(root, f"{name}-stderr.log")
        self.config_path = os.path.join(root, "app-config.json")
        args = [binary, "--port", str(self.port), "--data-dir", root, "--access-log", self.log_path,
                "--app-config-file", self.config_path, "--smtp-host", "127.0.0.1",
                "--smtp-port", str(smtp_port), "--smtp-security", "none",
                "--request-timeout-seconds", str(REQUEST_TIMEOUT), "--idle-timeout-seconds", "30",
                "--codes-per-client-per-hour", "100000", "--code-tries-per-client-per-hour", "100000",
                "--writes-per-user-per-minute", "100000",
                "--rank-refresh-seconds", str(RANK_REFRESH), "--max-body-bytes", "524288",
                "--cors-origins", "quillora://localhost"] + list(db_args) + list(extra)
        self.err = open(self.err_path, "w")
        self.proc = subprocess.Popen(args, stdout=stdout, stderr=self.err)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError(f"service exited: {open(self.err_path).read()}")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("service did not start")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.err.close()


class Client:
    def __init__(self, port):
        self.port = port

    def call(self, method, path, body=None, token=None, headers=None, raw=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        h = {"Content-Type": "application/json"}
        if token:
            h["Authorization"] = "Bearer " + token
        h.update(headers or {})
        data = raw if raw is not None else (json.dumps(body) if body is not None else None)
        conn.request(method, path, body=data, headers=h)
        res = conn.getresponse()
        text = res.read()
        conn.close()
        try:
            payload = json.loads(text)
        except ValueError:
            payload = None
        return res.status, payload, dict(res.getheaders())


# ---------------------------------------------------------------- fixture

class World:
    def __init__(self, client, sink, service):
        self.c = client
        self.sink = sink
        self.service = service
        self.n = 0

    def address(self, tag="user"):
        self.n += 1
        return f"{tag}{self.n}-{random.randrange(10**9)}@example.com"

    def sign_in(self, address=None):
        address = address or self.address()
        before = self.sink.count()
        status, body, _ = self.c.call("POST", "/auth/request-code", {"email": address})
        assert status == 200 and body == {"success": True, "data": None}, (status, body)
        code = self.sink.code_for(address.strip().lower(), before)
        status, body, _ = self.c.call("POST", "/auth/verify-code", {"email": address, "code": code})
        assert status == 200 and body["success"], (status, body)
        return body["data"]["accessToken"], body["data"]["user"]

    def publish(self, token, **fields):
        body = {"title": "A useful prompt", "content": "Write a short summary of {{topic}}.", "tags": ["writing"],
                "category": None, "optionalBlocks": [], "language": "pt-BR"}
        body.update(fields)
        status, reply, _ = self.c.call("POST", "/community/publish", body, token=token)
        assert status == 200 and reply["success"], (status, reply)
        return reply["data"]["id"]


def ok(reply):
    status, body, _ = reply
    assert 200 <= status < 300, (status, body)
    assert body["success"] is True, body
    return body["data"]


def fails(reply, status, text=None):
    got, body, _ = reply
    assert got == status, (got, body)
    assert body is not None and body["success"] is False and body["data"] is None, body
    assert isinstance(body["error"], str) and body["error"], body
    if text:
        assert text in body["error"], body
    return body["error"]


def head_only(port, method, path, token=None, length=50 * 1024 * 1024, wait=5.0, source="127.0.0.1"):
    """Sends a request's header announcing a body, never the body; answers the socket and what came back
    within `wait` seconds (the socket is still open when nothing came)."""
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(wait)
    s.connect(("127.0.0.1", port))
    head = [f"{method} {path} HTTP/1.1", "Host: t", "Content-Type: application/json", f"Content-Length: {length}"]
    if token:
        head.append(f"Authorization: Bearer {token}")
    s.sendall(("\r\n".join(head) + "\r\n\r\n").encode())
    reply = b""
    try:
        while chunk := s.recv(65536):
            reply += chunk
    except socket.timeout:
        pass
    return s, reply
