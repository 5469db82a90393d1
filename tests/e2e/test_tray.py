"""The tray icon as a StatusNotifierItem on a private session bus: tooltip, menu, clicks, quit."""
import shutil
import subprocess
import time

import dbus
import pytest

from harness import driven, launch, wait_for, window_info
from shell_desktop import main_window_of, move_pointer, send_close_request, session_bus, wait_mapped, xdotool

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def item_property(bus, name, prop):
    return bus.connection().get_object(name, "/StatusNotifierItem").Get(ITEM, prop, dbus_interface=dbus.PROPERTIES_IFACE)


def menu_items(bus, name, menu_path):
    _, (_, _, children) = bus.connection().get_object(name, menu_path).GetLayout(0, -1, [], dbus_interface=MENU)
    return [(int(child[0]), str(child[1].get("label", ""))) for child in children]


def click_menu(bus, name, menu_path, label):
    item = dict((text, ident) for ident, text in menu_items(bus, name, menu_path))[label]
    try:
        bus.connection().get_object(name, menu_path).Event(
            item, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
    except dbus.DBusException:
        pass  # "Quit" may end the process before the answer


@pytest.fixture
def bus():
    with session_bus() as b:
        yield b


def test_item_carries_the_tooltip_icon_and_menu(profile, bus):
    with launch(profile, env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as app:
        name = bus.registered_item()
        assert name == f"org.kde.StatusNotifierItem-{app.pid}-1"
        icon, pixmaps, title, text = item_property(bus, name, "ToolTip")
        assert "\n".join([title, text]) == "Quillora\nCtrl+1: Toggle\nCtrl+Alt+N: New Prompt"
        (width, height, argb), = item_property(bus, name, "IconPixmap")
        assert (width, height, len(argb)) == (32, 32, 32 * 32 * 4)
        assert item_property(bus, name, "ItemIsMenu") is not None
        menu_path = item_property(bus, name, "Menu")
        assert [label for _, label in menu_items(bus, name, menu_path)] == ["Show", "New Prompt", "Quit"]


def test_quit_ends_the_process_with_status_0(profile, bus):
    with launch(profile, env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as app:
        name = bus.registered_item()
        wait_mapped(app.pid, True)
        click_menu(bus, name, item_property(bus, name, "Menu"), "Quit")
        assert app.proc.wait(10) == 0


def test_show_item_and_left_click_show_the_window_at_the_pointer(profile, bus):
    with launch(profile, ["--hidden"], env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as app:
        name = bus.registered_item()
        app.main_window()
        move_pointer(40, 60)
        click_menu(bus, name, item_property(bus, name, "Menu"), "Show")
        shown = wait_mapped(app.pid, True)
        assert (shown["x"], shown["y"]) == (40, 60)
        # close-to-hide, then the host's left click (Activate)
        send_close_request(shown["id"])
        wait_mapped(app.pid, False)
        move_pointer(90, 30)
        bus.connection().get_object(name, "/StatusNotifierItem").Activate(90, 30, dbus_interface=ITEM)
        shown = wait_mapped(app.pid, True)
        assert (shown["x"], shown["y"]) == (90, 30)
        # the middle button does nothing
        send_close_request(shown["id"])
        wait_mapped(app.pid, False)
        bus.connection().get_object(name, "/StatusNotifierItem").SecondaryActivate(90, 30, dbus_interface=ITEM)
        time.sleep(0.5)
        assert not main_window_of(app.pid)["mapped"]
        # A minimised window (unmapped by the window manager, not withdrawn) is summoned by "Show" too.
        click_menu(bus, name, item_property(bus, name, "Menu"), "Show")
        shown = wait_mapped(app.pid, True)
        xdotool("windowunmap", shown["id"])
        wait_mapped(app.pid, False)
        move_pointer(60, 70)
        click_menu(bus, name, item_property(bus, name, "Menu"), "Show")
        shown = wait_mapped(app.pid, True)
        assert (shown["x"], shown["y"]) == (60, 70)


def test_tooltip_keeps_the_start_texts_after_a_change(profile, bus):
    with driven(profile, env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as app:
        name = bus.registered_item()
        assert app.invoke("set_global_shortcut", {"shortcutType": "toggle", "keys": "Ctrl+2"}) == {"ok": None}
        _, _, title, text = item_property(bus, name, "ToolTip")
        assert text == "Ctrl+1: Toggle\nCtrl+Alt+N: New Prompt"


ANSWER_BEFORE_EVENT = """
const done = arguments[arguments.length - 1];
window.__quillora_ipc.post(JSON.stringify({ cmd: 'app.version', args: {} })).then(
  () => done(window.__got.filter(e => e.event === 'open-new-prompt').length));
"""


def test_new_prompt_item_shows_the_window_tells_the_page_and_never_holds_the_main_thread(profile, bus):
    with driven(profile, env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as app:
        name = bus.registered_item()
        app.wait_for_script("return !!window.__quillora_ipc", what="the bridge")
        app.execute("""window.__got = [];
            const previous = window.__quillora_ipc.receive;
            window.__quillora_ipc.receive = t => { window.__got.push(JSON.parse(t)); if (previous) previous(t); };""")
        app.invoke("event.listen", {"event": "open-new-prompt"})
        menu = item_property(bus, name, "Menu")
        move_pointer(10, 20)
        # A held modifier keeps the action waiting (up to half a second) before its copy chord; the
        # window meanwhile answers the page at once.
        xdotool("keydown", "shift")
        try:
            click_menu(bus, name, menu, "New Prompt")
            events_before_answer = app.execute_async(ANSWER_BEFORE_EVENT)
        finally:
            xdotool("keyup", "shift")
        assert events_before_answer == 0, "the main thread waited for the action before it answered"
        got = app.wait_for_script("return window.__got.filter(e => e.event === 'open-new-prompt')",
                                  what="open-new-prompt")
        assert got == [{"event": "open-new-prompt", "payload": None}]
        shown = wait_mapped(app.app_pid(), True)
        assert (shown["x"], shown["y"]) == (10, 20)


def test_without_a_session_bus_the_app_still_starts(profile):
    with launch(profile, env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}) as app:
        wait_mapped(app.pid, True)
        time.sleep(0.5)
        assert app.proc.poll() is None


def embedded_icon(pid):
    """The app's XEmbed icon once a tray has taken it in: mapped, and no longer a child of the root."""
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", "^quillora$"],
                         capture_output=True, text=True).stdout.split()
    for wid in out:
        tree = subprocess.run(["xwininfo", "-id", wid, "-tree"], capture_output=True, text=True).stdout
        info = window_info(wid)
        if info.get("mapped") and "(the root window)" not in tree.split("Parent window id:")[1].splitlines()[0]:
            return info
    return None


@pytest.mark.skipif(not shutil.which("trayer"), reason="needs trayer, an XEmbed system tray")
def test_without_a_watcher_the_icon_sits_in_an_xembed_tray(profile):
    with session_bus(with_watcher=False) as bus:
        tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                 "100", "--height", "24"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with launch(profile, ["--hidden"], env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as app:
                icon = wait_for(lambda: embedded_icon(app.pid), what="the icon in the tray")
                x, y = icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2
                # A left click shows the window at the pointer, kept on the screen.
                move_pointer(x, y)
                xdotool("click", "1")
                shown = wait_mapped(app.pid, True)
                assert (shown["x"], shown["y"]) == (min(x, 1280 - 500), y)
                # A right click opens the menu (the window, which covers the icon, hidden first); its last
                # item is "Quit".
                send_close_request(shown["id"])
                wait_mapped(app.pid, False)
                xdotool("click", "3")
                time.sleep(0.5)
                xdotool("key", "Up", "Return")
                assert app.proc.wait(10) == 0
        finally:
            tray.kill()
            tray.wait()
