import pytest

from harness import Profile


@pytest.fixture
def profile():
    p = Profile()
    yield p
    p.remove()
