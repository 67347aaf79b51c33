# An independent RPC client of the service's runnables and components:
# Debian's python3-zmq and the Python classes that protoc generated from the
# schema files. It shares no code with the system.
#
#   rpc_client.py <generated folder> <control endpoint> <events endpoint> <command>...
#
# Each command is a JSON object, one of
#   {"recipient": name, "method": name, "args": [text, ...], "properties": {key: [text, ...]}}
#       one REMOTE_PROCEDURE_CALL; "recipient" may be left out after the first
#   {"request": type}
#       a request of the type with its empty body
#   {"sleep": seconds}
#   {"request": type, "until": text, "seconds": s}
#       the request repeated until its response holds the text (at most s seconds)
#   {"server_key": Z85 text}
#       from now on a CURVE client of the server with that public key
# One JSON line per command: for an RPC {"errors", "values": {key: [text, ...]},
# "properties": [definition ids], "defaults": {definition id: default value},
# "methods": [method names]}; for a request
# the response as JSON; {"timeout": true} when no answer came.
import json
import sys
import time

sys.path.insert(0, sys.argv[1])
import zmq
from google.protobuf import json_format
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm

context = zmq.Context()


server_key = None


def new_socket():
    socket = context.socket(zmq.REQ)
    socket.setsockopt(zmq.LINGER, 0)
    if server_key:
        socket.curve_serverkey = server_key.encode()
        socket.curve_publickey, socket.curve_secretkey = zmq.curve_keypair()
    socket.setsockopt(zmq.RCVTIMEO, 20000)
    socket.connect(sys.argv[2])
    return socket


def body_extension(type_value):
    for extension in cm.RequestBase.DESCRIPTOR.file.pool.FindAllExtensions(cm.RequestBase.DESCRIPTOR):
        if extension.number == type_value:
            return extension
    return None


socket = new_socket()
recipient = ""
for number, text in enumerate(sys.argv[4:], start=1):
    command = json.loads(text)
    if "server_key" in command:
        server_key = command["server_key"]
        socket.close()
        socket = new_socket()
        print("{}", flush=True)
        continue
    if "sleep" in command:
        time.sleep(command["sleep"])
        print("{}", flush=True)
        continue
    message = cm.MessageBase()
    message.Request.Id = number
    if "until" in command:
        deadline = time.time() + command.get("seconds", 10)
        while True:
            message.Request.Type = command["request"]
            socket.send(message.SerializeToString())
            reply = cm.MessageBase()
            reply.ParseFromString(socket.recv())
            text = json.dumps(json_format.MessageToDict(reply.Response, preserving_proto_field_name=True))
            if command["until"] in text or time.time() > deadline:
                break
            time.sleep(0.2)
        print(text, flush=True)
        continue
    if "request" in command:
        message.Request.Type = command["request"]
        extension = body_extension(command["request"])
        if extension is not None:
            message.Request.Extensions[extension].SetInParent()
    else:
        recipient = command.get("recipient", recipient)
        message.Request.Type = cm.REMOTE_PROCEDURE_CALL
        body = message.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
        body.recipient = recipient
        call = body.requests.add()
        call.Id = 1
        call.method = command["method"]
        call.args.extend(command.get("args", []))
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
        socket = new_socket()
        continue
    if "request" in command:
        print(json.dumps(json_format.MessageToDict(reply.Response, preserving_proto_field_name=True)), flush=True)
        continue
    result = {"errors": [e.Description for e in reply.Response.Errors], "values": {}, "properties": [],
              "defaults": {}, "methods": []}
    for answer in reply.Response.Extensions[cm.RPCResponseMessage.RPCResponse].response:
        result["errors"].extend(answer.errors)
        for value in answer.PropertyValues:
            result["values"][value.Key] = [v.StringValue for v in value.Values]
        result["properties"].extend(p.Id for p in answer.Properties)
        result["defaults"].update({p.Id: p.DefaultValue for p in answer.Properties})
        result["methods"].extend(m.Name for m in answer.MethodDescriptions)
    print(json.dumps(result), flush=True)
