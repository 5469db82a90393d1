"""The URL opener: its scope, and the page's link clicks it takes over. The opener records URLs to the
file named by QUILLORA_OPENER_LOG instead of starting a browser."""
import time

import pytest

from harness import driven, wait_for

ALLOWED = "https://quillora.app/download"


class Opened:
    """The opener's record of one app run."""

    def __init__(self, profile):
        self.log = profile.home / "opened.txt"
        self.env = {"QUILLORA_OPENER_LOG": str(self.log), "QUILLORA_PRODUCT_SITE": "quillora.app",
                    "QUILLORA_CODE_SITE": "github.com"}

    def __call__(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def clear(self):
        self.log.unlink(missing_ok=True)


@pytest.fixture
def opened(profile):
    return Opened(profile)


@pytest.fixture
def app(profile, opened):
    with driven(profile, env=opened.env) as app:
        app.wait_for_script("return document.readyState === 'complete'")
        yield app


def test_open_url_allows_only_the_configured_https_sites(app, opened):
    cases = [
        ("https://quillora.app/download", True),
        ("https://www.quillora.app/pricing?plan=pro", True),
        ("https://github.com/brackenmoore/quillora", True),
        ("https://example.com/", False),
        ("https://quillora.app.example.com/", False),  # the product site as a prefix of a longer host
        ("http://quillora.app/", False),
        ("javascript:alert(1)", False),
    ]
    for url, allowed in cases:
        opened.clear()
        answer = app.invoke("opener.open_url", {"url": url})
        if allowed:
            assert answer == {"ok": None}, url
            assert opened() == [url]
        else:
            assert answer == {"error": f"Not allowed to open URL: {url}"}, url
            assert opened() == [], url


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


def test_a_blank_link_to_an_allowed_host_goes_to_the_opener_and_another_host_does_not(app, opened):
    assert click_link(app, ALLOWED) is True
    wait_for(lambda: opened() == [ALLOWED], what="the opener's record")
    # Taken over (a new browsing context, https) but refused by the opener's scope.
    assert click_link(app, "https://example.com/") is True
    time.sleep(0.5)
    assert opened() == [ALLOWED]
    assert app.execute("return location.origin") == "quillora://localhost"


def test_which_clicks_the_opener_takes_over(app, opened):
    cases = [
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
    ]
    for case, href, target, inner, event, taken in cases:
        opened.clear()
        assert click_link(app, href, target, inner, **event) is taken, case
        if taken:
            wait_for(lambda: opened() == [href], what=f"the opener's record ({case})")
        else:
            time.sleep(0.3)
            assert opened() == [], case
    assert app.execute("return location.origin") == "quillora://localhost"


def test_a_click_the_page_cancelled_is_left_alone(app, opened):
    app.execute("document.addEventListener('click', e => e.preventDefault(), {once: true})")
    assert click_link(app, ALLOWED) is True  # cancelled by the page itself
    time.sleep(0.3)
    assert opened() == []


def test_mailto_and_tel_links_are_taken_over_and_refused_by_the_scope(app, opened):
    assert click_link(app, "mailto:team@quillora.app") is True
    assert click_link(app, "tel:+15551234567") is True
    time.sleep(0.3)
    assert opened() == []
