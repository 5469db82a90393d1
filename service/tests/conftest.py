"""Fixtures of the service's API tests: the options naming the program and the backend, and per run a
data folder, the SMTP sink and the database (SQLite file or throw-away PostgreSQL cluster)."""
import os
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MailSink, Postgres  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--binary", help="the quillora-service program")
    parser.addoption("--backend", choices=("sqlite", "postgres"), default="sqlite")
    parser.addoption("--pg-locale", default="C",
                     help="locale of the PostgreSQL cluster (a UTF-8 one shows case and collation differences)")
    parser.addoption("--unit-tests", help="the GoogleTest program; its PostgreSQL storage cases run here")


@dataclass
class Setup:
    binary: str
    backend: str
    pg_locale: str
    unit_tests: str
    root: str
    sink: MailSink
    db_args: list = field(default_factory=list)
    pg: Postgres = None
    failed: callable = None

    def report_stderr(self, service):
        """After failures, the end of the service's standard error goes with the report."""
        if self.failed():
            sys.stderr.write("--- service stderr ---\n" + open(service.err_path).read()[-4000:] + "\n")


@pytest.fixture(scope="session")
def setup(request):
    option = request.config.getoption
    if not option("--binary"):
        pytest.exit("--binary names the quillora-service program", returncode=4)
    backend = option("--backend")
    root = tempfile.mkdtemp(prefix=f"quillora-api-{backend}-")
    sink = MailSink()
    sink.controller.start()
    s = Setup(option("--binary"), backend, option("--pg-locale"), option("--unit-tests"), root, sink,
              failed=lambda: request.session.testsfailed > 0)
    try:
        if backend == "postgres":
            s.pg = Postgres(root, s.pg_locale)
            try:
                url = s.pg.start()
            except (subprocess.CalledProcessError, OSError, KeyError) as e:
                out = getattr(e, "stdout", b"") or b""
                pytest.fail(f"PostgreSQL could not be started: {e}\n{out.decode(errors='replace')}")
            s.db_args = ["--database-url", url, "--db-pool-size", "24"]
        else:
            s.db_args = ["--sqlite-path", os.path.join(root, "service.db")]
        yield s
    finally:
        if s.pg:
            s.pg.stop()
        sink.controller.stop()
        if not s.failed():
            shutil.rmtree(root, ignore_errors=True)
