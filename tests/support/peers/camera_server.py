#!/usr/bin/python3
# A loopback camera for the tests and benchmark of the clients that read
# cameras (the HTTP Grabber's MJPEG, the RTSP Client's answers): it shows what
# a real camera cannot be made to show. It listens on 127.0.0.1 (port 0: any),
# prints "port <n>", then "connection <k>" for each connection it accepts, and
# answers every one after reading its request:
#
#   camera_server.py <port> parts <size> <count>   multipart "boundary=frame", <count> parts of <size>
#                                                  bytes with Content-Type and Content-Length headers,
#                                                  then the next boundary, then silence
#   camera_server.py <port> reply <line>...        those lines as the response header, then one part
#   camera_server.py <port> endless <bytes>        200 and one part that never meets its boundary
#   camera_server.py <port> endless_header         a status line and then header bytes that never end
#   camera_server.py <port> endless_trailers       chunk coded: one part, the last chunk, then trailer
#                                                  lines that never end
#   camera_server.py <port> endless_header_line    a status line and then one header line that never ends
#   camera_server.py <port> long_boundary <coding> a boundary of 30,000 dashes, its part headers, then a body
#                                                  of dashes without end that nearly meets it everywhere,
#                                                  "plain" or "chunked"
#   camera_server.py <port> rtsp_endless_header_line  an RTSP answer to the first request whose header line
#                                                  never ends
#   camera_server.py <port> endless_trailer_line   chunk coded: one part, the last chunk, then one trailer
#                                                  line that never ends
#   camera_server.py <port> rtsp_framerate <text> [<attribute>]  an RTSP camera whose description says
#                                                  "a=<attribute>:<text>" (attribute "framerate" when
#                                                  none is given): JPEG over RTP, interleaved in the
#                                                  connection (a SETUP for UDP is answered 461), 10
#                                                  frames a second; prints "setup <URI>" and "play <URI>"
#                                                  for those requests
#   camera_server.py <port> rtsp_unended_description  that RTSP camera (rate 10) whose description's last
#                                                  line has no line break
#   camera_server.py <port> rtsp_frames_for_answer [<size>]  an RTSP camera that answers DESCRIBE with
#                                                  interleaved frames of <size> bytes (65,535 when none is
#                                                  given) without end
#   camera_server.py <port> rtsp_requests_for_answer <method> <size>  that RTSP camera (rate 10), which
#                                                  sends GET_PARAMETER requests of its own, each with a
#                                                  body of <size> bytes (none for 0), without end: in its
#                                                  answer's stead to DESCRIBE or SETUP, or after its answer
#                                                  to PLAY in place of the frames
#   camera_server.py <port> endless_extensions     chunk coded: 1-byte chunks with 4000-byte extensions
#                                                  that never end
#   camera_server.py <port> silent                 nothing at all
#   camera_server.py <port> one_part               200, one whole part, the start of the next, then closes
#   camera_server.py <port> flat <file> <bytes>    200 "boundary=ffmpeg" (ffmpeg's mpjpeg), then the file's
#                                                  bytes again and again, flat out, until <bytes> are
#                                                  sent, then closes
import socket
import struct
import sys
import threading
import time

HEADER = b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n"
CHUNKED_HEADER = HEADER.replace(b"\r\n\r\n", b"\r\nTransfer-Encoding: chunked\r\n\r\n")


def read_request(connection):
    """The request's head, or None when the client went first."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(4096)
        if not piece:
            return None
        data += piece
    return data


def cseq(request):
    for line in request.split(b"\r\n"):
        if line.lower().startswith(b"cseq:"):
            return line[5:].strip()
    return b"0"


def endless(connection, piece):
    while True:
        connection.sendall(piece)


def chunk_coded(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


def part(index, size):
    body = bytes((index + i) % 251 for i in range(size))
    return (b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % size) + body + b"\r\n"


def rtsp_answer(request, lines=(), body=b""):
    head = b"RTSP/1.0 200 OK\r\nCSeq: " + cseq(request) + b"\r\n" + b"".join(line + b"\r\n" for line in lines)
    if body:
        head += b"Content-Length: %d\r\n" % len(body)
    return head + b"\r\n" + body


def jpeg_packet(sequence):
    """One RTP packet of a 320x240 JPEG frame (RFC 2435, type 1, Q 50): the
    depayloader rebuilds the picture's headers; the scan bytes are not read."""
    rtp = struct.pack("!BBHII", 0x80, 0x80 | 26, sequence & 0xFFFF, (sequence * 9000) & 0xFFFFFFFF, 0x4B454C44)
    return rtp + struct.pack("!BBHBBBB", 0, 0, 0, 1, 50, 320 // 8, 240 // 8) + b"\0" * 600 + b"\xff\xd9"


def camera_requests(request, size):
    """The camera's own GET_PARAMETER requests without end, each with a body
    of that size."""
    uri = request.split(b" ", 2)[1]
    body = b"p" * size
    head = b"GET_PARAMETER " + uri + b" RTSP/1.0\r\nSession: 4711\r\n"
    if body:
        head += b"Content-Type: text/parameters\r\nContent-Length: %d\r\n" % size
    sequence = 100
    while True:
        batch = b""
        for _ in range(16):
            sequence += 1
            batch += head + b"CSeq: %d\r\n\r\n" % sequence + body
        yield batch


def rtsp_camera(connection, request, rate, description_end=b"\r\n", attribute=b"framerate", requests_for=None):
    """Answers OPTIONS, DESCRIBE, SETUP and PLAY, then sends the frames; with
    requests_for (a method and a body size), its own requests instead from
    that method on."""
    description = (b"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                   b"m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\na=" + attribute + b":" + rate.encode() +
                   b"\r\na=control:track1" + description_end)
    while request is not None:
        method = request.split(b" ", 1)[0]
        if requests_for and method == requests_for[0] and method != b"PLAY":
            for batch in camera_requests(request, requests_for[1]):
                connection.sendall(batch)
        if method == b"DESCRIBE":
            connection.sendall(rtsp_answer(request, [b"Content-Type: application/sdp"], description))
        elif method == b"SETUP" and b"TCP" not in request.split(b"\r\nTransport:", 1)[-1].split(b"\r\n")[0]:
            connection.sendall(b"RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + cseq(request) + b"\r\n\r\n")
        elif method == b"SETUP":
            print("setup %s" % request.split(b" ", 2)[1].decode(), flush=True)
            connection.sendall(rtsp_answer(request, [b"Transport: RTP/AVP/TCP;unicast;interleaved=0-1",
                                                     b"Session: 4711"]))
        elif method == b"PLAY":
            print("play %s" % request.split(b" ", 2)[1].decode(), flush=True)
            connection.sendall(rtsp_answer(request, [b"Session: 4711"]))
            if requests_for and method == requests_for[0]:
                for batch in camera_requests(request, requests_for[1]):
                    connection.sendall(batch)
            for sequence in range(1000000):
                packet = jpeg_packet(sequence)
                connection.sendall(b"$\0" + struct.pack("!H", len(packet)) + packet)
                time.sleep(0.1)
        else:
            connection.sendall(rtsp_answer(request, [b"Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN"]))
        request = read_request(connection)


def serve(connection, mode, arguments):
    request = read_request(connection)
    if request is None:
        return
    if mode == "parts":
        size, count = int(arguments[0]), int(arguments[1])
        connection.sendall(HEADER + b"".join(part(i, size) for i in range(count)) + b"--frame\r\n")
    elif mode == "reply":
        connection.sendall("".join(line + "\r\n" for line in arguments).encode() + b"\r\n" + part(0, 100))
    elif mode == "endless":
        connection.sendall(HEADER + b"--frame\r\nContent-Type: image/jpeg\r\n\r\n")
        chunk = b"\0" * 65536
        left = int(arguments[0])
        while left > 0:
            connection.sendall(chunk[:left])
            left -= len(chunk)
    elif mode == "one_part":
        connection.sendall(HEADER + part(0, 100) + b"--frame\r\nContent-Type: image/jpeg\r\n\r\nhalf")
        return
    elif mode == "endless_header":
        connection.sendall(b"HTTP/1.1 200 OK\r\n")
        line = b"X-Padding: " + b"x" * 1000 + b"\r\n"
        while True:
            connection.sendall(line)
    elif mode == "endless_header_line":
        connection.sendall(b"HTTP/1.1 200 OK\r\nX-Padding: ")
        endless(connection, b"x" * 16384)
    elif mode == "long_boundary":
        # Runs of dashes one short of the boundary: every position nearly meets it.
        boundary = b"-" * 30000
        head = HEADER.replace(b"boundary=frame", b"boundary=" + boundary)
        start = boundary + b"\r\nContent-Type: image/jpeg\r\n\r\n"
        body = (b"-" * 29999 + b"x") * 4
        if arguments[0] == "chunked":
            connection.sendall(head.replace(b"\r\n\r\n", b"\r\nTransfer-Encoding: chunked\r\n\r\n"))
            connection.sendall(chunk_coded(start))
            endless(connection, chunk_coded(body))
        connection.sendall(head + start)
        endless(connection, body)
    elif mode == "rtsp_framerate":
        rtsp_camera(connection, request, arguments[0],
                    attribute=arguments[1].encode() if len(arguments) > 1 else b"framerate")
    elif mode == "rtsp_unended_description":
        rtsp_camera(connection, request, "10", b"")
    elif mode == "rtsp_frames_for_answer":
        while not request.startswith(b"DESCRIBE"):
            connection.sendall(rtsp_answer(request, [b"Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN"]))
            request = read_request(connection)
            if request is None:
                return
        size = int(arguments[0]) if arguments else 65535
        endless(connection, (b"$\0" + struct.pack("!H", size) + b"\0" * size) * max(1, 65536 // (size + 4)))
    elif mode == "rtsp_requests_for_answer":
        rtsp_camera(connection, request, "10", requests_for=(arguments[0].encode(), int(arguments[1])))
    elif mode == "rtsp_endless_header_line":
        connection.sendall(b"RTSP/1.0 200 OK\r\nCSeq: " + cseq(request) + b"\r\nX-Padding: ")
        endless(connection, b"x" * 16384)
    elif mode == "endless_trailers":
        first = part(0, 100) + b"--frame\r\n"
        connection.sendall(CHUNKED_HEADER + b"%x\r\n" % len(first) + first + b"\r\n0\r\n")
        line = b"X-Trailer: " + b"t" * 1000 + b"\r\n"
        while True:
            connection.sendall(line * 16)
    elif mode == "endless_trailer_line":
        first = part(0, 100) + b"--frame\r\n"
        connection.sendall(CHUNKED_HEADER + chunk_coded(first) + b"0\r\nX-Trailer: ")
        endless(connection, b"t" * 16384)
    elif mode == "endless_extensions":
        connection.sendall(CHUNKED_HEADER)
        chunk = b"1;name=" + b"e" * 4000 + b"\r\nx\r\n"
        while True:
            connection.sendall(chunk * 16)
    elif mode == "flat":
        with open(arguments[0], "rb") as stream:
            block = stream.read()
        left = int(arguments[1])
        connection.sendall(HEADER.replace(b"boundary=frame", b"boundary=ffmpeg"))
        view = memoryview(block)
        while left > 0:
            sent = connection.send(view[:left])
            left -= sent
            view = view[sent:]
            if not view:
                view = memoryview(block)
        connection.shutdown(socket.SHUT_WR)
        return
    # Holds the connection open until the client goes.
    while connection.recv(4096):
        pass


def handle(connection, mode, arguments):
    try:
        serve(connection, mode, arguments)
    except OSError:
        pass
    finally:
        connection.close()


def main():
    port, mode, arguments = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    print("port %d" % listener.getsockname()[1], flush=True)
    accepted = 0
    while True:
        connection, _ = listener.accept()
        accepted += 1
        print("connection %d" % accepted, flush=True)
        threading.Thread(target=handle, args=(connection, mode, arguments), daemon=True).start()


if __name__ == "__main__":
    main()
