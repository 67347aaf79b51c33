#!/usr/bin/python3
"""A joystick on a serial line: <device> <hex|text> <payload> <times> <pause>.
Sends the payload (hex bytes, or text with \\n escapes) the given number of
times, the pause in seconds between, then keeps the line open until it is
closed from the other side."""
import sys
import time

import serial_device as dev

fd = dev.open_raw(sys.argv[1])
kind, payload = sys.argv[2], sys.argv[3]
data = bytes.fromhex(payload) if kind == "hex" else payload.encode().decode("unicode_escape").encode("latin-1")
for _ in range(int(sys.argv[4])):
    dev.write_all(fd, data)
    time.sleep(float(sys.argv[5]))
while dev.read_some(fd):
    pass
