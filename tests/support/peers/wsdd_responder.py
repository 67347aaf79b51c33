#!/usr/bin/python3
"""A WS-Discovery target of the standard library only, for tests inside a
network namespace: joins 239.255.255.250:3702 and answers every Probe with
canned ProbeMatches sent back to the sender, one datagram per answer file
given ("@RELATES_TO@" in them becomes the Probe's MessageID); with no files it
stays silent. With "--flood SECONDS" first it sends the answers again and
again for that long after each Probe; with "--delay SECONDS" it answers that
long after each Probe; with "--from ADDRESS" it answers from that local
address (another host's, on the namespace's loopback). Prints "ready" once it
listens and ends when its standard input closes."""
import re
import select
import socket
import struct
import sys
import time

arguments = sys.argv[1:]
flood = 0.0
delay = 0.0
source = None
while arguments[:1] in (["--flood"], ["--delay"], ["--from"]):
    if arguments[0] == "--flood":
        flood = float(arguments[1])
    elif arguments[0] == "--delay":
        delay = float(arguments[1])
    else:
        source = arguments[1]
    arguments = arguments[2:]
answers = [open(path).read() for path in arguments]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.bind(("", 3702))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton("0.0.0.0")))
answering = sock
if source:
    answering = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    answering.bind((source, 0))
print("ready", flush=True)
flooding = None  # (until, sender, message id)
while True:
    readable, _, _ = select.select([sock, sys.stdin], [], [], 0.01 if flooding else None)
    if sys.stdin in readable and not sys.stdin.readline():
        break
    if flooding:
        until, to, relates_to = flooding
        if time.monotonic() > until:
            flooding = None
        else:
            for answer in answers:
                try:
                    answering.sendto(answer.replace("@RELATES_TO@", relates_to).encode(), to)
                except OSError:
                    pass
    if sock not in readable:
        continue
    data, sender = sock.recvfrom(65536)
    text = data.decode("utf-8", "replace")
    if "/discovery/Probe<" not in text:
        continue
    found = re.search(r"MessageID[^>]*>([^<]*)<", text)
    message_id = found.group(1) if found else ""
    time.sleep(delay)
    for answer in answers:
        answering.sendto(answer.replace("@RELATES_TO@", message_id).encode(), sender)
    if flood > 0:
        flooding = (time.monotonic() + flood, sender, message_id)
