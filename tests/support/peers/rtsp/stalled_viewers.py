"""RTSP viewers that play a stream over TCP and then never read: each one
connects, sends OPTIONS, DESCRIBE, SETUP (interleaved TCP) and PLAY, with
Basic authentication when the URI carries a user, and from then on only holds
its connection open. With --receive-buffer BYTES each viewer's socket gets
that receive buffer before it connects; with --until describe a viewer stops
after the answer to its DESCRIBE and holds its connection from there; with
--until setup after its SETUP over TCP (no PLAY), with --until setup-udp after
a SETUP over UDP that the server refuses (any answer but 200 is taken). Prints
"playing N" once N viewers have been answered PLAY (or their last request),
and keeps them until it is ended.
With --refused-too, a viewer that the server closes, resets or leaves
unanswered for 5 s is counted instead of ending the run, and the line is
"playing N refused M"; viewers are connected one after the other all the same.
With --tell-closed, each viewer that the server closes later (its connection
shut down or reset, seen without reading) is told in a line "closed I after S"
(its index, seconds since the first line).
Usage: stalled_viewers.py URI COUNT [--receive-buffer BYTES] [--until describe|setup|setup-udp|play]
                          [--refused-too]
                          [--tell-closed]"""
import base64
import re
import select
import signal
import socket
import sys
import time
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


def play(uri, receive_buffer, until="play", timeout=20):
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
    connection.settimeout(timeout)
    connection.connect((parts.hostname, parts.port))
    reader = Reader(connection)
    sequence = 0

    def request(method, target, extra="", refused=False):
        nonlocal sequence
        sequence += 1
        text = "%s %s RTSP/1.0\r\nCSeq: %d\r\n%s%s\r\n" % (method, target, sequence, authorization, extra)
        connection.sendall(text.encode("latin-1"))
        head, body = reader.response()
        if (" 200 " in head.split("\r\n")[0]) == refused:
            raise RuntimeError("%s answered %s" % (method, head.split("\r\n")[0]))
        return head, body

    request("OPTIONS", uri)
    head, body = request("DESCRIBE", uri, "Accept: application/sdp\r\n")
    if until == "describe":
        return connection
    base = re.search(r"(?im)^content-base:\s*(\S+)", head)
    base = base.group(1) if base else uri + "/"
    control = re.search(r"(?m)^a=control:(\S+)", body.split("m=", 1)[1]).group(1)
    track = control if control.startswith("rtsp://") else base.rstrip("/") + "/" + control
    if until == "setup-udp":
        request("SETUP", track, "Transport: RTP/AVP;unicast;client_port=40000-40001\r\n", refused=True)
        return connection
    head, _ = request("SETUP", track, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
    if until == "setup":
        return connection
    session = re.search(r"(?im)^session:\s*([^;\r\n]+)", head).group(1)
    request("PLAY", uri, "Session: %s\r\n" % session)
    return connection


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv[3:] else default


def main():
    uri, count = sys.argv[1], int(sys.argv[2])
    receive_buffer = int(option("--receive-buffer", 0))
    until = option("--until", "play")
    if "--refused-too" not in sys.argv[3:]:
        viewers = [play(uri, receive_buffer, until) for _ in range(count)]
        print("playing %d" % len(viewers), flush=True)
    else:
        viewers, refused = [], 0
        for _ in range(count):
            try:
                viewers.append(play(uri, receive_buffer, until, timeout=5))
            except (OSError, ConnectionError, RuntimeError):
                refused += 1
        print("playing %d refused %d" % (len(viewers), refused), flush=True)
    if "--tell-closed" in sys.argv[3:]:
        tell_closed(viewers)
    while True:
        signal.pause()


def tell_closed(viewers):
    began = time.monotonic()
    watch = select.poll()
    index = {}
    for i, viewer in enumerate(viewers):
        watch.register(viewer, select.POLLRDHUP)
        index[viewer.fileno()] = i
    while index:
        for descriptor, _ in watch.poll():
            watch.unregister(descriptor)
            print("closed %d after %.1f" % (index.pop(descriptor), time.monotonic() - began), flush=True)


if __name__ == "__main__":
    sys.exit(main())
