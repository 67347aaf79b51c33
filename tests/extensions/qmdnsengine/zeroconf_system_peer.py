"""Debian's python3-zeroconf as the mDNS peer of the extension's service
tests, on 127.0.0.1 inside the test's network namespace.

  zeroconf_system_peer.py browse <type> <instance prefix>
      prints "name", "port", "server" and one "txt key=value" line per TXT
      attribute of the first service of the type whose instance name begins
      with the prefix, or "not found" after 30 s
  zeroconf_system_peer.py register <instance> <type> <port> <guid>
      announces the service (server "localhost.") until terminated
  zeroconf_system_peer.py forge <type> <count> <port>
      sends <count> unsolicited announcements of services "silent-<i>" on
      127.0.0.1 and the port (where nothing need answer), one packet each,
      three times a second apart, prints "forged" and ends
"""
import signal
import socket
import sys
import threading
import time

from zeroconf import ServiceBrowser, ServiceInfo, Zeroconf
from zeroconf import DNSAddress, DNSOutgoing, DNSPointer, DNSService, DNSText, const


def browse(kind, prefix):
    zc = Zeroconf(interfaces=["127.0.0.1"])
    found = []
    ready = threading.Event()

    class Listener:
        def add_service(self, zc_, type_, name):
            if name.startswith(prefix) and not ready.is_set():
                found.append(name)
                ready.set()

        def update_service(self, zc_, type_, name):
            self.add_service(zc_, type_, name)

        def remove_service(self, zc_, type_, name):
            pass

    ServiceBrowser(zc, kind, Listener())
    try:
        if not ready.wait(30):
            print("not found")
            return
        info = zc.get_service_info(kind, found[0], timeout=20000)
        if info is None:
            print("not resolved")
            return
        print("name %s" % found[0])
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
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    zc.register_service(info)
    print("registered", flush=True)
    done.wait()
    zc.unregister_service(info)
    zc.close()


def forge(kind, count, port):
    zc = Zeroconf(interfaces=["127.0.0.1"])
    ttl = 120
    unique = const._CLASS_IN | const._CLASS_UNIQUE
    for round_ in range(3):
        if round_:
            time.sleep(1)
        for i in range(int(count)):
            name = "silent-%d.%s" % (i, kind)
            server = "silent-%d.local." % i
            out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
            out.add_answer_at_time(DNSPointer(kind, const._TYPE_PTR, const._CLASS_IN, ttl, name), 0)
            out.add_answer_at_time(DNSService(name, const._TYPE_SRV, unique, ttl, 0, 0, int(port), server), 0)
            out.add_answer_at_time(DNSText(name, const._TYPE_TXT, unique, ttl, b"\x0fguid=silent-%03d" % i), 0)
            out.add_answer_at_time(DNSAddress(server, const._TYPE_A, unique, ttl, socket.inet_aton("127.0.0.1")),
                                   0)
            zc.send(out)
    print("forged", flush=True)
    zc.close()


if __name__ == "__main__":
    if sys.argv[1] == "browse":
        browse(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "forge":
        forge(*sys.argv[2:5])
    else:
        register(*sys.argv[2:6])
