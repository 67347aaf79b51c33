# A fake Docker Engine (API v1.40, plain HTTP) for the tests: Debian's python3
# alone, written from the requests the extension makes, sharing no code with it.
#
#   fake_docker_engine.py <address> <port> <answers.json>
#
# Prints "port <n>" once it listens (port 0: one of the system's choice) and
# "request <json>" for every request: method, target and body. The answers
# file is read again for every request; its keys name the operations
# ("images", "list", "create", "start", "stop", "wait", "remove"), each an
# object with "status" and "body" (a text, or JSON written compactly), and
# "silent": true keeps every connection open without an answer (in an
# operation's object: the connections of that operation). The
# containers listing is the same whatever the "name" parameter says, as a
# real Engine's is.
import http.server
import json
import re
import socketserver
import sys
import time

address, port, answers_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]

defaults = {
    "images": (200, []),
    "list": (200, []),
    "create": (201, {"Id": "c0ffee", "Warnings": None}),
    "start": (204, ""),
    "stop": (204, ""),
    "wait": (200, {"StatusCode": 0}),
    "remove": (204, ""),
}


def operation(method, path):
    if method == "GET" and path == "/v1.40/images/json":
        return "images"
    if method == "GET" and path == "/v1.40/containers/json":
        return "list"
    if method == "POST" and path == "/v1.40/containers/create":
        return "create"
    match = re.fullmatch(r"/v1\.40/containers/([^/]+)(/(start|stop|wait))?", path)
    if match and method == "POST" and match.group(3):
        return match.group(3)
    if match and method == "DELETE" and not match.group(2):
        return "remove"
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        record = {"method": self.command, "target": self.path, "body": body,
                  "content_type": self.headers.get("Content-Type")}
        print("request " + json.dumps(record), flush=True)
        with open(answers_file) as f:
            answers = json.load(f)
        name = operation(self.command, self.path.split("?", 1)[0])
        if answers.get("silent") or answers.get(name, {}).get("silent"):
            time.sleep(3600)
            return
        status, payload = defaults.get(name, (404, {"message": "page not found"}))
        if name in answers:
            status = answers[name].get("status", status)
            payload = answers[name].get("body", payload)
        data = (payload if isinstance(payload, str) else json.dumps(payload, separators=(",", ":"))).encode()
        self.send_response(status)
        if status not in (204, 304):
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(data)

    do_GET = do_POST = do_DELETE = answer


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server((address, port), Handler)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
