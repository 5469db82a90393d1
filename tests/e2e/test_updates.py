"""Update notices in the real window, against the real quillora-service: the dialog for a newer version
with "Update Now" handed to the URL opener, the banner for a required one, nothing when the service
switches the check off, and one /app-config request per 6 hours across restarts."""
import time

from harness import driven, wait_for, windows_of_pid
from shell_desktop import main_window_of, xdotool
from web_service import DEFAULT_APP_CONFIG, opened, web_service

MODAL = "return !!document.querySelector('.update-modal')"
BANNER = "return !!document.querySelector('.update-banner-required')"
PALETTE = "return !!document.querySelector('.palette')"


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
        service.wait_for_request("GET", "/app-config")

        # The next start comes back to the dialog (the dismissal lives in memory) from the cached
        # configuration, without asking the service again within 6 hours.
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script(MODAL, 20, "the update dialog after a restart")
            time.sleep(0.5)  # the access log is written every 200 ms
        assert len(service.requests("GET", "/app-config")) == 1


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

            windows = len(windows_of_pid(app.app_pid()))
            user_click(app, ".update-banner button", "Update Now")
            time.sleep(0.5)
            assert opened(profile) == []  # refused by the opener's scope
            # The page's fallback asks for a new window, which the shell never opens.
            assert app.execute("return location.href") == "quillora://localhost/index.html"
            assert len(windows_of_pid(app.app_pid())) == windows


def test_nothing_is_announced_when_the_service_switches_the_check_off(profile):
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
