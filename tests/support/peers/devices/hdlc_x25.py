#!/usr/bin/python3
"""HDLC frames built independently of the C++ code: flag 0x7E, escape 0x7D
with XOR 0x20, address, control, payload and the X.25 CRC (crcmod's "x-25",
sent low byte first).

As a program: each argument "<address>:<payload hex>[:<control hex>]" prints
its frame in hex, one line per argument."""
import sys

import crcmod.predefined

_x25 = crcmod.predefined.mkCrcFun("x-25")


def _escaped(values):
    out = bytearray()
    for v in values:
        if v in (0x7E, 0x7D):
            out += bytes([0x7D, v ^ 0x20])
        else:
            out.append(v)
    return bytes(out)


def frame(address, payload=b"", control=0x10):
    body = bytes([address, control]) + bytes(payload)
    check = _x25(body)
    return b"\x7e" + _escaped(body + bytes([check & 0xFF, check >> 8])) + b"\x7e"


def frames_in(data):
    """(address, control, payload) of every well-formed frame between flags;
    runs that fail the check are skipped."""
    result = []
    for part in bytes(data).split(b"\x7e"):
        if not part:
            continue
        values = bytearray()
        escape = False
        for b in part:
            if b == 0x7D:
                escape = True
                continue
            values.append(b ^ 0x20 if escape else b)
            escape = False
        if len(values) >= 4 and _x25(bytes(values[:-2])) == values[-2] | (values[-1] << 8):
            result.append((values[0], values[1], bytes(values[2:-2])))
    return result


if __name__ == "__main__":
    for argument in sys.argv[1:]:
        parts = argument.split(":")
        control = int(parts[2], 16) if len(parts) > 2 else 0x10
        print(frame(int(parts[0]), bytes.fromhex(parts[1]), control).hex())
