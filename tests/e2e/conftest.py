import pytest

from harness import Profile, driven, wait_for
from page_ui import Session, seed_views
from shell_desktop import wait_mapped


@pytest.fixture
def profile():
    p = Profile()
    yield p
    p.remove()


@pytest.fixture
def service():
    """The real quillora-service with its default app configuration (see web_service.py)."""
    from web_service import WebService
    s = WebService().start()
    yield s
    s.remove()


@pytest.fixture(scope="module")
def views_session():
    """One app session on the views' seeded library, dark theme, window shown and focused: shared by
    the tests of one file, in order."""
    profile = Profile()
    try:
        with driven(profile) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 20, "the palette")
            seed_views(app)
            app.execute("localStorage.setItem('theme', 'dark'); setTimeout(() => location.reload(), 0)")
            wait_for(lambda: _count_items(app) > 4, 20, what="the seeded list")
            wait_mapped(app.app_pid(), True)
            s = Session(app, profile)
            s.focus()
            yield s
    finally:
        profile.remove()


def _count_items(app):
    try:
        return app.execute("return document.querySelectorAll('.prompt-item').length")
    except Exception:  # the page is reloading
        return 0
