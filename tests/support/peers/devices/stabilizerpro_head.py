#!/usr/bin/python3
"""A Stabilizer-Pro camera head on a serial line: <device> <log> [<zoom>
[<angles>]]. Every frame received (Pelco-D, the 20-byte gimbal control
frame, VISCA up to FF, gimbal bus frames) is logged in hex, one a line, and
a byte that opens no frame as "junk <byte>"; <log>.times has the same lines,
each after the time of its arrival in seconds. The zoom position inquiry
81 09 04 47 FF is answered with 90 50 0p 0q 0r 0s FF for the position <zoom>
(hexadecimal, default 3000); the angle request 3E 3D 00 3D 00 with the
59-byte angle report of <angles>: nine integers separated by commas, the
IMU, target and stator-rotor counts of roll, pitch and yaw (default
0,0,0,0,0,0,16384,0,0)."""
import struct
import sys
import time

import serial_device as dev

fd = dev.open_raw(sys.argv[1])
log = dev.Log(sys.argv[2])
times = dev.Log(sys.argv[2] + ".times")
zoom = int(dev.argument(3, "3000"), 16)
angles = [int(v) for v in dev.argument(4, "0,0,0,0,0,0,16384,0,0").split(",")]

zoom_reply = bytes([0x90, 0x50] + [(zoom >> s) & 0x0F for s in (12, 8, 4, 0)] + [0xFF])
payload = b""
for axis in range(3):
    imu, target, relative = angles[3 * axis:3 * axis + 3]
    payload += struct.pack("<hhi", imu, target, relative) + bytes(10)
angle_report = bytes([0x3E, 0x3D, 0x36, 0x73]) + payload + bytes([sum(payload) % 256])


def frame_length(data):
    """The length of the frame at the start, 0 when more bytes are needed,
    None when no frame starts here."""
    first = data[0]
    if first == 0xFF:
        if len(data) < 4:
            return 0
        return 20 if data[1:4] == b"\x01\x0f\x10" else 7
    if first == 0x81:
        end = data.find(b"\xff")
        return end + 1 if end >= 0 else 0
    if first == 0x3E:
        return 5 + data[2] if len(data) >= 3 else 0
    return None


pending = b""
for data in dev.chunks(fd):
    pending += data
    arrived = time.monotonic()
    while pending:
        length = frame_length(pending)
        if length is None:
            log.line("junk %02x" % pending[0])
            times.line("%.6f junk %02x" % (arrived, pending[0]))
            pending = pending[1:]
            continue
        if length == 0 or len(pending) < length:
            break
        frame, pending = pending[:length], pending[length:]
        log.line(dev.hex_of(frame))
        times.line("%.6f %s" % (arrived, dev.hex_of(frame)))
        if frame == b"\x81\x09\x04\x47\xff":
            dev.write_all(fd, zoom_reply)
        elif frame == b"\x3e\x3d\x00\x3d\x00":
            dev.write_all(fd, angle_report)
