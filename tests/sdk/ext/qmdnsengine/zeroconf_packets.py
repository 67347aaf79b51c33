"""Makes and reads mDNS packets with Debian's python3-zeroconf, the
independent codec that the layer's DNS messages are checked against.

  zeroconf_packets.py make         prints the hex of an announcement
  zeroconf_packets.py read <hex>   prints one line per record of a packet
"""
import socket
import sys

from zeroconf import (DNSAddress, DNSIncoming, DNSOutgoing, DNSPointer,
                      DNSService, DNSText, const)

UNIQUE = const._CLASS_IN | const._CLASS_UNIQUE


def make():
    out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
    out.add_answer_at_time(DNSPointer("_zmq._tcp.local.", const._TYPE_PTR, const._CLASS_IN, 4500,
                                      "peer-1._zmq._tcp.local."), 0)
    out.add_additional_answer(DNSService("peer-1._zmq._tcp.local.", const._TYPE_SRV, UNIQUE, 120,
                                         0, 0, 5555, "host.local."))
    txt = b"".join(bytes([len(e)]) + e for e in (b"guid=abc", b"hardware_id=x", b"flag"))
    out.add_additional_answer(DNSText("peer-1._zmq._tcp.local.", const._TYPE_TXT, UNIQUE, 4500, txt))
    out.add_additional_answer(DNSAddress("host.local.", const._TYPE_A, UNIQUE, 120,
                                         socket.inet_aton("10.1.2.3")))
    print(out.packets()[0].hex())


def read(text):
    packet = DNSIncoming(bytes.fromhex(text))
    if not packet.valid:
        print("invalid")
        return
    for q in packet.questions:
        print("question %s %d %s" % (q.name, q.type, q.unique))
    for r in packet.answers() if callable(packet.answers) else packet.answers:
        if isinstance(r, DNSPointer):
            print("ptr %s %s %d" % (r.name, r.alias, r.ttl))
        elif isinstance(r, DNSService):
            print("srv %s %s %d %s" % (r.name, r.server, r.port, r.unique))
        elif isinstance(r, DNSText):
            print("txt %s %s" % (r.name, r.text.hex()))
        elif isinstance(r, DNSAddress):
            print("a %s %s" % (r.name, socket.inet_ntoa(r.address)))


if __name__ == "__main__":
    make() if sys.argv[1] == "make" else read(sys.argv[2])
