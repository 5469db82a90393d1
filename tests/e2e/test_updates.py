"""Update notices in the real window, against the real quillora-service: the dialog for a newer version
with "Update Now" handed to the URL opener, the banner for a required one, nothing when the service
switches the check off, one /app-config request per 6 hours across restarts, and the settings' About
tab: the versions, "Download Update", and "Check Now" asking the service whatever the cache says."""
import time

from harness import driven, wait_for, windows_of_pid
from page_ui import check_view, click, find, open_settings, shot
from shell_desktop import main_window_of, xdotool
from web_service import DEFAULT_APP_CONFIG, opened, web_service

MODAL = "return !!document.querySelector('.update-modal')"
BANNER = "return !!document.querySelector('.update-banner-required')"
PALETTE = "return !!document.querySelector('.palette')"
ABOUT_ROWS = """return [...document.querySelectorAll('.settings-section .setting-row')].map(row =>
    [...row.querySelectorAll('.setting-label, .setting-version, .setting-update-badge, button')].map(e => e.textContent))"""


def config(**fields):
    return {**DEFAULT_APP_CONFIG, **fields}


def user_click(app, selector, text):
    """Clicks the element holding `text` with the pointer, through the X server."""
    rect = app.execute("""const [selector, text] = arguments;
        const found = [...document.querySelectorAll(selector)].find(e => e.textContent.trim() === text);
        if (!found) return null;
        const r = found.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];""", selector, text)
    assert rect, f"nothing to click at {selector} {text}"
    window = main_window_of(app.app_pid())
    xdotool("mousemove", "--sync", str(window["x"] + int(rect[0])), str(window["y"] + int(rect[1])), "click", "1")


def set_theme(app, theme):
    app.execute("document.documentElement.setAttribute('data-theme', arguments[0])", theme)


def test_a_newer_version_shows_the_dialog_until_later_and_update_now_opens_the_download_page(profile):
    with web_service(config(minAppVersion="0.6.0", latestVersion="0.6.1",
                            releaseNotesUrl="https://quillora.app/releases/0.6.1")) as service:
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script(MODAL, 20, "the update dialog")
            assert app.execute(BANNER) is False
            assert app.execute("return document.querySelector('.update-modal h3').textContent") == "Update Available"
            app.screenshot("update-modal-dark")
            set_theme(app, "light")
            app.screenshot("update-modal-light")
            set_theme(app, "dark")

            user_click(app, ".update-modal button", "Update Now")
            wait_for(lambda: opened(profile) == ["https://quillora.app/download"], what="the download page opened")
            assert app.execute(MODAL) is True  # the dialog stays

            user_click(app, ".update-modal-release-notes", "View release notes")
            wait_for(lambda: opened(profile)[-1:] == ["https://quillora.app/releases/0.6.1"], what="the release notes")

            user_click(app, ".update-modal button", "Later")
            app.wait_for_script("return !document.querySelector('.update-modal')", what="the dialog gone")
            assert app.execute(PALETTE) is True
            assert app.execute("return !!document.querySelector('.options-trigger .update-dot')") is True

            # The settings say it too, and "Download Update" opens the same page.
            open_settings(app)
            click(app, ".settings-tab", "About")
            find(app, ".settings-section h3", "ABOUT & UPDATES")  # as shown: headings are upper case
            assert app.execute(ABOUT_ROWS) == [["Quillora", "v0.6.0", "Update available"],
                                               ["Latest Version", "v0.6.1"],
                                               ["Check for Updates", "Download Update"]]
            shot(app, "settings-about-update-dark")
            user_click(app, ".settings-content button", "Download Update")
            wait_for(lambda: len(opened(profile)) == 3, what="the download page opened again")
            assert opened(profile)[-1] == "https://quillora.app/download"
        service.wait_for_request("GET", "/app-config")
        time.sleep(0.5)  # the access log is written every 200 ms
        # Start-up may have asked twice (the harness reloads the page past the first run).
        asked = len(service.requests("GET", "/app-config"))

        # The next start comes back to the dialog (the dismissal lives in memory) from the cached
        # configuration, without asking the service again within 6 hours.
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script(MODAL, 20, "the update dialog after a restart")
            time.sleep(0.5)
        assert len(service.requests("GET", "/app-config")) == asked


def test_a_required_version_shows_the_banner_and_an_address_outside_the_openers_scope_opens_nothing(profile):
    with web_service(config(minAppVersion="0.7.0", latestVersion="0.7.0",
                            updateUrl="https://downloads.example.com/quillora")) as service:
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script(BANNER, 20, "the update banner")
            assert app.execute(MODAL) is False
            assert app.execute("return document.querySelector('.update-banner span').textContent") == \
                "Update required to use all features"
            # The application stays usable below the banner.
            assert app.execute("""const banner = document.querySelector('.update-banner').getBoundingClientRect();
                const app = document.querySelector('.app').getBoundingClientRect();
                return app.top >= banner.bottom && app.bottom <= window.innerHeight + 1;""") is True
            app.screenshot("update-banner-dark")
            set_theme(app, "light")
            app.screenshot("update-banner-light")
            # The banner's text and its "Update Now" read at 4.5:1 in both themes, in the smallest window too.
            check_view(app, "update-banner")

            windows = len(windows_of_pid(app.app_pid()))
            user_click(app, ".update-banner button", "Update Now")
            time.sleep(0.5)
            assert opened(profile) == []  # refused by the opener's scope
            # The page's fallback asks for a new window, which the shell never opens.
            assert app.execute("return location.href") == "quillora://localhost/index.html"
            assert len(windows_of_pid(app.app_pid())) == windows


def test_nothing_is_announced_while_the_service_switches_the_check_off_and_check_now_finds_it_on(profile):
    flags = {**DEFAULT_APP_CONFIG["flags"], "updatesEnabled": False}
    with web_service(config(minAppVersion="9.0.0", latestVersion="9.0.0", flags=flags)) as service:
        with driven(profile, env=service.app_env(profile)) as app:
            # The configuration has arrived once the page has cached it.
            app.wait_for_script("return (localStorage.getItem('app_config') || '').includes('9.0.0')", 20,
                                "the cached configuration")
            app.wait_for_script(PALETTE, what="the palette")
            assert app.execute(MODAL) is False
            assert app.execute(BANNER) is False
            assert app.execute("return !!document.querySelector('.update-dot')") is False

            # Switched on with a newer version: "Check Now" asks at once, though the cached copy is fresh.
            service.write_app_config(config(latestVersion="0.6.1"))
            open_settings(app)
            click(app, ".settings-tab", "About")
            set_theme(app, "light")
            shot(app, "settings-about-light")
            assert app.execute(ABOUT_ROWS) == [["Quillora", "v0.6.0"], ["Check for Updates", "Check Now"]]
            # Start-up may have asked twice (the harness reloads the page past the first run).
            before = len(service.requests("GET", "/app-config"))
            click(app, ".settings-content button", "Check Now")
            app.wait_for_script(MODAL, 10, "the update dialog after the check")
            assert app.execute(ABOUT_ROWS)[-1] == ["Check for Updates", "Download Update"]
            assert len(service.wait_for_request("GET", "/app-config", count=before + 1)) == before + 1
