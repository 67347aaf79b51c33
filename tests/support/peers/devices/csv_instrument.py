#!/usr/bin/python3
"""An instrument writing delimiter-separated values on a serial line:
<device> <log> <pause>. Sends every line of <log> with CR LF, <pause>
seconds apart, then keeps the line open."""
import sys
import time

import serial_device as dev

fd = dev.open_raw(sys.argv[1])
for line in open(sys.argv[2]).read().splitlines():
    dev.write_all(fd, (line + "\r\n").encode())
    time.sleep(float(sys.argv[3]))
while dev.read_some(fd):
    pass
