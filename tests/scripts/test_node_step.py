"""scripts/deps.sh's Node.js step (`deps.sh --node DIR`) on a PATH whose node is too old or fits, and the
page built on the Node.js it provided. The fetched package stays in npm's own cache, so only the first
run on a machine downloads it."""
import base64
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DEPS = ROOT / "scripts" / "deps.sh"
PINNED = re.search(r"^node_version=(\S+)$", DEPS.read_text(), re.M).group(1)
# npm runs on the machine's real node through the fake, as Debian's npm runs on Debian's old node.
REAL_NODE = shutil.which("node")


def fake_node(bin_dir: Path, version: str, log: Path) -> None:
    """A `node` that reports VERSION and logs every script it runs (on the real node)."""
    bin_dir.mkdir(parents=True, exist_ok=True)
    script = bin_dir / "node"
    script.write_text(f"""#!/bin/sh
case "$1" in --version|-v) echo {version}; exit 0 ;; esac
echo "$*" >> {log}
exec {REAL_NODE} "$@"
""")
    script.chmod(0o755)


def run(cmd, path_first, **kwargs):
    env = dict(os.environ, PATH=os.pathsep.join([*map(str, path_first), os.environ["PATH"]]))
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=600, **kwargs)


def leftovers(dir_: Path):
    return sorted(p.name for p in dir_.parent.glob(dir_.name + ".partial.*"))


@pytest.fixture
def big_tmp():
    """A temporary folder removed at once: pytest keeps its own for three runs, and a Node.js is 185 MB."""
    with tempfile.TemporaryDirectory() as path:
        yield Path(path)


def test_an_old_node_gets_the_pinned_one_and_the_page_builds_on_it(big_tmp):
    log = big_tmp / "old-node.log"
    fake_node(big_tmp / "fake", "v18.19.0", log)
    node_dir = big_tmp / "node"

    first = run([DEPS, "--node", node_dir], [big_tmp / "fake"])
    assert first.returncode == 0, first.stderr
    assert f"Fetching Node.js {PINNED}" in first.stdout and "the PATH has v18.19.0" in first.stdout
    node = node_dir / "bin" / "node"
    assert subprocess.run([node, "--version"], capture_output=True, text=True).stdout == f"v{PINNED}\n"
    assert leftovers(node_dir) == []

    inode = node.stat().st_ino
    again = run([DEPS, "--node", node_dir], [big_tmp / "fake"])
    assert (again.returncode, again.stdout) == (0, "")
    assert node.stat().st_ino == inode

    # Its folder first on the PATH, as the build has it: nothing of the page's build runs on the old node.
    log.unlink(missing_ok=True)
    dist = big_tmp / "dist"
    built = run(["npx", "vite", "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "warn"],
                [node_dir / "bin", big_tmp / "fake"], cwd=ROOT / "frontend")
    assert built.returncode == 0, built.stdout + built.stderr
    assert "<script" in (dist / "index.html").read_text()
    assert not log.exists(), log.read_text()


@pytest.mark.parametrize("version, fetches", [
    ("v18.19.0", True),
    ("v20.18.3", True),
    ("v20.19.0", False),
    ("v21.7.3", True),
    ("v22.12.0", True),
    ("v22.13.0", False),
    ("v23.11.0", True),
    ("v24.0.0", False),
    ("v25.2.1", False),
    ("not a version", True),
])
def test_the_pinned_node_is_fetched_only_when_the_path_has_none_that_fits(tmp_path, version, fetches):
    fake_node(tmp_path / "fake", version, tmp_path / "node.log")
    npm_log = tmp_path / "npm.log"
    npm = tmp_path / "fake" / "npm"  # records the fetch and fails it, so no case downloads
    npm.write_text(f'#!/bin/sh\necho "$*" >> {npm_log}\nexit 1\n')
    npm.chmod(0o755)
    node_dir = tmp_path / "node"

    result = run([DEPS, "--node", node_dir], [tmp_path / "fake"])

    if fetches:
        assert result.returncode != 0
        assert "node-linux-" in npm_log.read_text() and f"@{PINNED}" in npm_log.read_text()
    else:
        assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
        assert not npm_log.exists()
    assert not node_dir.exists() and leftovers(node_dir) == []


def test_a_package_that_is_not_the_pinned_one_is_not_used(tmp_path):
    # A copy of deps.sh whose pins name other bytes; a Node.js of an older pin is in its folder.
    other = "sha512-" + base64.b64encode(hashlib.sha512(b"other bytes").digest()).decode()
    text, pins = re.subn(r"sha512-[A-Za-z0-9+/]+=*", other, DEPS.read_text())
    assert pins >= 1
    deps = tmp_path / "scripts" / "deps.sh"
    deps.parent.mkdir()
    deps.write_text(text)
    deps.chmod(0o755)
    node_dir = tmp_path / "node"
    fake_node(node_dir / "bin", "v22.13.0", tmp_path / "node.log")
    before = (node_dir / "bin" / "node").read_bytes()

    result = run([deps, "--node", node_dir], [])

    assert result.returncode != 0
    assert f"Replacing the Node.js in {node_dir} (v22.13.0)" in result.stdout
    assert f"does not match its pinned integrity {other}: not used" in result.stderr
    assert (node_dir / "bin" / "node").read_bytes() == before
    assert leftovers(node_dir) == []
