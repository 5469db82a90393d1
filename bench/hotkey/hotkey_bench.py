#!/usr/bin/env python3
"""Time from the toggle shortcut's release to the main window mapped and focused, warm.

Starts the app (hidden, in a throw-away home) on the X server in $DISPLAY, presses Ctrl+1 through
XTest as xdotool does, and waits for the window's MapNotify and FocusIn. Prints p50/p95 of 30 presses
against the 50 ms p95 target; exits 1 when the target is missed.

    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- python3 bench/hotkey/hotkey_bench.py build/quillora
"""
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PRESSES = 30
TARGET_P95_MS = 50.0

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

MAP_NOTIFY, UNMAP_NOTIFY, FOCUS_IN = 19, 18, 9
STRUCTURE_NOTIFY_MASK, FOCUS_CHANGE_MASK = 1 << 17, 1 << 21
XK_CONTROL_L, XK_1 = 0xFFE3, 0x0031


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


def main_window(pid):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", "^Quillora$"],
                             capture_output=True, text=True).stdout.split()
        for wid in out:
            info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
            if "Width: 500" in info:
                return int(wid)
        time.sleep(0.1)
    raise SystemExit("the main window did not appear")


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/quillora"
    home = tempfile.mkdtemp(prefix="quillora-bench-")
    env = {**os.environ, "HOME": home, "XDG_CONFIG_HOME": f"{home}/.config", "XDG_DATA_HOME": f"{home}/.local/share",
           "XDG_CACHE_HOME": f"{home}/.cache", "NO_AT_BRIDGE": "1"}
    app = subprocess.Popen([binary, "--hidden"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    display = x11.XOpenDisplay(None)
    try:
        wid = main_window(app.pid)
        time.sleep(1.5)  # the window exists before the shortcuts are registered
        x11.XSelectInput(display, wid, STRUCTURE_NOTIFY_MASK | FOCUS_CHANGE_MASK)
        ctrl, one = x11.XKeysymToKeycode(display, XK_CONTROL_L), x11.XKeysymToKeycode(display, XK_1)
        event = XEvent()

        def press_toggle():
            xtst.XTestFakeKeyEvent(display, ctrl, 1, 0)
            xtst.XTestFakeKeyEvent(display, one, 1, 0)
            x11.XSync(display, 0)
            xtst.XTestFakeKeyEvent(display, one, 0, 0)
            x11.XSync(display, 0)
            released = time.perf_counter()
            xtst.XTestFakeKeyEvent(display, ctrl, 0, 0)
            x11.XSync(display, 0)
            return released

        def wait_for(types):
            pending, deadline = set(types), time.monotonic() + 5
            while pending:
                if time.monotonic() > deadline:
                    raise SystemExit(f"no {pending} from the window")
                if x11.XPending(display):
                    x11.XNextEvent(display, ctypes.byref(event))
                    pending.discard(event.type)
                else:
                    time.sleep(0.0002)
            return time.perf_counter()

        times = []
        for i in range(PRESSES + 3):  # the first three warm up
            released = press_toggle()
            shown = wait_for({MAP_NOTIFY, FOCUS_IN})
            if i >= 3:
                times.append((shown - released) * 1000)
            time.sleep(0.05)
            press_toggle()
            wait_for({UNMAP_NOTIFY})
            time.sleep(0.05)
    finally:
        app.terminate()
        app.wait()
        shutil.rmtree(home, ignore_errors=True)

    times.sort()
    p50 = statistics.median(times)
    p95 = times[min(len(times) - 1, int(round(0.95 * len(times))) - 1)]
    print(f"hotkey release -> window mapped and focused, {len(times)} presses: "
          f"p50 {p50:.1f} ms, p95 {p95:.1f} ms, max {times[-1]:.1f} ms (target p95 <= {TARGET_P95_MS:.0f} ms)")
    return 0 if p95 <= TARGET_P95_MS else 1


if __name__ == "__main__":
    sys.exit(main())
