"""The URL opener: its scope, and the page's link clicks it takes over. The opener records URLs to the
file named by QUILLORA_OPENER_LOG instead of starting a browser."""
import time

import pytest

from harness import driven, wait_for

ALLOWED = "https://quillora.app/download"


@pytest.fixture
def opened(profile):
    log = profile.home / "opened.txt"

    def read():
        return log.read_text().splitlines() if log.exists() else []

    read.env = {"QUILLORA_OPENER_LOG": str(log), "QUILLORA_PRODUCT_SITE": "quillora.app",
                "QUILLORA_CODE_SITE": "github.com"}
    return read


@pytest.mark.parametrize("url, allowed", [
    ("https://quillora.app/download", True),
    ("https://www.quillora.app/pricing?plan=pro", True),
    ("https://github.com/brackenmoore/quillora", True),
    ("https://example.com/", False),
    ("https://quillora.app.example.com/", False),
    ("http://quillora.app/", False),
    ("javascript:alert(1)", False),
])
def test_open_url_allows_only_the_configured_https_sites(profile, opened, url, allowed):
    with driven(profile, env=opened.env) as app:
        answer = app.invoke("opener.open_url", {"url": url})
        if allowed:
            assert answer == {"ok": None}
            assert opened() == [url]
        else:
            assert answer == {"error": f"Not allowed to open URL: {url}"}
            assert opened() == []


def click_link(app, href, target="_blank", inner=False, **event):
    """Dispatches a click on a fresh link; answers whether the click's default action was cancelled."""
    return app.execute("""
        const [href, target, inner, init] = arguments;
        const a = document.createElement('a');
        a.href = href;
        if (target) a.target = target;
        const span = a.appendChild(document.createElement('span'));
        span.textContent = 'link';
        document.body.appendChild(a);
        const node = inner ? span : a;
        const notCancelled = node.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, ...init}));
        a.remove();
        return !notCancelled;""", href, target, inner, event)


def test_a_blank_link_to_an_allowed_host_goes_to_the_opener_and_another_host_does_not(profile, opened):
    with driven(profile, env=opened.env) as app:
        app.wait_for_script("return document.readyState === 'complete'")
        assert click_link(app, ALLOWED) is True
        wait_for(lambda: opened() == [ALLOWED], what="the opener's record")
        # Taken over (a new browsing context, https) but refused by the opener's scope.
        assert click_link(app, "https://example.com/") is True
        time.sleep(0.5)
        assert opened() == [ALLOWED]
        assert app.execute("return location.origin") == "quillora://localhost"


@pytest.mark.parametrize("case, href, target, inner, event, taken", [
    ("primary button, target _blank", ALLOWED, "_blank", False, {}, True),
    ("a click on an element inside the link", ALLOWED, "_blank", True, {}, True),
    ("Ctrl held, no target", ALLOWED, None, False, {"ctrlKey": True}, True),
    ("Shift held, no target", ALLOWED, None, False, {"shiftKey": True}, True),
    ("same browsing context", ALLOWED, None, False, {}, False),
    ("target _self", ALLOWED, "_self", False, {}, False),
    ("Alt held", ALLOWED, "_blank", False, {"altKey": True}, False),
    ("Windows-logo key held", ALLOWED, "_blank", False, {"metaKey": True}, False),
    ("middle button", ALLOWED, "_blank", False, {"button": 1}, False),
    ("ftp scheme", "ftp://quillora.app/file", "_blank", False, {}, False),
    ("javascript scheme", "javascript:void(0)", "_blank", False, {}, False),
])
def test_which_clicks_the_opener_takes_over(profile, opened, case, href, target, inner, event, taken):
    with driven(profile, env=opened.env) as app:
        app.wait_for_script("return document.readyState === 'complete'")
        assert click_link(app, href, target, inner, **event) is taken, case
        if taken:
            wait_for(lambda: opened() == [href], what="the opener's record")
        else:
            time.sleep(0.3)
            assert opened() == []


def test_a_click_the_page_cancelled_is_left_alone(profile, opened):
    with driven(profile, env=opened.env) as app:
        app.wait_for_script("return document.readyState === 'complete'")
        app.execute("document.addEventListener('click', e => e.preventDefault(), {once: true})")
        assert click_link(app, ALLOWED) is True  # cancelled by the page itself
        time.sleep(0.3)
        assert opened() == []


def test_mailto_and_tel_links_are_taken_over_and_refused_by_the_scope(profile, opened):
    with driven(profile, env=opened.env) as app:
        app.wait_for_script("return document.readyState === 'complete'")
        assert click_link(app, "mailto:team@quillora.app") is True
        assert click_link(app, "tel:+15551234567") is True
        time.sleep(0.3)
        assert opened() == []
