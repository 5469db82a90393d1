"""The file-system service through the page's bridge: its scope on real folders, UTF-8 text, lines."""
import os
import tempfile
from pathlib import Path

import pytest

from harness import driven


@pytest.fixture
def app(profile):
    with driven(profile) as app:
        yield app


@pytest.fixture
def outside():
    path = Path(tempfile.mkdtemp(prefix="quillora-outside-"))
    (path / "secret.txt").write_text("secret")
    yield path
    for child in path.iterdir():
        child.unlink()
    path.rmdir()


def refused(path):
    return {"error": f"Path is outside the allowed folders: {path}"}


@pytest.mark.parametrize("folder", ["", "Documents", "Downloads", "Desktop"])
def test_each_user_folder_round_trips_text(app, profile, folder):
    path = profile.home / folder / "quillora-backup.json"
    text = '{"title": "Olá — 日本語 ✓ 🚀"}\n'
    assert app.invoke("fs.write_text_file", {"path": str(path), "contents": text}) == {"ok": None}
    assert path.read_bytes() == text.encode()
    assert app.invoke("fs.read_text_file", {"path": str(path)}) == {"ok": text}
    assert app.invoke("fs.exists", {"path": str(path)}) == {"ok": True}


def test_paths_leading_out_of_the_scope_are_refused(app, profile, outside):
    os.symlink(outside, profile.home / "Documents" / "elsewhere")
    cases = [
        str(outside / "secret.txt"),
        f"{profile.home}/../{outside.name}/secret.txt",
        f"{profile.home}/Documents/../../{outside.name}/secret.txt",
        str(profile.home / "Documents" / "elsewhere" / "secret.txt"),
    ]
    for path in cases:
        assert app.invoke("fs.read_text_file", {"path": path}) == refused(path), path
        assert app.invoke("fs.write_text_file", {"path": path, "contents": "x"}) == refused(path), path
        assert app.invoke("fs.exists", {"path": path}) == refused(path), path
    assert (outside / "secret.txt").read_text() == "secret"
    assert app.invoke("fs.read_text_file", {"path": "Documents/x.json"}) == {
        "error": "Path must be absolute: Documents/x.json"}


def test_invalid_utf8_is_an_error_text(app, profile):
    path = profile.home / "latin1.txt"
    path.write_bytes(b"caf\xe9")
    answer = app.invoke("fs.read_text_file", {"path": str(path)})
    assert "not valid UTF-8" in answer["error"]


def test_folders_and_lines(app, profile):
    folder = profile.home / "Documents" / "exports" / "2026"
    assert app.invoke("fs.mkdir", {"path": str(folder), "recursive": True}) == {"ok": None}
    assert folder.is_dir()
    (folder / "notes.txt").write_text("one\r\ntwo\nthree")
    listing = app.invoke("fs.read_dir", {"path": str(folder)})["ok"]
    assert listing == [{"name": "notes.txt", "isDirectory": False, "isFile": True, "isSymlink": False}]

    reader = app.invoke("fs.read_text_file_lines", {"path": str(folder / "notes.txt")})["ok"]
    assert app.invoke("fs.read_text_file_lines_next", {"id": reader, "count": 2}) == {
        "ok": {"lines": ["one", "two"], "done": False}}
    assert app.invoke("fs.read_text_file_lines_next", {"id": reader, "count": 2}) == {
        "ok": {"lines": ["three"], "done": True}}
    assert app.invoke("fs.read_text_file_lines_next", {"id": reader}) == {"error": f"No open line reader {reader}"}


def test_missing_arguments_are_error_texts(app):
    assert app.invoke("fs.write_text_file", {"path": "/tmp/x"}) == {"error": 'Missing argument "contents" (text)'}
    assert app.invoke("fs.read_text_file", {"path": 3}) == {"error": 'Argument "path" must be text'}
