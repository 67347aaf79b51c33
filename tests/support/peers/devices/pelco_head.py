#!/usr/bin/python3
"""A Pelco-D (or HP ETVC) head on a serial line: <device> <log> [<hex>...].
Logs every seven-byte frame it receives in hex, one per line, after checking
its sync byte and checksum ("bad" lines otherwise). After each frame it
sends the position responses given as arguments (hex bytes), if any."""
import sys

import serial_device as dev

fd = dev.open_raw(sys.argv[1])
log = dev.Log(sys.argv[2])
responses = [bytes.fromhex(h) for h in sys.argv[3:]]
pending = b""
for data in dev.chunks(fd):
    pending += data
    while len(pending) >= 7:
        start = pending.find(b"\xff")
        if start < 0:
            pending = b""
            break
        pending = pending[start:]
        if len(pending) < 7:
            break
        frame, pending = pending[:7], pending[7:]
        good = sum(frame[1:6]) % 256 == frame[6]
        log.line(dev.hex_of(frame) if good else "bad " + dev.hex_of(frame))
        for response in responses:
            dev.write_all(fd, response)
