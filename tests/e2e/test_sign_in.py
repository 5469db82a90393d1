"""Sign-in in the real window against the real quillora-service, as a user does it: from the settings,
with the code of the newest mail in the service's outbox. The token is kept in a folder only the user
can read; the display name is saved on the service; a restart keeps the sign-in (also with the service
down); a token the service revoked is dropped at the next start; "Sign Out" ends the token on the
service too; a service that cannot be reached is said so."""
import json
import os
import stat
import time

from harness import driven, wait_for
from page_ui import click, find, open_settings, press, shot, type_text
from web_service import web_service

ADDRESS = "ana.souza@example.com"
MASKED = "a***@example.com"
PALETTE = "return !!document.querySelector('.palette')"
STORED = "return [localStorage.getItem('community_access_token'), localStorage.getItem('community_user')]"
NAME_FIELD = "#setting-display-name"


def webview_dir(profile):
    return profile.home / ".local/share/com.brackenmoore.quillora/webview"


def on_disk(profile, text):
    """Whether WebKit has written `text` to the local-storage files (it does so about once a second)."""
    needle = text.encode("utf-16-le")
    return any(needle in path.read_bytes() for path in (webview_dir(profile) / "localstorage").glob("*"))


def set_theme(app, theme):
    app.execute("document.documentElement.setAttribute('data-theme', arguments[0])", theme)


def ask_for_code(app):
    """Settings, "Sign In" (the dialog opens over the palette) and the address typed and sent."""
    open_settings(app)
    click(app, ".settings-content button", "Sign In")
    find(app, ".login-modal h2", "Sign in to Community")
    assert app.execute(PALETTE) is True
    type_text(app, ADDRESS)  # the address field has the focus
    press(app, "Return")


def sign_in_from_settings(app, service, screenshots=False):
    """The whole sign-in with the code of the newest outbox mail; answers the stored token and user."""
    ask_for_code(app)
    find(app, ".login-modal h2", "Enter your code")
    type_text(app, service.latest_code())  # the code field has the focus now
    if screenshots:
        shot(app, "sign-in-code-dark")
        set_theme(app, "light")
        shot(app, "sign-in-code-light")
        set_theme(app, "dark")
    press(app, "Return")
    find(app, ".toast", "Signed in!")
    app.wait_for_script("return !document.querySelector('.login-modal')", what="the dialog closed")
    token, user = app.execute(STORED)
    assert token and json.loads(user)["maskedEmail"] == MASKED
    return token, user


def field_value(app):
    return app.execute(f"return document.querySelector('{NAME_FIELD}').value")


def test_sign_in_from_the_settings_and_what_keeps_or_ends_it(profile):
    # A folder left readable by others (as earlier versions made it) is narrowed at start.
    webview_dir(profile).mkdir(parents=True)
    os.chmod(webview_dir(profile), 0o755)

    with web_service() as service:
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script(PALETTE, 20, "the palette")
            assert stat.S_IMODE(webview_dir(profile).stat().st_mode) == 0o700
            assert stat.S_IMODE((profile.home / ".cache/com.brackenmoore.quillora/webview").stat().st_mode) == 0o700

            token, user_text = sign_in_from_settings(app, service, screenshots=True)
            wait_for(lambda: on_disk(profile, token), what="the sign-in written to disk")

            # The account in the settings; the display name takes at most 50 characters and is saved trimmed.
            open_settings(app)
            find(app, ".setting-email", MASKED)
            click(app, NAME_FIELD)
            type_text(app, "x" * 55)
            # The keys reach the page a moment after xdotool has sent them; the last five must change nothing.
            wait_for(lambda: field_value(app) == "x" * 50, what="the typed name")
            time.sleep(0.5)
            assert field_value(app) == "x" * 50
            press(app, "ctrl+a")
            type_text(app, "  Ana Souza ")
            click(app, ".setting-input-row button", "Save")
            find(app, ".setting-input-row button", "✓")
            assert field_value(app) == "Ana Souza"
            assert json.loads(app.execute(STORED)[1])["displayName"] == "Ana Souza"
            assert service.request("GET", "/auth/me", token=token)[1]["data"]["displayName"] == "Ana Souza"
            shot(app, "settings-profile-signed-in-dark")
            set_theme(app, "light")
            shot(app, "settings-profile-signed-in-light")
            set_theme(app, "dark")
            user_text = app.execute(STORED)[1]
            wait_for(lambda: on_disk(profile, "Ana Souza"), what="the saved name written to disk")

        # Restarted with the service up: the start-up check asks with the token and keeps the sign-in.
        checks = len(service.requests("GET", "/auth/me"))
        with driven(profile, env=service.app_env(profile)) as app:
            check = service.wait_for_request("GET", "/auth/me", count=checks + 1)[-1]
            assert check["status"] == 200
            app.wait_for_script(PALETTE, 20, "the palette")
            assert app.execute(STORED) == [token, user_text]
            open_settings(app)
            find(app, ".setting-email", MASKED)
            assert field_value(app) == "Ana Souza"

        # Restarted while the service is down, as at a log-on before the network: still signed in.
        service.stop()
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script(PALETTE, 20, "the palette")
            app.wait_for_script("return document.readyState === 'complete'")
            time.sleep(1)  # the check has failed by now: nothing answers on the port
            assert app.execute(STORED) == [token, user_text]

        # Revoked on the service (as another device's sign-out would): dropped at the next start.
        service.start()
        assert service.request("POST", "/auth/logout", token=token)[0] == 200
        assert service.request("GET", "/auth/me", token=token)[0] == 401
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script("return localStorage.getItem('community_access_token') === null", 20,
                                "the revoked sign-in removed")
            assert app.execute(STORED) == [None, None]

            # Signed in again; "Sign Out" ends the sign-in here and the token on the service.
            token, _ = sign_in_from_settings(app, service)
            open_settings(app)
            click(app, ".settings-content button", "Sign Out")
            find(app, ".setting-label", "Not signed in")
            assert app.execute(STORED) == [None, None]
            # The log's first sign-out is the revocation above, sent by the test.
            revoke = service.wait_for_request("POST", "/auth/logout", count=2)[-1]
            assert revoke["status"] == 200
            assert service.request("GET", "/auth/me", token=token)[0] == 401

            # With the service gone, asking for a code says what happened.
            press(app, "Escape")
            app.wait_for_script(PALETTE, what="the palette")
            service.stop()
            ask_for_code(app)
            find(app, ".login-error-state h2", "Something went wrong")
            find(app, ".login-error-state p", "Network error. Check your connection.")
