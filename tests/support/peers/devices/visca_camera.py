#!/usr/bin/python3
"""A VISCA camera on a serial line: <device> <mode> <log>. Every command
(bytes up to 0xFF) is logged in hex, and every byte received is appended to
<log>.raw in hex as well. Modes: "answer:<seconds>" acknowledges
with 90 41 FF and completes with 90 51 FF after the delay; "error" answers
90 60 02 FF; "silent" answers nothing."""
import sys
import time

import serial_device as dev

fd = dev.open_raw(sys.argv[1])
mode = sys.argv[2]
log = dev.Log(sys.argv[3])
raw = dev.Log(sys.argv[3] + ".raw")
pending = b""
for data in dev.chunks(fd):
    raw.line(dev.hex_of(data))
    pending += data
    while b"\xff" in pending:
        command, pending = pending.split(b"\xff", 1)
        command += b"\xff"
        log.line(dev.hex_of(command))
        if mode.startswith("answer"):
            dev.write_all(fd, b"\x90\x41\xff")
            time.sleep(float(mode.split(":")[1]))
            dev.write_all(fd, b"\x90\x51\xff")
        elif mode == "error":
            dev.write_all(fd, b"\x90\x60\x02\xff")
