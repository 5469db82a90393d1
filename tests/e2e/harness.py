"""Starts the real quillora under the X server in $DISPLAY with a fresh home, and drives its page.

`Profile` is a throw-away home with XDG folders. `launch()` starts the app directly (for tests that look
at it from outside); `driven()` starts it through WebKitWebDriver so tests can run script in the page.
A driven app on a fresh profile starts as a returning user's does, past the first-run onboarding,
unless `first_run=True`.
"""
from __future__ import annotations

import contextlib
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

BIN = os.environ.get("QUILLORA_BIN", str(Path(__file__).resolve().parents[2] / "build" / "quillora"))
ARTIFACTS = Path(os.environ.get("QUILLORA_ARTIFACTS", Path(__file__).resolve().parents[2] / "artifacts"))
PAGE_URL = "quillora://localhost/index.html"
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"  # how WebDriver passes an element to script
LOCAL_STORAGE = "return Object.fromEntries(Object.entries(localStorage))"


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The app's built-in service address is a fixed port that another program on this machine may serve.
# A test reaches a service only when it starts one (web_service.py); otherwise the app gets this
# address, a port bound here and never listened on, so every request is refused at once.
_NO_SERVICE = socket.socket()
_NO_SERVICE.bind(("127.0.0.1", 0))
NO_SERVICE_URL = f"http://127.0.0.1:{_NO_SERVICE.getsockname()[1]}"


class Profile:
    """A fresh $HOME with its own XDG folders; kept across restarts of the app within one test."""

    def __init__(self):
        self.home = Path(tempfile.mkdtemp(prefix="quillora-home-"))
        for sub in (".config", ".local/share", ".cache", "Documents", "Downloads", "Desktop"):
            (self.home / sub).mkdir(parents=True, exist_ok=True)
        (self.home / ".config" / "user-dirs.dirs").write_text(
            'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n')

    @property
    def config_dir(self) -> Path:
        return self.home / ".config" / "com.brackenmoore.quillora"

    @property
    def webview_dir(self) -> Path:
        return self.home / ".local/share/com.brackenmoore.quillora/webview"

    def in_local_storage_files(self, text: str) -> bool:
        """Whether WebKit has written a value holding `text` to its local-storage files: it does so up
        to half a second after a change, and a kill before then loses what the page wrote last."""
        return any(text in value for value in (self.local_storage_on_disk() or {}).values())

    def local_storage_on_disk(self) -> dict[str, str] | None:
        """The page's local storage as WebKit has written it to disk; None while a file cannot be read."""
        items = {}
        try:
            for path in (self.webview_dir / "localstorage").glob("*.localstorage"):
                with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as db:
                    items.update((key, bytes(value).decode("utf-16-le"))
                                 for key, value in db.execute("SELECT key, value FROM ItemTable"))
        except (sqlite3.Error, UnicodeDecodeError):
            return None
        return items

    def env(self, extra: dict | None = None) -> dict:
        env = dict(os.environ)
        env.update(
            HOME=str(self.home),
            XDG_CONFIG_HOME=str(self.home / ".config"),
            XDG_DATA_HOME=str(self.home / ".local/share"),
            XDG_CACHE_HOME=str(self.home / ".cache"),
            NO_AT_BRIDGE="1",
            QUILLORA_API_BASE_URL=NO_SERVICE_URL,
        )
        env.update(extra or {})
        return env

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


def x_windows(name="Quillora"):
    """Top-level windows named `name`: list of dicts with id, width, height, mapped."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    result = []
    for line in out.splitlines():
        line = line.strip()
        if f'"{name}": (' in line:
            wid = line.split()[0]
            result.append(window_info(wid))
    return result


def window_info(wid: str) -> dict:
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    info = {"id": wid, "name": None}
    for line in out.splitlines():
        if line.startswith("xwininfo: Window id:") and '"' in line:
            info["name"] = line.split('"', 1)[1].rsplit('"', 1)[0]
        key, _, value = line.strip().partition(":")
        if key == "Width":
            info["width"] = int(value)
        elif key == "Height":
            info["height"] = int(value)
        elif key == "Map State":
            info["mapped"] = value.strip() == "IsViewable"
        elif key == "Absolute upper-left X":
            info["x"] = int(value)
        elif key == "Absolute upper-left Y":
            info["y"] = int(value)
    return info


def windows_of_pid(pid: int) -> list[dict]:
    # The search has come back empty now and then while the webview makes and drops short-lived
    # windows, so an empty answer is asked again before it is believed.
    for attempt in range(4):
        out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", "^Quillora$"],
                             capture_output=True, text=True).stdout
        # GTK's hidden group leader carries the program's name too; keep the titled windows only.
        found = [info for info in map(window_info, out.split()) if info["name"] == "Quillora"]
        if found:
            return found
        time.sleep(0.05)
    return []


def end_process_group(proc: subprocess.Popen, timeout=5.0):
    """Ends a process started with its own session, and whatever it started: SIGTERM, then SIGKILL."""
    if proc.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def ended(pid: int) -> bool:
    """Whether a process has ended: gone, or a zombie its parent has not reaped yet."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def screenshot(name: str) -> Path:
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    path = ARTIFACTS / f"{name}.png"
    subprocess.run(["import", "-window", "root", str(path)], check=False, capture_output=True)
    return path


class Launched:
    """The app started directly, not driven."""

    def __init__(self, profile: Profile, args=(), env=None):
        self.profile = profile
        # Output goes to a file: a pipe nobody reads could fill up and stall the app.
        self.log_path = profile.home / f"app-{time.monotonic_ns()}.log"
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen([BIN, *args], env=profile.env(env), stdout=log, stderr=subprocess.STDOUT,
                                         start_new_session=True)

    def log(self) -> str:
        return self.log_path.read_text(errors="replace")

    @property
    def pid(self):
        return self.proc.pid

    def main_window(self, timeout=10.0) -> dict:
        def window():
            if self.proc.poll() is not None:
                raise AssertionError(f"the app exited with status {self.proc.returncode}:\n{self.log()}")
            return (windows_of_pid(self.pid) or [None])[0]
        return wait_for(window, timeout, what="the main window")

    def stop(self):
        end_process_group(self.proc)


class WebDriverError(Exception):
    pass


# What the app says when the port the driver chose for its inspector is taken.
INSPECTOR_PORT_TAKEN = "Failed to start remote inspector server"


class Driven:
    """The app started by WebKitWebDriver; `execute` runs script in the page."""

    def __init__(self, profile: Profile, args=(), env=None, navigate=True, first_run=False):
        self.profile = profile
        # The driver's output and the app's (which inherits it) go to a file, shown when no session comes.
        self.log_path = profile.home / f"driven-{time.monotonic_ns()}.log"
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": BIN, "args": ["--automation", *args]}}}}
        # The driver picks the port the app's inspector listens on; another test may take it first, and
        # then no session comes: one more try with a new driver.
        for attempt in range(2):
            self._start_driver(env)
            self.session = None
            try:
                self.session = self._request("POST", "/session", caps)["sessionId"]
                if navigate:
                    self.navigate(PAGE_URL)
                    if not first_run:
                        self.skip_first_run()
                return
            except BaseException as error:
                self.stop()  # never leave a driver and an app behind: the next copy could not start
                said = self.log_path.read_text(errors="replace")
                if not isinstance(error, Exception):
                    raise
                if attempt == 0 and self.session is None and INSPECTOR_PORT_TAKEN in said:
                    continue
                raise WebDriverError(f"no session with the app: {error}\nThe driver and the app said:\n"
                                     f"{said[-4000:]}") from error

    def _start_driver(self, env):
        # A free port may be taken by another test before the driver binds it: the driver then exits
        # at once, and a new port is tried.
        for attempt in range(3):
            self.port = free_port()
            self.base = f"http://127.0.0.1:{self.port}"
            with open(self.log_path, "ab") as log:
                self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.profile.env(env),
                                               stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            wait_for(lambda: self.driver.poll() is not None or self._driver_ready(), 10, what="WebKitWebDriver")
            if self.driver.poll() is None:
                break

    def _driver_ready(self):
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=1) as r:
                return json.load(r)["value"]["ready"]
        except (OSError, ValueError, KeyError):
            return False

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.load(r)["value"]
        except urllib.error.HTTPError as e:
            detail = e.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {e.code} {detail}") from None

    def _session(self, method, path, body=None, timeout=60):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    def navigate(self, url: str):
        self._session("POST", "/url", {"url": url})

    def skip_first_run(self):
        """Marks the onboarding done and this version's notes seen, as a returning user has them, and
        reloads the page when that changed anything."""
        if self.execute("return localStorage.getItem('hasSeenOnboarding')"):
            return
        version = self.invoke("app.version")["ok"]
        self.execute("localStorage.setItem('hasSeenOnboarding', 'true');"
                     "localStorage.setItem('lastSeenVersion', arguments[0]);", version)
        self.navigate(PAGE_URL)

    def execute(self, script: str, *args):
        """Runs `script` as a function body in the page; returns what it returns."""
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script: str, *args, timeout=30):
        """Runs `script`; it ends by calling arguments[arguments.length - 1](value)."""
        self._session("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)}, timeout + 10)

    def invoke(self, cmd: str, args: dict | None = None) -> dict:
        """Sends one raw bridge request; answers {"ok": value} or {"error": text}."""
        return self.execute_async(
            """const done = arguments[arguments.length - 1];
               window.__quillora_ipc.post(JSON.stringify({cmd: arguments[0], args: arguments[1]}))
                 .then(text => done({ok: JSON.parse(text)}), e => done({error: String(e && e.message || e)}));""",
            cmd, args or {})

    def post_raw(self, text: str) -> dict:
        return self.execute_async(
            """const done = arguments[arguments.length - 1];
               window.__quillora_ipc.post(arguments[0])
                 .then(text => done({ok: text}), e => done({error: String(e && e.message || e)}));""", text)

    def element_text(self, element: str) -> str:
        """The text a WebDriver element shows (innerText, trimmed). WebKitWebDriver's own element text
        leaves out every element cut with `overflow: hidden` that holds only text, as the page's
        labels with an ellipsis are: its visibility check counts such an element as hidden."""
        return self.execute("return arguments[0].innerText.trim()", {ELEMENT_KEY: element})

    def wait_for_script(self, script: str, timeout=10.0, what="page condition"):
        return wait_for(lambda: self.execute(script), timeout, 0.1, what)

    def app_pid(self) -> int | None:
        out = subprocess.run(["pgrep", "-P", str(self.driver.pid)], capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None

    def main_window(self, timeout=10.0) -> dict:
        pid = wait_for(self.app_pid, timeout, what="the app's process")
        return wait_for(lambda: (windows_of_pid(pid) or [None])[0], timeout, what="the main window")

    def screenshot(self, name: str) -> Path:
        return screenshot(name)

    def stop(self):
        app = self.app_pid()
        if self.session:
            # Ending the session kills the app, as a crash would, and WebKit writes local storage to disk
            # up to half a second after a change: the next start must find what the page wrote last.
            with contextlib.suppress(Exception):
                wait_for(lambda: self.execute(LOCAL_STORAGE) == self.profile.local_storage_on_disk(), 3, 0.05)
            with contextlib.suppress(Exception):
                self._request("DELETE", f"/session/{self.session}", timeout=10)
            if app:
                with contextlib.suppress(TimeoutError):
                    wait_for(lambda: ended(app), 3, 0.02, "the app to end")
        # The driver may leave the app running when the session did not end cleanly.
        if app:
            with contextlib.suppress(ProcessLookupError):
                os.kill(app, signal.SIGKILL)
        end_process_group(self.driver)


@contextlib.contextmanager
def launch(profile: Profile, args=(), env=None):
    app = Launched(profile, args, env)
    try:
        yield app
    finally:
        app.stop()


@contextlib.contextmanager
def driven(profile: Profile, args=(), env=None, navigate=True, first_run=False):
    app = Driven(profile, args, env, navigate, first_run)
    try:
        yield app
    finally:
        app.stop()
