# A fake camera-station service for the tests: Debian's python3 with its ssl
# module, written from the requests the extension makes, sharing no code with it.
#
#   fake_camera_station.py <address> <port> <certificate.pem> <key.pem> <answers.json>
#
# Serves HTTPS on the one path "/portal/api/v2/api". Prints "port <n>" once
# it listens and "query <json>" for every request: its path and the query's
# parameters, decoded, in order. The answers file is read for every request:
#   "stations": the body of a station list (a text, or JSON written compactly)
#   "data":     the body of a station's data
#   "image":    {"file": <path>} for the image's bytes, or {"drop": true} to
#               close the connection without an answer
#   "status":   the status of every answer (default 200)
#   "silent":   true keeps every connection open without an answer
import http.server
import json
import socketserver
import ssl
import sys
import time
import urllib.parse

address, port, certificate, key, answers_file = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        parameters = urllib.parse.parse_qsl(query, keep_blank_values=True)
        print("query " + json.dumps({"path": path, "raw": query, "parameters": parameters}), flush=True)
        with open(answers_file) as f:
            answers = json.load(f)
        if answers.get("silent"):
            time.sleep(3600)
            return
        names = [name for name, _ in parameters]
        if path != "/portal/api/v2/api":
            body = b'{"error":"not found"}'
        elif "image" in names:
            image = answers.get("image", {})
            if image.get("drop"):
                self.close_connection = True
                self.connection.close()
                return
            with open(image["file"], "rb") as f:
                body = f.read()
        else:
            payload = answers.get("data" if "station" in names else "stations", [])
            body = (payload if isinstance(payload, str) else json.dumps(payload, separators=(",", ":"))).encode()
        self.send_response(answers.get("status", 200))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server((address, port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
