#!/usr/bin/python3
# A loopback MJPEG camera for the HTTP Grabber's tests and benchmark: it shows
# what a real camera cannot be made to show. It listens on 127.0.0.1 (port 0:
# any), prints "port <n>", then "connection <k>" for each connection it
# accepts, and answers every one after reading its request:
#
#   camera_server.py <port> parts <size> <count>   multipart "boundary=frame", <count> parts of <size>
#                                                  bytes with Content-Type and Content-Length headers,
#                                                  then the next boundary, then silence
#   camera_server.py <port> reply <line>...        those lines as the response header, then one part
#   camera_server.py <port> endless <bytes>        200 and one part that never meets its boundary
#   camera_server.py <port> endless_header         a status line and then header bytes that never end
#   camera_server.py <port> endless_trailers       chunk coded: one part, the last chunk, then trailer
#                                                  lines that never end
#   camera_server.py <port> endless_extensions     chunk coded: 1-byte chunks with 4000-byte extensions
#                                                  that never end
#   camera_server.py <port> silent                 nothing at all
#   camera_server.py <port> one_part               200, one whole part, the start of the next, then closes
#   camera_server.py <port> flat <file> <bytes>    200 "boundary=ffmpeg" (ffmpeg's mpjpeg), then the file's
#                                                  bytes again and again, flat out, until <bytes> are
#                                                  sent, then closes
import socket
import sys
import threading

HEADER = b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n"
CHUNKED_HEADER = HEADER.replace(b"\r\n\r\n", b"\r\nTransfer-Encoding: chunked\r\n\r\n")


def read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(4096)
        if not piece:
            return False
        data += piece
    return True


def part(index, size):
    body = bytes((index + i) % 251 for i in range(size))
    return (b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % size) + body + b"\r\n"


def serve(connection, mode, arguments):
    if not read_request(connection):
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
    elif mode == "endless_trailers":
        first = part(0, 100) + b"--frame\r\n"
        connection.sendall(CHUNKED_HEADER + b"%x\r\n" % len(first) + first + b"\r\n0\r\n")
        line = b"X-Trailer: " + b"t" * 1000 + b"\r\n"
        while True:
            connection.sendall(line * 16)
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
