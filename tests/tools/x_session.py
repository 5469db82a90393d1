#!/usr/bin/python3
"""Runs one command with its own X server (Xvfb) and D-Bus session bus, then ends everything it started.

    tests/tools/x_session.py COMMAND [ARGS...]

The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS, NO_AT_BRIDGE=1 and a private TMPDIR. Every process
started under it (the test, the app, WebKit's helpers, an xclip left serving a selection, the X server
and the bus) carries a session token in its environment; when the command ends, fails, or this wrapper
is stopped by a signal, every process with the token is killed and the TMPDIR removed. A guardian
process in its own session does the same if the wrapper itself is killed outright (SIGKILL, as CTest
does on a timeout), so nothing outlives the test. Exits with the command's status.
"""
from __future__ import annotations

import os
import secrets
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOKEN_VAR = "QUILLORA_TEST_SESSION"
SCREEN = "1280x800x24"
# Ended after their clients.
SERVERS = {"Xvfb", "dbus-daemon"}


class Stopped(Exception):
    def __init__(self, signum: int):
        super().__init__(signum)
        self.signum = signum


def marked_processes(token: str) -> list[tuple[int, int, str]]:
    """(pid, pidfd, command name) of every live process whose environment carries the token."""
    needle = f"{TOKEN_VAR}={token}".encode()
    found = []
    own = os.getpid()
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == own:
            continue
        pid = int(name)
        try:
            # The descriptor pins the process: what is read next and what is signalled are the same one.
            fd = os.pidfd_open(pid)
        except OSError:
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            os.close(fd)
            continue
        if needle in environ:
            found.append((pid, fd, comm))
        else:
            os.close(fd)
    return found


def signal_all(processes, signum: int):
    for _, fd, _ in processes:
        try:
            signal.pidfd_send_signal(fd, signum)
        except OSError:
            pass
        os.close(fd)


def end_marked(token: str, servers: bool, signum: int, timeout: float) -> bool:
    """Signals the token's clients (or its servers) until none is left; False when time ran out."""
    deadline = time.monotonic() + timeout
    while found := [p for p in marked_processes(token) if (p[2] in SERVERS) == servers]:
        if time.monotonic() > deadline:
            for _, fd, _ in found:
                os.close(fd)
            return False
        signal_all(found, signum)
        time.sleep(0.02)
    return True


def clean_up(token: str, tmpdir: str):
    end_marked(token, servers=False, signum=signal.SIGKILL, timeout=5)
    # The X server removes its lock file and socket on SIGTERM; SIGKILL only if it hangs.
    if not end_marked(token, servers=True, signum=signal.SIGTERM, timeout=3):
        end_marked(token, servers=True, signum=signal.SIGKILL, timeout=2)
    shutil.rmtree(tmpdir, ignore_errors=True)


def start_guardian(token: str, tmpdir: str) -> int:
    """Forks a process that cleans up once this one is gone, however it went; returns the pipe's write end."""
    read_end, write_end = os.pipe()
    if os.fork() == 0:
        try:
            os.setsid()  # out of the wrapper's process group and terminal: a group kill spares it
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)  # never hold the runner's output pipe open
            os.close(write_end)
            while os.read(read_end, 64):
                pass
            clean_up(token, tmpdir)
        finally:
            os._exit(0)
    os.close(read_end)
    return write_end


def start_server(argv: list[str], what: str, env: dict, log: str, timeout: float = 30) -> str:
    """Starts a server that writes its address on the descriptor given for "{fd}"; returns the address."""
    read_end, write_end = os.pipe()
    argv = [a.replace("{fd}", str(write_end)) for a in argv]
    with open(log, "wb") as err:
        proc = subprocess.Popen(argv, env=env, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
    os.close(write_end)
    data = b""
    deadline = time.monotonic() + timeout
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([pipe], [], [], left)[0]:
                raise RuntimeError(f"{what} did not start within {timeout:.0f} s")
            chunk = pipe.read(256)
            if not chunk:
                proc.wait()
                with open(log, errors="replace") as f:
                    raise RuntimeError(f"{what} did not start (status {proc.returncode}): {f.read()[-2000:]}")
            data += chunk
    return data.decode().strip()


def main(argv: list[str]) -> int:
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    token = secrets.token_hex(8)
    tmpdir = tempfile.mkdtemp(prefix="quillora-xsession-")
    guardian = start_guardian(token, tmpdir)

    def stop(signum, _frame):
        raise Stopped(signum)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)

    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)  # GTK would prefer a Wayland desktop's compositor to our X server
    env.update({TOKEN_VAR: token, "TMPDIR": tmpdir, "NO_AT_BRIDGE": "1"})
    test = None
    try:
        # Xvfb picks a free display number itself and writes it once it accepts connections.
        display = start_server(["Xvfb", "-displayfd", "{fd}", "-screen", "0", SCREEN, "-nolisten", "tcp"],
                               "Xvfb", env, os.path.join(tmpdir, "xvfb.log"))
        env["DISPLAY"] = f":{display}"
        # An abstract socket: no path length limit, no file left behind.
        bus = ["dbus-daemon", "--session", "--nofork", f"--address=unix:abstract=quillora-test-{token}",
               "--print-address={fd}"]
        env["DBUS_SESSION_BUS_ADDRESS"] = start_server(bus, "dbus-daemon", env, os.path.join(tmpdir, "dbus.log"))
        test = subprocess.Popen(argv, env=env)
        return test.wait()
    except Stopped as stopped:
        return 128 + stopped.signum
    except (OSError, RuntimeError) as error:
        print(f"x_session: {error}", file=sys.stderr)
        return 1
    finally:
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)  # finish the cleanup whatever arrives now
        clean_up(token, tmpdir)
        if test is not None and test.poll() is None:
            test.wait()
        os.close(guardian)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
