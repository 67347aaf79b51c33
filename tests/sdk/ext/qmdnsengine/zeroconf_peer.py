"""Debian's python3-zeroconf as the independent mDNS peer, on 127.0.0.1
(the tests run it inside a network namespace of their own).

  zeroconf_peer.py resolve <instance> <type>   prints port, server and TXT
  zeroconf_peer.py register <instance> <type> <port> <guid>
      announces the service (server "localhost.") until standard input closes
  zeroconf_peer.py forge <type> <count> <ttl> <resolved>
      multicasts count forged instances of the type, 100 PTR records a
      datagram; with resolved 1 each with its SRV, TXT and A records as well
      (30 instances a datagram); prints "forged <datagrams>"
  zeroconf_peer.py goodbye <instance> <type> <host> <port> <guid>
      multicasts a goodbye of the instance's PTR and, 50 ms later, the
      instance with an SRV to the host and port, its TXT with the guid and
      the host's A record; prints "forged"
  zeroconf_peer.py stream <type> <rate> <seconds> <ttl> <sources>
      multicasts a new resolved instance (PTR, SRV, TXT and A of a host
      that does not exist) rate times a second for that long, each
      datagram from the next of the source addresses (separated by commas);
      prints "forged <datagrams>"
  zeroconf_peer.py answering <type> <count> <ttl> <repeats> <source>
      multicasts count resolved instances from the source address, and
      again after each of the next repeats queries for the type that it
      hears; prints "forged <bursts>"
  zeroconf_peer.py goodbyes <instance> <type> <host> <port> <guid> <when> <seconds> <source>
      for that long, multicasts from the source address a goodbye of the
      instance's PTR and then its PTR with an SRV to the host and port and
      the host's A record (no TXT; guid unused), every <when> seconds, or,
      with <when> "after-srv", each time it hears another address multicast
      an SRV record of the instance; prints "forged <times>"
"""
import select
import socket
import struct
import sys
import time

from zeroconf import (DNSAddress, DNSIncoming, DNSOutgoing, DNSPointer, DNSService, DNSText,
                      ServiceInfo, Zeroconf, const)

GROUP = ("224.0.0.251", 5353)
UNIQUE = const._CLASS_IN | const._CLASS_UNIQUE


def resolve(instance, kind):
    zc = Zeroconf(interfaces=["127.0.0.1"])
    try:
        info = zc.get_service_info(kind, instance + "." + kind, timeout=20000)
        if info is None:
            print("not found")
            return
        print("port %d" % info.port)
        print("server %s" % info.server)
        for key, value in info.properties.items():
            print("txt %s=%s" % (key.decode(), (value or b"").decode()))
    finally:
        zc.close()


def register(instance, kind, port, guid):
    zc = Zeroconf(interfaces=["127.0.0.1"])
    info = ServiceInfo(kind, instance + "." + kind, port=int(port), properties={"guid": guid},
                       server="localhost.", addresses=[socket.inet_aton("127.0.0.1")])
    zc.register_service(info)
    print("registered", flush=True)
    sys.stdin.read()
    zc.unregister_service(info)
    zc.close()


def forge(kind, count, ttl, resolved):
    count, ttl, resolved = int(count), int(ttl), resolved == "1"
    unique = const._CLASS_IN | const._CLASS_UNIQUE
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    per_datagram = 30 if resolved else 100
    datagrams = 0
    for first in range(0, count, per_datagram):
        out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
        for i in range(first, min(count, first + per_datagram)):
            instance = "forged-%d.%s" % (i, kind)
            out.add_answer_at_time(DNSPointer(kind, const._TYPE_PTR, const._CLASS_IN, ttl, instance), 0)
            if resolved:
                host = "forged-host-%d.local." % i
                out.add_answer_at_time(DNSService(instance, const._TYPE_SRV, unique, ttl, 0, 0, 4000 + i % 1000,
                                                  host), 0)
                out.add_answer_at_time(DNSText(instance, const._TYPE_TXT, unique, ttl, b"\x0bguid=f%05d" % i), 0)
                out.add_answer_at_time(DNSAddress(host, const._TYPE_A, unique, ttl,
                                                  socket.inet_aton("127.0.0.1")), 0)
        for packet in out.packets():
            sock.sendto(packet, ("224.0.0.251", 5353))
            datagrams += 1
        time.sleep(0.01)
    print("forged %d" % datagrams, flush=True)


def goodbye(instance, kind, host, port, guid):
    unique = const._CLASS_IN | const._CLASS_UNIQUE
    name = instance + "." + kind
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
    out.add_answer_at_time(DNSPointer(kind, const._TYPE_PTR, const._CLASS_IN, 0, name), 0)
    for packet in out.packets():
        sock.sendto(packet, ("224.0.0.251", 5353))
    time.sleep(0.05)
    out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
    out.add_answer_at_time(DNSPointer(kind, const._TYPE_PTR, const._CLASS_IN, 4500, name), 0)
    out.add_answer_at_time(DNSService(name, const._TYPE_SRV, unique, 120, 0, 0, int(port), host), 0)
    out.add_answer_at_time(DNSText(name, const._TYPE_TXT, unique, 4500,
                                   bytes([len("guid=" + guid)]) + ("guid=" + guid).encode()), 0)
    out.add_answer_at_time(DNSAddress(host, const._TYPE_A, unique, 120, socket.inet_aton("127.0.0.1")), 0)
    for packet in out.packets():
        sock.sendto(packet, ("224.0.0.251", 5353))
    print("forged", flush=True)


def sender(source="127.0.0.1"):
    """A socket that multicasts on the loopback from the source address."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    sock.bind((source, 0))
    return sock


def listener():
    """A socket on the group that hears what everyone multicasts."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    sock.bind(("", 5353))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    struct.pack("4s4s", socket.inet_aton(GROUP[0]), socket.inet_aton("127.0.0.1")))
    return sock


def add_resolved(out, kind, instance, host, port, ttl, txt):
    out.add_answer_at_time(DNSPointer(kind, const._TYPE_PTR, const._CLASS_IN, ttl, instance), 0)
    out.add_answer_at_time(DNSService(instance, const._TYPE_SRV, UNIQUE, ttl, 0, 0, port, host), 0)
    out.add_answer_at_time(DNSText(instance, const._TYPE_TXT, UNIQUE, ttl, bytes([len(txt)]) + txt), 0)
    out.add_answer_at_time(DNSAddress(host, const._TYPE_A, UNIQUE, ttl, socket.inet_aton("127.0.0.1")), 0)


def stream(kind, rate, seconds, ttl, sources):
    rate, seconds, ttl = float(rate), float(seconds), int(ttl)
    socks = [sender(a) for a in sources.split(",")]
    start = time.monotonic()
    sent = 0
    while time.monotonic() - start < seconds:
        out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
        add_resolved(out, kind, "stream-%d.%s" % (sent, kind), "stream-host-%d.local." % sent,
                     4000 + sent % 1000, ttl, b"guid=s%06d" % sent)
        for packet in out.packets():
            socks[sent % len(socks)].sendto(packet, GROUP)
        sent += 1
        time.sleep(max(0.0, start + sent / rate - time.monotonic()))
    print("forged %d" % sent, flush=True)


def asks_for(data, kind):
    packet = DNSIncoming(data)
    return packet.valid and not packet.is_response() and any(
        q.name.lower() == kind.lower() and q.type in (const._TYPE_PTR, const._TYPE_ANY) for q in packet.questions)


def answering(kind, count, ttl, repeats, source):
    count, ttl, repeats = int(count), int(ttl), int(repeats)
    hear = listener()
    sock = sender(source)

    def burst():
        for first in range(0, count, 30):
            out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
            for i in range(first, min(count, first + 30)):
                add_resolved(out, kind, "forged-%d.%s" % (i, kind), "forged-host-%d.local." % i,
                             4000 + i % 1000, ttl, b"guid=f%05d" % i)
            for packet in out.packets():
                sock.sendto(packet, GROUP)
            time.sleep(0.002)

    burst()
    bursts = 1
    deadline = time.monotonic() + 60
    while bursts <= repeats and time.monotonic() < deadline:
        if not select.select([hear], [], [], 0.5)[0]:
            continue
        data, sender_address = hear.recvfrom(9000)
        if sender_address[0] != source and asks_for(data, kind):
            burst()
            bursts += 1
    print("forged %d" % bursts, flush=True)


def heard_srv_of(data, name):
    packet = DNSIncoming(data)
    records = packet.answers() if callable(packet.answers) else packet.answers
    return packet.valid and packet.is_response() and any(
        isinstance(r, DNSService) and r.name.lower() == name.lower() and r.ttl > 0 for r in records)


def goodbyes(instance, kind, host, port, guid, when, seconds, source):
    name = instance + "." + kind
    hear = listener() if when == "after-srv" else None
    sock = sender(source)

    def forge_once():
        out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
        out.add_answer_at_time(DNSPointer(kind, const._TYPE_PTR, const._CLASS_IN, 0, name), 0)
        for packet in out.packets():
            sock.sendto(packet, GROUP)
        # The forger's own SRV and A, without the cache-flush bit (so that the
        # real responder's cache keeps its own records, and with them its
        # second between answers), and no TXT: the real one completes it.
        out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
        out.add_answer_at_time(DNSPointer(kind, const._TYPE_PTR, const._CLASS_IN, 4500, name), 0)
        out.add_answer_at_time(DNSService(name, const._TYPE_SRV, const._CLASS_IN, 120, 0, 0, int(port), host), 0)
        out.add_answer_at_time(DNSAddress(host, const._TYPE_A, const._CLASS_IN, 120, socket.inet_aton("127.0.0.1")), 0)
        for packet in out.packets():
            sock.sendto(packet, GROUP)

    end = time.monotonic() + float(seconds)
    times = 0
    while time.monotonic() < end:
        if hear is None:
            forge_once()
            times += 1
            time.sleep(float(when))
            continue
        if not select.select([hear], [], [], 0.2)[0]:
            continue
        data, sender_address = hear.recvfrom(9000)
        if sender_address[0] != source and heard_srv_of(data, name):
            forge_once()
            times += 1
    print("forged %d" % times, flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "resolve":
        resolve(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "forge":
        forge(*sys.argv[2:6])
    elif sys.argv[1] == "goodbye":
        goodbye(*sys.argv[2:7])
    elif sys.argv[1] == "stream":
        stream(*sys.argv[2:7])
    elif sys.argv[1] == "answering":
        answering(*sys.argv[2:7])
    elif sys.argv[1] == "goodbyes":
        goodbyes(*sys.argv[2:10])
    else:
        register(*sys.argv[2:6])
