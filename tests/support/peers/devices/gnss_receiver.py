#!/usr/bin/python3
"""A GNSS receiver on a serial line: <device> <log> <pause> [<repeat>].
Replays the lines of <log>, each as "$<line>*<checksum>" with CR LF, the
checksum being the XOR of the line computed here, <pause> seconds apart,
<repeat> times (once by default). A line that begins with "raw:" is sent as
it stands after that prefix (with "\\r" and "\\n" escapes), so that lines
without checksum, empty lines and other talkers can be replayed too."""
import sys
import time

import serial_device as dev


def with_checksum(body):
    checksum = 0
    for c in body.encode():
        checksum ^= c
    return ("$%s*%02X\r\n" % (body, checksum)).encode()


fd = dev.open_raw(sys.argv[1])
pause = float(sys.argv[3])
for _ in range(int(dev.argument(4, "1"))):
    for line in open(sys.argv[2]).read().splitlines():
        if line.startswith("raw:"):
            data = line[4:].encode().decode("unicode_escape").encode("latin-1")
        else:
            data = with_checksum(line)
        dev.write_all(fd, data)
        time.sleep(pause)
while dev.read_some(fd):
    pass
