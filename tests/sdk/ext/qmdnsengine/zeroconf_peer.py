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
"""
import socket
import sys
import time

from zeroconf import (DNSAddress, DNSOutgoing, DNSPointer, DNSService, DNSText,
                      ServiceInfo, Zeroconf, const)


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


if __name__ == "__main__":
    if sys.argv[1] == "resolve":
        resolve(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "forge":
        forge(*sys.argv[2:6])
    elif sys.argv[1] == "goodbye":
        goodbye(*sys.argv[2:7])
    else:
        register(*sys.argv[2:6])
