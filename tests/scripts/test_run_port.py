"""scripts/run.sh's rule for the service port: a Quillora service already on 127.0.0.1:8787 is used, any
other holder is named in one line and the app starts anyway, a free port gets the built service.

Each case runs in a network namespace of its own (its own loopback, so the real port 8787 of this machine
is never touched), with run.sh copied into a checkout whose build and binaries are stand-ins that log."""
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
HOLD_PORT = Path(__file__).with_name("hold_port.py")


def checkout(tmp_path: Path, log: Path, service: bool) -> Path:
    """A checkout with the real run.sh (and what it sources) and stand-ins for the build and binaries.
    Where run.sh starts the service, the app stays until the service has said so, as a real app runs
    long after it: ended at once, run.sh stops the service before it has said anything."""
    shutil.copytree(ROOT / "scripts", tmp_path / "scripts")
    app = f'echo "app $*" >> {log}'
    if service:
        app += f'\nfor i in $(seq 200); do grep -q "^service" {log} && exit 0; sleep 0.05; done'
    stubs = {
        "scripts/build.sh": "exit 0",
        "build/quillora": app,
        "build/service/quillora-service": f'echo "service $$" >> {log}\nexec sleep 60',
    }
    for name, body in stubs.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f"#!/bin/sh\n{body}\n")
        path.chmod(0o755)
    return tmp_path / "scripts" / "run.sh"


def run_in_namespace(holder: str, run_sh: Path):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SUDO_")}
    return subprocess.run(
        ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
         sys.executable, HOLD_PORT, holder, str(run_sh), "--hidden"],
        env=env, capture_output=True, text=True, timeout=60)


@pytest.fixture(scope="module", autouse=True)
def namespaces_available():
    probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no network namespace here: " + probe.stderr.decode().strip())


@pytest.mark.parametrize("holder, line, service", [
    ("quillora", "Using the Quillora service that already answers on 127.0.0.1:8787", False),
    ("web page", "127.0.0.1:8787 is held by another program, not a Quillora service", False),
    ("envelope without configuration", "127.0.0.1:8787 is held by another program", False),
    ("failing service", "127.0.0.1:8787 is held by another program", False),
    ("silent", "127.0.0.1:8787 is held by another program", False),
    ("nothing", None, True),
])
def test_the_port_rule(tmp_path, holder, line, service):
    log = tmp_path / "started.log"
    result = run_in_namespace(holder, checkout(tmp_path / "checkout", log, service))

    assert result.returncode == 0, result.stderr
    said = result.stdout.splitlines()
    if line is None:
        assert said == []
    else:
        assert len(said) == 1 and said[0].startswith(line), said
    started = log.read_text().splitlines()
    assert "app --hidden" in started
    services = [int(entry.split()[1]) for entry in started if entry.startswith("service ")]
    assert len(services) == (1 if service else 0)
    for pid in services:  # ended with run.sh
        for _ in range(40):
            if not Path(f"/proc/{pid}").exists():
                break
            time.sleep(0.05)
        assert not Path(f"/proc/{pid}").exists()
