#!/usr/bin/python3
"""A serial System V2 peer: <device> <log> [<address>:<payload hex>...].
Sends one HDLC frame per argument (built by hdlc_x25, independent of the C++
code), then logs every good frame it receives as "<address> <control hex>
<payload hex>", one per line."""
import sys

import hdlc_x25
import serial_device as dev

fd = dev.open_raw(sys.argv[1])
log = dev.Log(sys.argv[2])
for argument in sys.argv[3:]:
    address, payload = argument.split(":")
    dev.write_all(fd, hdlc_x25.frame(int(address), bytes.fromhex(payload)))
log.line("sent")
pending = b""
for data in dev.chunks(fd):
    pending += data
    end = pending.rfind(b"\x7e")
    if end <= 0:
        continue
    for address, control, payload in hdlc_x25.frames_in(pending[:end + 1]):
        log.line("%d %02x %s" % (address, control, payload.hex()))
    pending = pending[end:]
