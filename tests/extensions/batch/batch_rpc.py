# RPC calls to the Batch runnable of a service, with Debian's python3-zmq
# and the Python classes that protoc made from the schema files; prints each
# answer as one JSON line: {"errors": [...], "properties": {key: [texts]}}.
# Calls separated by "+" are sent one after the other without a pause, so
# that a test can queue jobs faster than the service runs them.
#
#   batch_rpc.py <classes> <control endpoint> <method> [<key>[=<value>]...] [+ <method> ...]
import json
import sys

sys.path.insert(0, sys.argv[1])
import zmq
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm

context = zmq.Context()
socket = context.socket(zmq.REQ)
socket.setsockopt(zmq.LINGER, 0)
socket.setsockopt(zmq.RCVTIMEO, 20000)
socket.connect(sys.argv[2])
calls = [[]]
for argument in sys.argv[3:]:
    if argument == "+":
        calls.append([])
    else:
        calls[-1].append(argument)


def call_once(number, method, pairs):
    message = cm.MessageBase()
    message.Request.Id = number
    message.Request.Type = cm.REMOTE_PROCEDURE_CALL
    body = message.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
    body.recipient = "keldo::xtn::batch::Batch_runnable"
    call = body.requests.add()
    call.Id = 1
    call.method = method
    for pair in pairs:
        # A key without "=" is sent without value.
        added = call.Properties.add()
        added.Key = pair.split("=", 1)[0]
        if "=" in pair:
            added.Values.add().StringValue = pair.split("=", 1)[1]
    socket.send(message.SerializeToString())
    reply = cm.MessageBase()
    reply.ParseFromString(socket.recv())
    result = {"errors": [e.Description for e in reply.Response.Errors], "properties": {}}
    for answer in reply.Response.Extensions[cm.RPCResponseMessage.RPCResponse].response:
        result["errors"] += list(answer.errors)
        for value in answer.PropertyValues:
            result["properties"][value.Key] = [v.StringValue for v in value.Values]
    print(json.dumps(result), flush=True)


for number, arguments in enumerate(calls, start=5):
    call_once(number, arguments[0], arguments[1:])
