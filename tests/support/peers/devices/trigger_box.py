#!/usr/bin/python3
"""A Keldo Trigger Box on a serial line: <device> <log> <lines>. Every command
frame received (01 01, length, command, value, checksum) is logged in hex,
one a line, with the seconds of the system's monotonic clock before it
("8120.012 01 01 04 03 00 07"; a test's steady clock reads the same clock);
a frame whose checksum is wrong is logged with
" bad" behind it. Once the pulse length frame (command 7) has come, it writes
<lines> trigger lines "$KLD17,<n>,<seconds>" with CR LF, 0.05 s apart."""
import sys
import time

import serial_device as dev

fd = dev.open_raw(sys.argv[1])
log = dev.Log(sys.argv[2])
lines = int(dev.argument(3, "0"))
started = time.monotonic()
pending = b""
for data in dev.chunks(fd):
    pending += data
    while len(pending) >= 3:
        if pending[0:2] != b"\x01\x01":
            pending = pending[1:]
            continue
        length = pending[2]
        if len(pending) < 2 + length:
            break
        frame, pending = pending[:2 + length], pending[2 + length:]
        good = sum(frame[2:-1]) % 256 == frame[-1]
        log.line("%.3f %s%s" % (time.monotonic(), dev.hex_of(frame), "" if good else " bad"))
        if frame[3] == 7:
            for n in range(1, lines + 1):
                dev.write_all(fd, ("$KLD17,%d,%.2f\r\n" % (n, time.monotonic() - started)).encode())
                time.sleep(0.05)
