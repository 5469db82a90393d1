"""hold_port.py HOLDER COMMAND...: holds 127.0.0.1:8787 as HOLDER says (a Quillora-like service, another
program, or nothing), runs COMMAND and exits with its status. Meant for a network namespace of its own."""
import json
import socket
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = 8787

ANSWERS = {
    # What the service's /app-config answers (its envelope around the configuration).
    "quillora": (200, "application/json", json.dumps({"success": True, "data": {
        "minAppVersion": "0.0.0", "latestVersion": "0.6.0", "updateUrl": "https://quillora.app/download"}})),
    "web page": (200, "text/html", "<!doctype html><title>Dev server</title>"),
    "envelope without configuration": (200, "application/json", json.dumps({"success": True, "data": None})),
    "failing service": (500, "application/json", json.dumps({"success": False, "error": "Internal error"})),
}


def listen(holder: str) -> None:
    """Holds the port as HOLDER says, in background threads."""
    if holder in ANSWERS:
        status, kind, body = ANSWERS[holder]

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                data = body.encode() if self.path == "/app-config" else b""
                self.send_response(status if self.path == "/app-config" else 404)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    elif holder == "silent":  # accepts and never answers
        sock = socket.create_server(("127.0.0.1", PORT))
        held = []

        def hold():
            while True:
                held.append(sock.accept())

        threading.Thread(target=hold, daemon=True).start()
    else:
        assert holder == "nothing"


if __name__ == "__main__":
    listen(sys.argv[1])
    sys.exit(subprocess.run(sys.argv[2:]).returncode)
