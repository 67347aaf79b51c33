# An independent RPC client of the credentials runnable: Debian's python3-zmq
# and the Python classes that protoc generated from the schema files.
#
#   credentials_client.py <generated folder> <control endpoint> <events endpoint> <command>...
#
# Each command is a JSON object {"method": name, "properties": {key: [text, ...]}}
# sent as one REMOTE_PROCEDURE_CALL to "keldo::xtn::auth::Credentials_manager".
# One JSON line per command: {"errors", "values": {key: [text, ...]},
# "properties": [definition ids], "methods": [method names]}, or {"timeout": true}.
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

for number, text in enumerate(sys.argv[4:], start=1):
    command = json.loads(text)
    message = cm.MessageBase()
    message.Request.Id = number
    message.Request.Type = cm.REMOTE_PROCEDURE_CALL
    body = message.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
    body.recipient = "keldo::xtn::auth::Credentials_manager"
    call = body.requests.add()
    call.Id = 1
    call.method = command["method"]
    for key, values in command.get("properties", {}).items():
        added = call.Properties.add()
        added.Key = key
        for value in values:
            added.Values.add().StringValue = value
    try:
        socket.send(message.SerializeToString())
        reply = cm.MessageBase()
        reply.ParseFromString(socket.recv())
    except zmq.Again:
        print(json.dumps({"timeout": True}), flush=True)
        socket.close()
        socket = context.socket(zmq.REQ)
        socket.setsockopt(zmq.LINGER, 0)
        socket.setsockopt(zmq.RCVTIMEO, 20000)
        socket.connect(sys.argv[2])
        continue
    result = {"errors": [e.Description for e in reply.Response.Errors], "values": {}, "properties": [],
              "methods": []}
    for answer in reply.Response.Extensions[cm.RPCResponseMessage.RPCResponse].response:
        result["errors"].extend(answer.errors)
        for value in answer.PropertyValues:
            result["values"][value.Key] = [v.StringValue for v in value.Values]
        result["properties"].extend(p.Id for p in answer.Properties)
        result["methods"].extend(m.Name for m in answer.MethodDescriptions)
    print(json.dumps(result), flush=True)
