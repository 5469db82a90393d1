"""The stored sign-in in the real window against the real quillora-service: a code from the service's
outbox signs in from the page's own origin, the token is kept in a folder only the user can read, a
restart keeps the sign-in (also with the service down) and a token the service revoked is dropped at
the next start."""
import json
import os
import stat
import time

from harness import driven, wait_for
from web_service import web_service

ADDRESS = "ana.souza@example.com"
PALETTE = "return !!document.querySelector('.palette')"

SIGN_IN = """
const [base, address, step, code] = arguments;
const done = arguments[arguments.length - 1];
const post = (path, body) => fetch(base + path, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                 body: JSON.stringify(body)}).then(r => r.json());
(step === 'request' ? post('/auth/request-code', {email: address})
                    : post('/auth/verify-code', {email: address, code}).then(reply => {
                        localStorage.setItem('community_user', JSON.stringify(reply.data.user));
                        localStorage.setItem('community_access_token', reply.data.accessToken);
                        return reply;
                      }))
  .then(done, error => done({error: String(error)}));
"""

STORED = "return [localStorage.getItem('community_access_token'), localStorage.getItem('community_user')]"


def webview_dir(profile):
    return profile.home / ".local/share/com.brackenmoore.quillora/webview"


def on_disk(profile, text):
    """Whether WebKit has written `text` to the local-storage files (it does so about once a second)."""
    needle = text.encode("utf-16-le")
    return any(needle in path.read_bytes() for path in (webview_dir(profile) / "localstorage").glob("*"))


def test_sign_in_is_kept_across_restarts_and_only_a_revoked_token_ends_it(profile):
    # A folder left readable by others (as earlier versions made it) is narrowed at start.
    webview_dir(profile).mkdir(parents=True)
    os.chmod(webview_dir(profile), 0o755)

    with web_service() as service:
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script(PALETTE, 20, "the palette")
            assert stat.S_IMODE(webview_dir(profile).stat().st_mode) == 0o700
            assert stat.S_IMODE((profile.home / ".cache/com.brackenmoore.quillora/webview").stat().st_mode) == 0o700

            # The page's own origin reaches the service (CORS), and the code comes by "mail".
            assert app.execute_async(SIGN_IN, service.base_url, ADDRESS, "request") == {"success": True, "data": None}
            reply = app.execute_async(SIGN_IN, service.base_url, ADDRESS, "verify", service.latest_code())
            assert reply["success"] is True, reply
            token, user_text = app.execute(STORED)
            assert user_text and json.loads(user_text)["maskedEmail"] == "a***@example.com"
            wait_for(lambda: on_disk(profile, token), what="the sign-in written to disk")

        # Restarted with the service up: the start-up check asks with the token and keeps the sign-in.
        with driven(profile, env=service.app_env(profile)) as app:
            [check] = service.wait_for_request("GET", "/auth/me")
            assert check["status"] == 200
            app.wait_for_script(PALETTE, 20, "the palette")
            assert app.execute(STORED) == [token, user_text]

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
