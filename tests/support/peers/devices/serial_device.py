"""The raw end of a pseudo-terminal for the device scripts, and the log of
what a device receives (one line per unit, flushed at once)."""
import os
import sys
import termios
import tty


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    return fd


def read_some(fd):
    """Bytes as they arrive; empty once the line is gone."""
    try:
        return os.read(fd, 4096)
    except OSError:
        return b""


def chunks(fd):
    """What arrives, a read at a time, until the line is gone."""
    while True:
        data = read_some(fd)
        if not data:
            return
        yield data


def write_all(fd, data):
    """Ends the script quietly once the line is gone."""
    try:
        while data:
            data = data[os.write(fd, data):]
    except OSError:
        sys.exit(0)


class Log:
    def __init__(self, path):
        self._file = open(path, "a", buffering=1)

    def line(self, text):
        self._file.write(text + "\n")
        self._file.flush()


def hex_of(data):
    return " ".join("%02x" % b for b in data)


def argument(index, default=None):
    return sys.argv[index] if len(sys.argv) > index else default
