"""RTSP viewers that play a stream over TCP (default buffers) and read it
slower than it comes: each one PLAYs as stalled_viewers.py's do, reads
whatever comes for its first 2 s to learn the stream's rate in bytes, and
from then on reads at the fraction of that rate it is given. Prints
"playing N (RATES bytes/s)" once all N play, and "closed I after S" (its index, seconds since
that line) for each that the server closes; runs until it is ended.
Usage: throttled_viewers.py URI FRACTION...   (for instance 0.3 0.8)"""
import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stalled_viewers import play  # noqa: E402

SETTLING_SECONDS = 2.0
LEARNING_SECONDS = 2.0
TICK = 0.05


def learn_rate(connection):
    """The bytes a second that come once the stream flows: read freely for
    the settling time, then counted over the learning time."""
    taken = 0
    began = time.monotonic()
    while time.monotonic() - began < SETTLING_SECONDS + LEARNING_SECONDS:
        chunk = connection.recv(65536)
        if not chunk:
            raise ConnectionError("closed while learning the rate")
        if time.monotonic() - began >= SETTLING_SECONDS:
            taken += len(chunk)
    return taken / LEARNING_SECONDS


def read_slowly(index, connection, fraction, rate, began):
    allowed = 0.0
    last = time.monotonic()
    try:
        while True:
            time.sleep(TICK)
            now = time.monotonic()
            allowed += (now - last) * rate * fraction
            last = now
            while allowed >= 1:
                chunk = connection.recv(min(int(allowed), 65536))
                if not chunk:
                    raise ConnectionError("closed")
                allowed -= len(chunk)
    except OSError:
        pass
    except ConnectionError:
        pass
    print("closed %d after %.1f" % (index, time.monotonic() - began[0]), flush=True)


def main():
    uri, fractions = sys.argv[1], [float(f) for f in sys.argv[2:]]
    viewers = [play(uri, 0) for _ in fractions]
    for connection in viewers:
        connection.settimeout(None)
    rates = [learn_rate(connection) for connection in viewers]
    began = [time.monotonic()]
    print("playing %d (%s bytes/s)" % (len(viewers), " ".join("%.0f" % rate for rate in rates)), flush=True)
    for index, (connection, fraction, rate) in enumerate(zip(viewers, fractions, rates)):
        threading.Thread(target=read_slowly, args=(index, connection, fraction, rate, began), daemon=True).start()
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main())
