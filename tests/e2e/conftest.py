import pytest

from harness import Profile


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
