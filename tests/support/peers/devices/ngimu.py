#!/usr/bin/python3
"""An NGIMU on a serial line: <device> <rate> <count>. Writes <count>
SLIP-framed OSC bundles at <rate> per second, each with a "/sensors"
message of ten floats (gyroscope 1 2 3, accelerometer 4 5 6, magnetometer
7 8 9, barometer 10, each plus the bundle's number / 1000) and a
"/quaternion" message of four floats (0.5 0.5 0.5 0.5), then keeps the line
open."""
import struct
import sys
import time

import serial_device as dev

END, ESC, ESC_END, ESC_ESC = 0xC0, 0xDB, 0xDC, 0xDD


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_message(address, values):
    return osc_string(address) + osc_string("," + "f" * len(values)) + b"".join(struct.pack(">f", v) for v in values)


def osc_bundle(elements):
    return osc_string("#bundle") + struct.pack(">Q", 1) + b"".join(struct.pack(">i", len(e)) + e for e in elements)


def slip(packet):
    out = bytearray()
    for b in packet:
        if b == END:
            out += bytes([ESC, ESC_END])
        elif b == ESC:
            out += bytes([ESC, ESC_ESC])
        else:
            out.append(b)
    out.append(END)
    return bytes(out)


fd = dev.open_raw(sys.argv[1])
period = 1.0 / float(sys.argv[2])
next_time = time.monotonic()
for n in range(int(sys.argv[3])):
    offset = n / 1000.0
    sensors = osc_message("/sensors", [v + offset for v in range(1, 11)])
    quaternion = osc_message("/quaternion", [0.5, 0.5, 0.5, 0.5])
    dev.write_all(fd, slip(osc_bundle([sensors, quaternion])))
    next_time += period
    time.sleep(max(0.0, next_time - time.monotonic()))
while dev.read_some(fd):
    pass
