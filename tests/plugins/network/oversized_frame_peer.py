"""A ZeroMQ peer that sends one frame far beyond a reader's size limit, then
small probe frames: Debian's python3-zmq, in a process of its own, so that
the big frame does not count in the memory of the process under test.

oversized_frame_peer.py push|pub <endpoint> <size> <probe frame in hex>

push connects a PUSH socket to the endpoint, pub binds a PUB socket on it.
After a second it sends the big frame, then one probe every 100 ms for 3 s.
"""
import sys
import time

import zmq


def main():
    kind, endpoint, size, probe = sys.argv[1], sys.argv[2], int(sys.argv[3]), bytes.fromhex(sys.argv[4])
    context = zmq.Context()
    socket = context.socket(zmq.PUSH if kind == "push" else zmq.PUB)
    socket.setsockopt(zmq.LINGER, 1000)
    if kind == "push":
        socket.connect(endpoint)
    else:
        socket.bind(endpoint)
    time.sleep(1)
    socket.send(b"x" * size, copy=False)
    for _ in range(30):
        time.sleep(0.1)
        socket.send(probe)
    socket.close()
    context.term()


main()
