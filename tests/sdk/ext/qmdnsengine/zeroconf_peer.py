"""Debian's python3-zeroconf as the independent mDNS peer, on 127.0.0.1
(the tests run it inside a network namespace of their own).

  zeroconf_peer.py resolve <instance> <type>   prints port, server and TXT
  zeroconf_peer.py register <instance> <type> <port> <guid>
      announces the service (server "localhost.") until standard input closes
"""
import socket
import sys
import time

from zeroconf import ServiceInfo, Zeroconf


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


if __name__ == "__main__":
    if sys.argv[1] == "resolve":
        resolve(sys.argv[2], sys.argv[3])
    else:
        register(*sys.argv[2:6])
