"""Start at log-on through the page: the per-user autostart entry, and the program it starts."""
import os
import signal
import subprocess
import time

from harness import BIN, driven, wait_for, windows_of_pid


def entry_of(profile):
    return profile.home / ".config" / "autostart" / "Quillora.desktop"


def test_enable_writes_the_entry_and_disable_removes_it(profile):
    with driven(profile) as app:
        assert app.invoke("autostart.is_enabled") == {"ok": False}
        assert app.invoke("autostart.disable") == {"ok": None}  # already absent: fine
        assert app.invoke("autostart.enable") == {"ok": None}
        text = entry_of(profile).read_text()
        assert "Name=Quillora\n" in text
        assert f"Exec={os.path.realpath(BIN)} --hidden\n" in text
        assert app.invoke("autostart.is_enabled") == {"ok": True}
        assert app.invoke("autostart.enable") == {"ok": None}  # twice is fine
        assert app.invoke("autostart.disable") == {"ok": None}
        assert not entry_of(profile).exists()
        assert app.invoke("autostart.is_enabled") == {"ok": False}


def processes_of(profile):
    """The quillora processes started with this profile's home."""
    found = []
    for pid in subprocess.run(["pgrep", "-x", "quillora"], capture_output=True, text=True).stdout.split():
        try:
            environ = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
        except OSError:
            continue
        if f"HOME={profile.home}".encode() in environ:
            found.append(int(pid))
    return found


def test_the_entry_starts_the_program_hidden(profile):
    with driven(profile) as app:
        assert app.invoke("autostart.enable") == {"ok": None}
    # What a session does at log-on: launch the entry.
    subprocess.run(["gio", "launch", str(entry_of(profile))], env=profile.env(), check=True, timeout=30)
    pid = wait_for(lambda: (processes_of(profile) or [None])[0], 10, what="the program started by the entry")
    try:
        cmdline = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")[:-1]
        assert cmdline == [os.path.realpath(BIN).encode(), b"--hidden"]
        window = wait_for(lambda: (windows_of_pid(pid) or [None])[0], what="the main window")
        time.sleep(1.5)  # long enough for start-up to have shown it, were it going to
        assert not windows_of_pid(pid)[0]["mapped"], window
    finally:
        os.kill(pid, signal.SIGTERM)
