"""The app's version, read from its one source: the project version in CMakeLists.txt (the shell is
built with it and reports it as "app.version")."""
import re
from pathlib import Path

_found = re.search(r"^project\(\w+ VERSION (\d+)\.(\d+)\.(\d+)",
                   (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text(), re.M)
if _found is None:
    raise RuntimeError("CMakeLists.txt names no project version")

APP_VERSION = ".".join(_found.groups())
# The release after this one, for the update notices.
NEXT_VERSION = f"{_found[1]}.{_found[2]}.{int(_found[3]) + 1}"
