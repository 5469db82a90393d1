"""x_session.py: a private X server and session bus per command, and nothing left behind however it ends."""
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

WRAPPER = Path(__file__).resolve().parent / "x_session.py"

# Leaves a detached process and an xclip serving the clipboard behind, reports, then waits for "go".
COMMAND = r"""
setsid sleep 300 &
echo hello | xclip -selection clipboard
xdpyinfo >/dev/null || exit 90
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetId >/dev/null || exit 91
[ "$(xclip -o -selection clipboard)" = hello ] || exit 92
printf '%s\n%s\n%s\n' "$QUILLORA_TEST_SESSION" "${DISPLAY#:}" "$TMPDIR" > "$OUT/info.tmp"
mv "$OUT/info.tmp" "$OUT/info"
while [ ! -e "$OUT/go" ]; do sleep 0.05; done
exit "$STATUS"
"""


def wait_for(predicate, timeout=30.0, what="condition"):
    deadline = time.monotonic() + timeout
    while not (value := predicate()):
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(0.05)
    return value


def processes_with(token: str) -> list[int]:
    needle = f"QUILLORA_TEST_SESSION={token}".encode()
    found = []
    for name in os.listdir("/proc"):
        try:
            if name.isdigit() and needle in Path(f"/proc/{name}/environ").read_bytes().split(b"\0"):
                found.append(int(name))
        except OSError:
            pass
    return found


def x_server_pid(display: str) -> int | None:
    """The process listening on the display's socket file now, if any."""
    out = subprocess.run(["ss", "-xlpH"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) > 4 and fields[4] == f"/tmp/.X11-unix/X{display}" and (match := re.search(r"pid=(\d+)", line)):
            return int(match.group(1))
    return None


def start(out: Path, status: int = 0) -> subprocess.Popen:
    env = {**os.environ, "OUT": str(out), "STATUS": str(status)}
    return subprocess.Popen([sys.executable, str(WRAPPER), "sh", "-c", COMMAND], env=env)


def session_info(out: Path, wrapper: subprocess.Popen) -> tuple[str, str, Path]:
    def ready():
        if wrapper.poll() is not None:
            raise AssertionError(f"the command failed early with status {wrapper.returncode}")
        return (out / "info").exists()
    wait_for(ready, what="the command inside the session")
    token, display, tmpdir = (out / "info").read_text().split("\n")[:3]
    return token, display, Path(tmpdir)


@pytest.mark.parametrize("end, expected", [
    ("exit 0", 0),
    ("exit 3", 3),
    ("SIGTERM", 128 + signal.SIGTERM),
    ("SIGKILL", -signal.SIGKILL),  # CTest's timeout: the wrapper cannot clean up, its guardian does
])
def test_everything_started_ends_with_the_session(tmp_path, end, expected):
    wrapper = start(tmp_path, status=int(end.split()[1]) if end.startswith("exit") else 0)
    try:
        token, display, tmpdir = session_info(tmp_path, wrapper)
        started = processes_with(token)
        # Xvfb, dbus-daemon, the shell, the detached sleep and the xclip serving the selection.
        assert len(started) >= 5, started
        socket = Path(f"/tmp/.X11-unix/X{display}")
        server = x_server_pid(display)
        assert socket.exists() and server in started and tmpdir.is_dir()

        if end.startswith("exit"):
            (tmp_path / "go").touch()
        else:
            wrapper.send_signal(getattr(signal, end))
        assert wrapper.wait(30) == expected

        wait_for(lambda: not processes_with(token), what="every process of the session to end")
        wait_for(lambda: not tmpdir.exists(), what="the session's TMPDIR removed")
        # Gone with its server; another test's new server may hold the display number again by now.
        assert x_server_pid(display) != server
        assert not socket.exists() or x_server_pid(display) is not None
    finally:
        if wrapper.poll() is None:
            wrapper.kill()


def test_sessions_side_by_side_get_their_own_display(tmp_path):
    outs = [tmp_path / "a", tmp_path / "b"]
    wrappers = []
    for out in outs:
        out.mkdir()
        wrappers.append(start(out))
    try:
        infos = [session_info(out, w) for out, w in zip(outs, wrappers)]
        assert infos[0][1] != infos[1][1]
        assert infos[0][0] != infos[1][0]
        for out in outs:
            (out / "go").touch()
        assert [w.wait(30) for w in wrappers] == [0, 0]
    finally:
        for w in wrappers:
            if w.poll() is None:
                w.kill()


def test_a_command_that_cannot_start_reports_and_cleans_up(tmp_path):
    result = subprocess.run([sys.executable, str(WRAPPER), str(tmp_path / "missing")], capture_output=True, text=True,
                            env={**os.environ, "TMPDIR": str(tmp_path)}, timeout=60)
    assert result.returncode == 1
    assert "missing" in result.stderr
    wait_for(lambda: not any(tmp_path.glob("quillora-xsession-*")), what="the session's TMPDIR removed")
