# An independent control client of the service: Debian's python3-zmq and the
# Python classes that protoc generated from the schema files. It runs the
# commands given on the command line, in order, and prints one JSON line per
# command.
#
#   control_client.py <generated folder> <control endpoint> <events endpoint> <command>...
#
# Commands:
#   ping:<id>                          PING
#   timed_ping:<id>                    PING; tells how long the answer took ("seconds")
#   request:<type>:<id>                a request of the type with its empty body
#   set_pipeline:<id>:<file.kdp>       SET_PIPELINE with the file's pipeline
#   persist:<id>:<file.kdp>            PERSIST_PIPELINE with the file's pipeline
#   load:<id>:[<path>[,<path>...]]     LOAD_COMPONENTS of the paths (none when empty)
#   raw:<hex>                          the bytes as one frame; tells whether the
#                                      reply is those bytes and how long it took
#   wait_event:<type>[/<state>]:<s>    waits up to s seconds for the event
#   events:<type>:<s>                  collects the events of the type for s seconds
#   flood:<clients>:<pings>            concurrent REQ clients, each sending PINGs
#   rpc:<id>:<recipient>:<method>[:<arg>,<arg>...]
#                                      REMOTE_PROCEDURE_CALL of one method; prints
#                                      its RPC responses ("rpc")
#   sets:<id>:<recipient>:<key>=<value>[|<key>=<value>...]
#                                      REMOTE_PROCEDURE_CALL of one "set" per pair;
#                                      prints the RPC responses ("rpc")
#   pings_beside_noise:<pings>:<kinds>
#                                      PINGs, one every 0.25 s, each awaited up to
#                                      5 s, while other connections to the control
#                                      port send what is no ZeroMQ every 0.5 s:
#                                      <kinds> "random" (64 KiB of random bytes on
#                                      one connection, made again when it ends),
#                                      "tls" (a TLS ClientHello on a new
#                                      connection each time) or "random+tls"; how
#                                      many were answered, and within 1 s
#   pings_beside_idle:<service pid>:<connections>:<pings>
#                                      that many idle connections to the control
#                                      port, opened at once and held, beside
#                                      PINGs as pings_beside_noise sends them; and
#                                      the service's CPU time for 1,000 more
#                                      connections accepted while 1,000 are held
#                                      and while all are
#   subscriptions_beside_subscriber:<service pid>:<topics>:<bytes>:<rounds>
#                                      a subscriber of its own connects; then a
#                                      peer subscribes that many random topics of
#                                      that size on one connection, while rounds
#                                      of START and STOP follow: in how many
#                                      rounds the first got an event within 2 s,
#                                      and by how much the service's resident
#                                      size grew at most meanwhile
#   subscriber_beside_connections:<connections>:<rounds>
#                                      that many ZeroMQ subscribers of one peer
#                                      connect to the events port and are held;
#                                      then a subscriber of its own connects, and
#                                      rounds of START and STOP follow, while the
#                                      connections are held and after they have
#                                      gone: in how many rounds it got an event
#                                      within 2 s
#   sleep:<s>
#   server_key:<Z85 text>              from now on a CURVE client of the service
#                                      with that public key (control and events)
import json
import struct
import sys
import threading
import time

sys.path.insert(0, sys.argv[1])
import zmq
from google.protobuf import json_format
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
from keldo.pb.controlmessages.v1 import Events_pb2 as ev
from keldo.pb.controlmessages.v1 import Pipeline_pb2 as pl

control, events_endpoint = sys.argv[2], sys.argv[3]
context = zmq.Context()
timeout_ms = 20000


server_key = None


def curve_client(socket):
    if server_key:
        socket.curve_serverkey = server_key.encode()
        socket.curve_publickey, socket.curve_secretkey = zmq.curve_keypair()


def new_req():
    socket = context.socket(zmq.REQ)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.RCVTIMEO, timeout_ms)
    curve_client(socket)
    socket.connect(control)
    return socket


def new_sub():
    socket = context.socket(zmq.SUB)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.SUBSCRIBE, b"")
    curve_client(socket)
    socket.connect(events_endpoint)
    return socket


req = new_req()
sub = new_sub()
seen = []


def drain(wait_s):
    deadline = time.time() + wait_s
    while True:
        left = deadline - time.time()
        if left <= 0 or not sub.poll(int(left * 1000)):
            return
        message = cm.MessageBase()
        message.ParseFromString(sub.recv())
        seen.extend(message.Events)


def body_extension(type_value):
    for extension in cm.RequestBase.DESCRIPTOR.file.pool.FindAllExtensions(cm.RequestBase.DESCRIPTOR):
        if extension.number == type_value:
            return extension
    return None


def make_request(type_value, request_id):
    message = cm.MessageBase()
    message.Request.Id = request_id
    message.Request.Type = type_value
    extension = body_extension(type_value)
    if extension is not None:
        message.Request.Extensions[extension].SetInParent()
    return message


def read_pipeline(path):
    with open(path, "rb") as f:
        data = f.read()
    (length,) = struct.unpack("<I", data[:4])
    pipeline = pl.Pipeline()
    pipeline.ParseFromString(data[4:4 + length])
    return pipeline


def exchange(socket, data):
    socket.send(data)
    reply = cm.MessageBase()
    reply.ParseFromString(socket.recv())
    return reply


def describe(reply):
    result = {"has_response": reply.HasField("Response")}
    if reply.HasField("Response"):
        result["response_to"] = reply.Response.ResponseTo
        result["type"] = reply.Response.Type
        result["errors"] = [e.Description for e in reply.Response.Errors]
        result["json"] = json_format.MessageToDict(reply.Response, preserving_proto_field_name=True)
    return result


def rpc_call(request_id, recipient, method, args, properties=()):
    message = make_request(cm.REMOTE_PROCEDURE_CALL, request_id)
    body = message.Request.Extensions[body_extension(cm.REMOTE_PROCEDURE_CALL)]
    body.recipient = recipient
    call = body.requests.add()
    call.Id = 1
    call.method = method
    call.args.extend(args)
    for key, value in properties:
        added = call.Properties.add()
        added.Key = key
        added.Values.add().StringValue = value
    reply = exchange(req, message.SerializeToString())
    result = describe(reply)
    if reply.HasField("Response"):
        answers = reply.Response.Extensions[cm.RPCResponseMessage.RPCResponse].response
        result["rpc"] = [json_format.MessageToDict(a, preserving_proto_field_name=True) for a in answers]
    return result


def tls_client_hello():
    import ssl
    context_tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context_tls.check_hostname = False
    context_tls.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context_tls.wrap_bio(incoming, outgoing, server_hostname="localhost")
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def control_address():
    host, port = control.split("://", 1)[1].rsplit(":", 1)
    return ("127.0.0.1" if host in ("*", "0.0.0.0") else host, int(port))


def send_noise(kind, stop):
    import os
    import socket as sockets
    hello = tls_client_hello()
    connection = None
    while not stop.is_set():
        try:
            if kind == "random":
                if connection is None:
                    connection = sockets.create_connection(control_address(), timeout=1)
                connection.sendall(os.urandom(64 * 1024))
            else:
                with sockets.create_connection(control_address(), timeout=1) as health_check:
                    health_check.sendall(hello)
                    try:
                        health_check.recv(4096)
                    except OSError:
                        pass
        except OSError:
            if connection is not None:
                connection.close()
            connection = None
        stop.wait(0.5)
    if connection is not None:
        connection.close()


def timed_pings(pings, first_id):
    # PINGs on a socket of their own, one every 0.25 s, each awaited up to
    # 5 s: how many were answered, how many within 1 s, and the slowest.
    answered = within = 0
    slowest = 0.0
    socket = new_req()
    try:
        for n in range(pings):
            started = time.time()
            socket.send(make_request(cm.PING, first_id + n).SerializeToString())
            if socket.poll(5000):
                reply = cm.MessageBase()
                reply.ParseFromString(socket.recv())
                seconds = time.time() - started
                if reply.HasField("Response") and reply.Response.ResponseTo == first_id + n:
                    answered += 1
                    within += seconds <= 1.0
                slowest = max(slowest, seconds)
            else:
                slowest = max(slowest, 5.0)
                socket.close(0)
                socket = new_req()
            time.sleep(0.25)
    finally:
        socket.close(0)
    return answered, within, slowest


def pings_beside_noise(pings, kinds):
    stop = threading.Event()
    senders = [threading.Thread(target=send_noise, args=(kind, stop)) for kind in kinds.split("+")]
    for sender in senders:
        sender.start()
    time.sleep(1)
    try:
        answered, within, slowest = timed_pings(pings, 1000)
    finally:
        stop.set()
        for sender in senders:
            sender.join()
    return {"pings": pings, "answered": answered, "within_1s": within, "slowest": round(slowest, 2)}


def service_cpu_ns(pid):
    import os
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def open_descriptors(pid):
    # The folder's size is the count where the kernel gives it (Linux 6.2
    # and later), without a listing of thousands.
    import os
    counted = os.stat("/proc/%d/fd" % pid).st_size
    return counted if counted > 0 else len(os.listdir("/proc/%d/fd" % pid))


def idle_connections(pid, count, held, deadline):
    # Fifty at a time, each group once the service holds the one before (or
    # has taken no more for 0.5 s: another of its descriptors may have
    # closed meanwhile): a connection that a full listen queue met is one the
    # client holds and the service never learns of (the kernel's SYN
    # cookies), while it sends nothing. False when the deadline passed.
    import socket as sockets
    while count > 0:
        group = min(count, 50)
        descriptors = open_descriptors(pid) + group
        for _ in range(group):
            connection = sockets.socket(sockets.AF_INET, sockets.SOCK_STREAM)
            connection.setblocking(False)
            connection.connect_ex(control_address())
            held.append(connection)
        count -= group
        seen, since = open_descriptors(pid), time.time()
        while seen < descriptors and time.time() - since < 0.5:
            if time.time() > deadline:
                return False
            time.sleep(0.002)
            now = open_descriptors(pid)
            if now > seen:
                seen, since = now, time.time()
    return time.time() <= deadline


def pings_beside_idle(pid, connections, pings):
    import resource
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    held = []
    deadline = time.time() + 60

    def cpu_ms_for_1000_accepts():
        before = service_cpu_ns(pid)
        if not idle_connections(pid, 1000, held, deadline):
            return None
        return round((service_cpu_ns(pid) - before) / 1e6, 1)

    try:
        idle_connections(pid, 1000, held, deadline)
        at_1000 = cpu_ms_for_1000_accepts()
        opened = threading.Thread(target=idle_connections, args=(pid, connections - len(held), held, deadline))
        opened.start()
        answered, within, _ = timed_pings(pings, 3000)
        opened.join()
        all_held = len(held)
        at_all = cpu_ms_for_1000_accepts()
        return {"held": all_held, "in_time": time.time() < deadline, "pings": pings, "answered": answered,
                "within_1s": within, "cpu_ms_per_1000_accepts_at_1000": at_1000, "at_all": at_all}
    finally:
        for connection in held:
            connection.close()


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def subscriptions_beside_subscriber(pid, topics, size, rounds):
    import os
    listener = new_sub()
    time.sleep(1)
    before = largest = resident_bytes(pid)
    peer = zmq.Context()
    flooder = peer.socket(zmq.SUB)
    flooder.setsockopt(zmq.LINGER, 0)
    # Every subscription goes out: none waits for room in its queue.
    flooder.setsockopt(zmq.SNDHWM, 0)
    curve_client(flooder)
    flooder.connect(events_endpoint)
    for _ in range(topics):
        flooder.setsockopt(zmq.SUBSCRIBE, os.urandom(size))
    got = 0
    try:
        for n in range(rounds):
            while listener.poll(0):
                listener.recv()
            for type_value in (cm.START_PIPELINE, cm.STOP_PIPELINE):
                exchange(req, make_request(type_value, 9000 + n).SerializeToString())
            if listener.poll(2000):
                got += 1
            largest = max(largest, resident_bytes(pid))
            time.sleep(0.5)
            largest = max(largest, resident_bytes(pid))
    finally:
        flooder.close(0)
        peer.term()
        listener.close(0)
    return {"topics": topics, "rounds": rounds, "got": got,
            "growth_mb": round((largest - before) / (1 << 20), 1)}


def subscriber_beside_connections(connections, rounds):
    peer = zmq.Context()
    peer.set(zmq.MAX_SOCKETS, connections + 16)
    held = []
    for _ in range(connections):
        socket = peer.socket(zmq.SUB)
        socket.setsockopt(zmq.LINGER, 0)
        socket.setsockopt(zmq.SUBSCRIBE, b"")
        curve_client(socket)
        socket.connect(events_endpoint)
        held.append(socket)
    time.sleep(2)
    listener = new_sub()
    time.sleep(2)

    def rounds_with_an_event(first_id):
        got = 0
        for n in range(rounds):
            while listener.poll(0):
                listener.recv()
            for type_value in (cm.START_PIPELINE, cm.STOP_PIPELINE):
                exchange(req, make_request(type_value, first_id + n).SerializeToString())
            if listener.poll(2000):
                got += 1
                time.sleep(0.2)
        return got

    try:
        while_held = rounds_with_an_event(7000)
    finally:
        for socket in held:
            socket.close(0)
        peer.term()
    time.sleep(2)
    after = rounds_with_an_event(8000)
    listener.close(0)
    return {"held": len(held), "while_held": while_held, "after": after}


def run(command):
    parts = command.split(":")
    name = parts[0]
    global req, sub, server_key
    try:
        if name == "server_key":
            # Z85 texts may hold colons.
            server_key = command.split(":", 1)[1]
            req.close()
            sub.close()
            req = new_req()
            sub = new_sub()
            time.sleep(0.3)
            return {}
        if name == "ping":
            return describe(exchange(req, make_request(cm.PING, int(parts[1])).SerializeToString()))
        if name == "timed_ping":
            started = time.time()
            result = describe(exchange(req, make_request(cm.PING, int(parts[1])).SerializeToString()))
            result["seconds"] = round(time.time() - started, 3)
            return result
        if name == "request":
            return describe(exchange(req, make_request(int(parts[1]), int(parts[2])).SerializeToString()))
        if name in ("set_pipeline", "persist"):
            type_value = cm.SET_PIPELINE if name == "set_pipeline" else cm.PERSIST_PIPELINE
            message = make_request(type_value, int(parts[1]))
            message.Request.Extensions[body_extension(type_value)].Pipeline.CopyFrom(read_pipeline(":".join(parts[2:])))
            return describe(exchange(req, message.SerializeToString()))
        if name == "sets":
            message = make_request(cm.REMOTE_PROCEDURE_CALL, int(parts[1]))
            body = message.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
            body.recipient = parts[2]
            for pair in ":".join(parts[3:]).split("|"):
                call = body.requests.add()
                call.method = "set"
                call.args.extend(pair.split("=", 1))
            reply = exchange(req, message.SerializeToString())
            result = describe(reply)
            responses = reply.Response.Extensions[cm.RPCResponseMessage.RPCResponse].response
            result["rpc"] = [json_format.MessageToDict(r, preserving_proto_field_name=True) for r in responses]
            return result
        if name == "load":
            message = make_request(cm.LOAD_COMPONENTS, int(parts[1]))
            paths = ":".join(parts[2:])
            if paths:
                message.Request.Extensions[body_extension(cm.LOAD_COMPONENTS)].Paths.extend(paths.split(","))
            return describe(exchange(req, message.SerializeToString()))
        if name == "rpc":
            # rpc:<id>:<recipient>:<method>[:<arg>,<arg>...]
            args = ":".join(parts[4:]).split(",") if len(parts) > 4 and parts[4] else []
            return rpc_call(int(parts[1]), parts[2], parts[3], args)
        if name == "rpc_at":
            # rpc_at:<id>:<method>:<arg>,<arg>...:<recipient, which may hold colons>
            return rpc_call(int(parts[1]), ":".join(parts[4:]), parts[2], parts[3].split(",") if parts[3] else [])
        if name == "rpc_properties":
            # rpc_properties:<id>:<recipient>:<method>:<arg>,<arg>...:<key>=<value>;<key>=<value>...
            pairs = ":".join(parts[5:]).split(";") if len(parts) > 5 and parts[5] else []
            return rpc_call(int(parts[1]), parts[2], parts[3], parts[4].split(",") if parts[4] else [],
                            [pair.split("=", 1) for pair in pairs])
        if name == "raw":
            data = bytes.fromhex(parts[1])
            started = time.time()
            req.send(data)
            reply_bytes = req.recv()
            seconds = time.time() - started
            reply = cm.MessageBase()
            reply.ParseFromString(reply_bytes)
            result = describe(reply)
            result["echoed"] = reply_bytes == data
            result["seconds"] = round(seconds, 3)
            return result
        if name == "wait_event":
            wanted = parts[1].split("/")
            deadline = time.time() + float(parts[2])
            while True:
                for event in seen:
                    if event.Type == int(wanted[0]) and (
                            len(wanted) == 1 or event.NewPipelineStateEvent.State == int(wanted[1])):
                        seen.remove(event)
                        return {"found": True}
                left = deadline - time.time()
                if left <= 0:
                    return {"found": False, "seen": [e.Type for e in seen]}
                drain(min(left, 0.1))
        if name == "events":
            drain(float(parts[2]))
            matching = [e for e in seen if e.Type == int(parts[1])]
            for event in matching:
                seen.remove(event)
            return {"count": len(matching),
                    "events": [json_format.MessageToDict(e, preserving_proto_field_name=True) for e in matching]}
        if name == "flood":
            clients, pings = int(parts[1]), int(parts[2])
            answered = [0] * clients
            wrong = [0] * clients

            def client(index):
                socket = new_req()
                try:
                    for n in range(pings):
                        request_id = index * 1000000 + n
                        reply = exchange(socket, make_request(cm.PING, request_id).SerializeToString())
                        if reply.HasField("Response") and reply.Response.ResponseTo == request_id:
                            answered[index] += 1
                        else:
                            wrong[index] += 1
                except zmq.Again:
                    pass
                finally:
                    socket.close()

            threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            return {"answered": sum(answered), "wrong": sum(wrong)}
        if name == "pings_beside_noise":
            return pings_beside_noise(int(parts[1]), parts[2])
        if name == "pings_beside_idle":
            return pings_beside_idle(int(parts[1]), int(parts[2]), int(parts[3]))
        if name == "subscriptions_beside_subscriber":
            return subscriptions_beside_subscriber(int(parts[1]), int(parts[2]), int(parts[3]), int(parts[4]))
        if name == "subscriber_beside_connections":
            return subscriber_beside_connections(int(parts[1]), int(parts[2]))
        if name == "sleep":
            drain(float(parts[1]))
            return {}
        return {"error": "unknown command"}
    except zmq.Again:
        req.close()
        req = new_req()
        return {"timeout": True}


time.sleep(0.3)
for command in sys.argv[4:]:
    result = run(command)
    result["command"] = command.split(":")[0]
    print(json.dumps(result), flush=True)
