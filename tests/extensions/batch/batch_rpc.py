# One RPC call to the Batch runnable of a service, with Debian's python3-zmq
# and the Python classes that protoc made from the schema files; prints the
# answer as one JSON line: {"errors": [...], "properties": {key: [texts]}}.
#
#   batch_rpc.py <classes> <control endpoint> <method> [<key>[=<value>]...]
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
message = cm.MessageBase()
message.Request.Id = 5
message.Request.Type = cm.REMOTE_PROCEDURE_CALL
body = message.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
body.recipient = "keldo::xtn::batch::Batch_runnable"
call = body.requests.add()
call.Id = 1
call.method = sys.argv[3]
for pair in sys.argv[4:]:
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
print(json.dumps(result))
