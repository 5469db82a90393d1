"""The real quillora-service for end-to-end tests of online features.

`WebService` runs build/service/quillora-service on a loopback port of its own choosing (`--port 0`,
read back from its "listening" line) with a fresh data folder, the test's app-config file and its access
log in a file; the app reaches it through `app_env()`
(QUILLORA_API_BASE_URL, and QUILLORA_OPENER_LOG so opened pages are recorded, not shown). Sign-in codes
are read from the newest file of the service's outbox, as a developer would.
"""
from __future__ import annotations

import contextlib
import email
import http.client
import http.server
import json
import threading
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

from app_version import APP_VERSION
from harness import end_process_group, wait_for

SERVICE_BIN = os.environ.get(
    "QUILLORA_SERVICE_BIN",
    str(Path(os.environ.get("QUILLORA_BUILD", Path(__file__).resolve().parents[2] / "build")) / "service" / "quillora-service"))

# What the service serves when a test names nothing else: nothing newer than this build.
DEFAULT_APP_CONFIG = {
    "minAppVersion": "0.0.0",
    "latestVersion": APP_VERSION,
    "updateUrl": "https://quillora.app/download",
    "releaseNotesUrl": None,
    "flags": {"communityVotingEnabled": True, "updatesEnabled": True, "communityEnabled": True,
              "communityPublishEnabled": True, "syncEnabled": False},
    "assets": {"updateIllustration": None},
}


class WebService:
    """One service with its own data folder; `stop()` and `start()` keep the folder (and its users)."""

    def __init__(self, app_config: dict | None = None, args=()):
        self.dir = Path(tempfile.mkdtemp(prefix="quillora-service-"))
        self.data_dir = self.dir / "data"
        self.app_config_file = self.dir / "app-config.json"
        self.access_log = self.dir / "access.log"
        self.log_path = self.dir / "service.log"
        self.port: int | None = None  # chosen by the service at its first start, kept across restarts
        self.args = list(args)
        self.proc: subprocess.Popen | None = None
        self._held_port: socket.socket | None = None
        self.write_app_config(app_config or DEFAULT_APP_CONFIG)

    @property
    def base_url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    def app_env(self, profile, extra: dict | None = None) -> dict:
        """The app's environment for this service; pages it opens go to `opened(profile)`."""
        return {"QUILLORA_API_BASE_URL": self.base_url, "QUILLORA_OPENER_LOG": str(opener_log(profile)),
                "QUILLORA_PRODUCT_SITE": "quillora.app", "QUILLORA_CODE_SITE": "github.com", **(extra or {})}

    def write_app_config(self, config: dict):
        # A new file renamed over the old one: the service never reads half a file.
        part = self.app_config_file.with_suffix(".part")
        part.write_text(json.dumps(config))
        part.replace(self.app_config_file)
        if self.proc:
            # The service looks at the file at most once a second; asking it would add to the access log.
            time.sleep(1.1)

    def start(self):
        if self._held_port:
            self._held_port.close()
            self._held_port = None
        command = [SERVICE_BIN, "--listen", "127.0.0.1", "--port", str(self.port or 0), "--data-dir", str(self.data_dir),
                   "--app-config-file", str(self.app_config_file), "--access-log", str(self.access_log),
                   "--io-threads", "2", "--worker-threads", "2", *self.args]
        with open(self.log_path, "ab") as log:
            start = log.tell()
            self.proc = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.port = wait_for(lambda: self._listening_port(start), 15, 0.05, "quillora-service listening")
        wait_for(self._answers, 15, 0.05, f"quillora-service on port {self.port}")
        return self

    def _listening_port(self, start: int) -> int | None:
        """The port of the "listening" line the service logs once it accepts, in its log from `start`."""
        if self.proc.poll() is not None:
            raise AssertionError(f"quillora-service exited with {self.proc.returncode}:\n{self.log()}")
        with open(self.log_path, "rb") as log:
            log.seek(start)
            for line in log.read().decode(errors="replace").splitlines():
                with contextlib.suppress(ValueError):
                    event = json.loads(line)
                    if isinstance(event, dict) and event.get("event") == "listening":
                        return event["port"]
        return None

    def _answers(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"quillora-service exited with {self.proc.returncode}:\n{self.log()}")
        # A path nothing else asks for, so the access log's other lines are all the app's.
        with contextlib.suppress(OSError):
            return self.request("GET", "/ready")[0] == 404
        return False

    def stop(self):
        if self.proc:
            end_process_group(self.proc)
            # The port stays bound, never listened on, while the service is down: the app's requests
            # are refused at once, and no server of a test running beside this one can take the port
            # and answer them instead.
            self._held_port = socket.socket()
            self._held_port.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self._held_port.bind(("127.0.0.1", self.port))
        self.proc = None

    def remove(self):
        self.stop()
        if self._held_port:
            self._held_port.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self) -> str:
        return self.log_path.read_text(errors="replace") if self.log_path.exists() else ""

    # ---- what the service saw

    def requests(self, method: str | None = None, path: str | None = None) -> list[dict]:
        """The access log's lines (written within 200 ms of each request), optionally of one route."""
        if not self.access_log.exists():
            return []
        lines = [json.loads(line) for line in self.access_log.read_text().splitlines() if line.strip()]
        return [line for line in lines if (method is None or line["method"] == method)
                and (path is None or line["path"] == path)]

    def wait_for_request(self, method: str, path: str, count=1, timeout=15.0) -> list[dict]:
        return wait_for(lambda: (lambda seen: seen if len(seen) >= count else None)(self.requests(method, path)),
                        timeout, 0.1, f"{count} x {method} {path} in the access log")

    def latest_code(self) -> str:
        """The sign-in code of the newest outbox message."""
        outbox = self.data_dir / "outbox"
        newest = wait_for(lambda: max(outbox.glob("*.eml"), key=lambda p: p.stat().st_mtime_ns, default=None),
                          10, 0.05, "a sign-in mail in the outbox")
        body = email.message_from_bytes(newest.read_bytes()).get_payload(decode=True).decode()
        return re.search(r"code is (\d{6})", body).group(1)

    # ---- talking to it directly, as another client would

    def request(self, method: str, path: str, body=None, token: str | None = None) -> tuple[int, dict]:
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = f"Bearer {token}"
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base_url + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                return r.status, json.load(r)
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def sign_in(self, address: str) -> tuple[str, dict]:
        """A token and user for `address`, through the e-mailed code."""
        assert self.request("POST", "/auth/request-code", {"email": address})[0] == 200
        status, reply = self.request("POST", "/auth/verify-code", {"email": address, "code": self.latest_code()})
        assert status == 200, reply
        return reply["data"]["accessToken"], reply["data"]["user"]


def opener_log(profile) -> Path:
    return profile.home / "opened.txt"


def opened(profile) -> list[str]:
    """The pages the app's URL opener was asked to open and allowed, in order."""
    path = opener_log(profile)
    return path.read_text().splitlines() if path.exists() else []


@contextlib.contextmanager
def web_service(app_config: dict | None = None, args=()):
    service = WebService(app_config, args).start()
    try:
        yield service
    finally:
        service.remove()


class DroppingProxy:
    """A loopback HTTP proxy in front of a service that can lose answers: while `drop` names a route
    ("POST /sync/push"), it forwards that request and then closes the client's connection without the
    answer, as a network failing mid-request does. A service that cannot be reached closes it too."""

    def __init__(self, target_port: int):
        proxy = self
        self.drop: str | None = None
        self.dropped = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def relay(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                try:
                    upstream = http.client.HTTPConnection("127.0.0.1", target_port, timeout=30)
                    upstream.request(self.command, self.path, body, {k: v for k, v in self.headers.items() if k.lower() != "host"})
                    reply = upstream.getresponse()
                    data = reply.read()
                except OSError:
                    self.close_connection = True
                    return
                if proxy.drop == f"{self.command} {self.path}":
                    proxy.dropped += 1
                    self.close_connection = True
                    return
                self.send_response(reply.status)
                for key, value in reply.getheaders():
                    if key.lower() not in ("content-length", "connection", "transfer-encoding"):
                        self.send_header(key, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_PATCH = do_DELETE = do_OPTIONS = relay

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    @property
    def base_url(self) -> str:
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()
