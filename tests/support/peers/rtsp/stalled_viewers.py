"""RTSP viewers that play a stream over TCP and then never read: each one
connects, sends OPTIONS, DESCRIBE, SETUP (interleaved TCP) and PLAY, with
Basic authentication when the URI carries a user, and from then on only holds
its connection open. With --receive-buffer BYTES each viewer's socket gets
that receive buffer before it connects. Prints "playing N" once N viewers
have been answered PLAY, and keeps them until it is ended.
Usage: stalled_viewers.py URI COUNT [--receive-buffer BYTES]"""
import base64
import re
import signal
import socket
import sys
import urllib.parse


class Reader:
    """Reads a viewer's connection while it still reads: RTSP responses,
    with the interleaved packets that the server may send between them
    skipped."""

    def __init__(self, connection):
        self.connection = connection
        self.data = b""

    def fill(self, size):
        while len(self.data) < size:
            chunk = self.connection.recv(65536)
            if not chunk:
                raise ConnectionError("closed during the exchange")
            self.data += chunk

    def take(self, size):
        self.fill(size)
        taken, self.data = self.data[:size], self.data[size:]
        return taken

    def response(self):
        while True:
            self.fill(4)
            if self.data[:1] != b"$":
                break
            self.take(4 + int.from_bytes(self.data[2:4], "big"))
        while b"\r\n\r\n" not in self.data:
            self.fill(len(self.data) + 1)
        head, _, self.data = self.data.partition(b"\r\n\r\n")
        match = re.search(rb"(?i)content-length:\s*(\d+)", head)
        body = self.take(int(match.group(1))) if match else b""
        return head.decode("latin-1"), body.decode("latin-1")


def play(uri, receive_buffer):
    parts = urllib.parse.urlsplit(uri)
    authorization = ""
    if parts.username is not None:
        login = "%s:%s" % (urllib.parse.unquote(parts.username), urllib.parse.unquote(parts.password or ""))
        authorization = "Authorization: Basic %s\r\n" % base64.b64encode(login.encode()).decode()
        uri = urllib.parse.urlunsplit((parts.scheme, parts.hostname + ":%d" % parts.port, parts.path,
                                       parts.query, parts.fragment))
    connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    connection.settimeout(20)
    connection.connect((parts.hostname, parts.port))
    reader = Reader(connection)
    sequence = 0

    def request(method, target, extra=""):
        nonlocal sequence
        sequence += 1
        text = "%s %s RTSP/1.0\r\nCSeq: %d\r\n%s%s\r\n" % (method, target, sequence, authorization, extra)
        connection.sendall(text.encode("latin-1"))
        head, body = reader.response()
        if " 200 " not in head.split("\r\n")[0]:
            raise RuntimeError("%s answered %s" % (method, head.split("\r\n")[0]))
        return head, body

    request("OPTIONS", uri)
    head, body = request("DESCRIBE", uri, "Accept: application/sdp\r\n")
    base = re.search(r"(?im)^content-base:\s*(\S+)", head)
    base = base.group(1) if base else uri + "/"
    control = re.search(r"(?m)^a=control:(\S+)", body.split("m=", 1)[1]).group(1)
    track = control if control.startswith("rtsp://") else base.rstrip("/") + "/" + control
    head, _ = request("SETUP", track, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
    session = re.search(r"(?im)^session:\s*([^;\r\n]+)", head).group(1)
    request("PLAY", uri, "Session: %s\r\n" % session)
    return connection


def main():
    uri, count = sys.argv[1], int(sys.argv[2])
    receive_buffer = 0
    if "--receive-buffer" in sys.argv[3:]:
        receive_buffer = int(sys.argv[sys.argv.index("--receive-buffer") + 1])
    viewers = [play(uri, receive_buffer) for _ in range(count)]
    print("playing %d" % len(viewers), flush=True)
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main())
