"""Desktop helpers for the shell's tests: keys and pointer (xdotool), real clicks on page elements, the
app's dialogs and file choosers, a close request, the clipboard (xclip), another X client with selected
text, and a private D-Bus session with a fake StatusNotifierWatcher."""
from __future__ import annotations

import contextlib
import ctypes
import os
import subprocess
import sys
import time
from pathlib import Path

from harness import wait_for, windows_of_pid

HERE = Path(__file__).resolve().parent


def xdotool(*args: str):
    subprocess.run(["xdotool", *args], check=True, capture_output=True)


def move_pointer(x: int, y: int):
    xdotool("mousemove", "--sync", str(x), str(y))


def click_element(app, selector: str, text: str | None = None, index: int = 0, button: str = "1"):
    """A real pointer click on an element of the page: the pointer moves to the middle of the element's
    box on screen (window position plus the box), so the click lands on whatever the user sees there."""
    point = app.execute("""const [selector, text, index] = arguments;
        const found = [...document.querySelectorAll(selector)].filter(e => text === null || e.textContent.trim() === text)[index];
        if (!found) return null;
        found.scrollIntoView({block: 'nearest'});
        const r = found.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];""", selector, text, index)
    assert point, f"nothing to click at {selector} {text or ''}"
    window = main_window_of(app.app_pid())
    move_pointer(window["x"] + round(point[0]), window["y"] + round(point[1]))
    xdotool("click", button)


def main_window_of(pid: int) -> dict | None:
    # The largest "Quillora" window is the main one (the tray's fallback icon has the name too).
    windows = [w for w in windows_of_pid(pid) if w.get("width", 0) >= 300]
    return windows[0] if windows else None


def wait_mapped(pid: int, mapped: bool, timeout=30.0) -> dict:
    # Generous: a window's first showing waits for a whole process start, which the parallel suite slows.
    return wait_for(lambda: (lambda w: w if w and w["mapped"] == mapped else None)(main_window_of(pid)),
                    timeout, what=f"the window {'shown' if mapped else 'hidden'}")


def app_dialog(pid: int, main_id: str, name: str = "^Quillora$") -> str:
    """The id of the app's visible window, other than the main window, whose title matches `name`."""
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", name],
                             capture_output=True, text=True).stdout.split()
        found = [w for w in out if w != main_id]
        return found[-1] if found else None
    return wait_for(find, 10, 0.1, f"a dialog named {name}")


def press(window_id: str, *keys: str):
    """Focuses a window and sends it keys."""
    xdotool("windowfocus", "--sync", window_id)
    xdotool("key", "--clearmodifiers", *keys)


def answer_file_chooser(chooser: str, path: str, save: bool = False):
    """Types `path` into an open (location bar) or save (name field) chooser and accepts it."""
    press(chooser, "ctrl+a" if save else "ctrl+l")
    xdotool("type", "--delay", "20", path)
    time.sleep(0.6)  # the completion popup takes an immediate Return for itself
    press(chooser, "Return")


def clipboard_text() -> str:
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=5).stdout


def send_close_request(wid: str):
    """Sends WM_DELETE_WINDOW, as a window manager does for Alt+F4 or a close button."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid, 0)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, int(wid, 0), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


SELECTION_WINDOW = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
window = Gtk.Window(title="selection-source")
entry = Gtk.Entry()
entry.set_text(sys.argv[1])
copy_delay_ms = int(sys.argv[2])
def copy_later(entry):
    # A busy program: its selection reaches the clipboard a while after Ctrl+C.
    entry.stop_emission_by_name("copy-clipboard")
    def put():
        Gtk.Clipboard.get_default(entry.get_display()).set_text(sys.argv[1], -1)
        return False
    GLib.timeout_add(copy_delay_ms, put)
if copy_delay_ms:
    entry.connect("copy-clipboard", copy_later)
window.add(entry)
window.show_all()
def ready():
    entry.grab_focus()
    entry.select_region(0, -1)
    print("ready", flush=True)
    return False
GLib.timeout_add(300, ready)
Gtk.main()
"""


@contextlib.contextmanager
def selection_window(text: str, copy_delay_ms: int = 0):
    """Another X client: a text field holding `text`, all selected, with the keyboard focus; with a
    `copy_delay_ms`, Ctrl+C puts the text on the clipboard that long after the key."""
    proc = subprocess.Popen([sys.executable, "-c", SELECTION_WINDOW, text, str(copy_delay_ms)], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env={**os.environ, "NO_AT_BRIDGE": "1"})
    try:
        assert proc.stdout.readline().strip() == "ready"
        wid = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^selection-source$"],
                                              capture_output=True, text=True).stdout.split(), what="the other client")[0]
        xdotool("windowfocus", "--sync", wid)
        yield wid
    finally:
        proc.kill()
        proc.wait()


class SessionBus:
    """A private D-Bus session bus, so the tests' watcher and items meet nobody else's."""

    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        assert self.address, "dbus-daemon gave no address"
        self.watcher = None

    def start_watcher(self):
        """A StatusNotifierWatcher that prints each item that registers."""
        self.watcher = subprocess.Popen([sys.executable, str(HERE / "fake_sni_watcher.py")], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=self.env())
        assert self.watcher.stdout.readline().strip() == "ready"

    def registered_item(self) -> str:
        line = self.watcher.stdout.readline().split()
        assert line and line[0] == "registered", line
        return line[1]

    def env(self) -> dict:
        return {**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.address}

    def connection(self):
        import dbus
        return dbus.bus.BusConnection(self.address)

    def close(self):
        for proc in (self.watcher, self.proc):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()


@contextlib.contextmanager
def session_bus(with_watcher=True):
    bus = SessionBus()
    try:
        if with_watcher:
            bus.start_watcher()
        yield bus
    finally:
        bus.close()
