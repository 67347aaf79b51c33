# A CURVE client of the service that shares no code with it: python3-zmq with
# the Python classes of our schemas. Arguments: the classes' folder, the
# control and events endpoints, then commands, one output line each:
#   keys,<server public>,<client public>,<client secret>  the keys of the sockets made next
#   subscribe          a new SUB on the events socket: "subscribed ok|refused|none" (the handshake)
#   request:<type>:<id>  a new REQ on the control socket: "answered <ResponseTo>" or "timeout"
#   events:<seconds>   "received" when the SUB got a message within the time, else "none"
import sys
sys.path.insert(0, sys.argv[1])
import time
import zmq
from zmq.utils.monitor import recv_monitor_message
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm

control, events = sys.argv[2], sys.argv[3]
context = zmq.Context()
keys = None
subscriber = None


def secure(socket):
    socket.setsockopt(zmq.LINGER, 0)
    if keys:
        socket.curve_serverkey = keys[0].encode()
        socket.curve_publickey = keys[1].encode()
        socket.curve_secretkey = keys[2].encode()


for command in sys.argv[4:]:
    kind, _, rest = command.partition(':')
    if command.startswith('keys,'):
        keys = command.split(',')[1:]
        print('keys', flush=True)
    elif kind == 'subscribe':
        if subscriber is not None:
            subscriber.close(0)
        subscriber = context.socket(zmq.SUB)
        secure(subscriber)
        subscriber.setsockopt(zmq.SUBSCRIBE, b'')
        monitor = subscriber.get_monitor_socket(zmq.EVENT_HANDSHAKE_SUCCEEDED | zmq.EVENT_HANDSHAKE_FAILED_AUTH)
        subscriber.connect(events)
        result = 'none'
        if monitor.poll(3000):
            event = recv_monitor_message(monitor)['event']
            result = 'ok' if event == zmq.EVENT_HANDSHAKE_SUCCEEDED else 'refused'
        subscriber.disable_monitor()
        monitor.close(0)
        # The subscription reaches the publisher a moment after the handshake.
        time.sleep(0.3)
        print('subscribed', result, flush=True)
    elif kind == 'request':
        type_text, _, identifier = rest.partition(':')
        socket = context.socket(zmq.REQ)
        secure(socket)
        socket.setsockopt(zmq.RCVTIMEO, 3000)
        socket.connect(control)
        message = cm.MessageBase()
        message.Request.Type = int(type_text)
        message.Request.Id = int(identifier)
        if message.Request.Type == cm.PING:
            message.Request.Extensions[cm.PingRequestMessage.PingRequest].SetInParent()
        socket.send(message.SerializeToString())
        try:
            answer = cm.MessageBase()
            answer.ParseFromString(socket.recv())
            print('answered', answer.Response.ResponseTo, flush=True)
        except zmq.Again:
            print('timeout', flush=True)
        socket.close(0)
    elif kind == 'events':
        received = subscriber is not None and subscriber.poll(int(float(rest) * 1000))
        print('received' if received else 'none', flush=True)
    else:
        print('unknown command', command, flush=True)
if subscriber is not None:
    subscriber.close(0)
context.term()
