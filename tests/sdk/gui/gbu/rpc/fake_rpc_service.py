# A system's RPC service played by Debian's python3-zmq and the Python
# classes that protoc generated from the schema files; it shares no code
# with the system. A ROUTER socket, so that one target can stay silent.
#
#   fake_rpc_service.py <generated folder> <control endpoint>
#
# Prints "ready", then one JSON line per request:
#   request {"id", "recipient" (null when absent), "calls": [{"id", "method", "args", "inputs"}]}
# Without recipient it lists the targets; a target answers its methods and
# two responses of definitions. A "set" of the value "13" is refused, one of
# "hush" never answered; "poll" answers the values of "a" and of the unknown
# key "x".
import json
import sys

sys.path.insert(0, sys.argv[1])
import zmq
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
from keldo.pb.controlmessages.v1 import PipelineComponentPlugin_pb2 as plugin

Definition = plugin.PipelineComponentPropertyDefinition


def define(answer, key, value_type, default, valid=()):
    d = answer.Properties.add()
    d.Name = key
    d.Id = key
    d.ValueType = value_type
    d.Required = False
    d.Description = "The " + key + "."
    d.DefaultValue = default
    d.ValidValues.extend(valid)
    return d


def method(answer, name, display, inputs=None):
    m = answer.MethodDescriptions.add()
    m.Name = name
    m.DisplayName = display
    m.Description = display + " it."
    if inputs is not None:
        m.InputPropertyKeys.extend(inputs)


def values(answer, key, texts):
    p = answer.PropertyValues.add()
    p.Key = key
    for t in texts:
        p.Values.add().StringValue = t


def answer_calls(body, answers):
    for call in body.requests:
        answer = answers.response.add()
        answer.Id = call.Id
        if call.method == "get_capabilities" and not body.HasField("recipient"):
            d = define(answer, "rpc-clients", Definition.STRING, "clock", ["clock", "camera", "silent"])
            d.ValidValueNames.extend(["Clock", "Camera"])
            d.ValidValueDescriptions.extend(["The clock."])
        elif call.method == "get_capabilities":
            for name in ("set", "get", "get_capabilities"):
                method(answer, name, name)
            method(answer, "reset", "Reset", [])
            method(answer, "snap", "Snap", ["k", "a"])
            define(answer, "a", Definition.INTEGER, "1")
            define(answer, "b", Definition.STRING, "x")
            define(answer, "k", Definition.INTEGER, "0")
            second = answers.response.add()
            method(second, "tick", "Tick")
            define(second, "z", Definition.STRING, "zz")
        elif call.method == "set" and len(call.args) == 2 and call.args[1] == "13":
            answer.errors.append("The value 13 of '" + call.args[0] + "' is refused.")
        elif call.method == "set" and len(call.args) == 2:
            values(answer, call.args[0], [call.args[1]])
        elif call.method == "poll":
            values(answer, "a", ["7"])
            values(answer, "x", ["1", "2"])


context = zmq.Context()
socket = context.socket(zmq.ROUTER)
socket.setsockopt(zmq.LINGER, 0)
socket.bind(sys.argv[2])
print("ready", flush=True)
while True:
    frames = socket.recv_multipart()
    request = cm.MessageBase()
    request.ParseFromString(frames[-1])
    body = request.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
    calls = [{"id": c.Id, "method": c.method, "args": list(c.args),
              "inputs": {p.Key: [v.StringValue for v in p.Values] for p in c.Properties}}
             for c in body.requests]
    recipient = body.recipient if body.HasField("recipient") else None
    print("request " + json.dumps({"id": request.Request.Id, "recipient": recipient, "calls": calls}),
          flush=True)
    if any(c.method == "set" and "hush" in c.args for c in body.requests):
        continue
    reply = cm.MessageBase()
    reply.Response.ResponseTo = request.Request.Id
    reply.Response.Type = cm.REMOTE_PROCEDURE_CALL
    answer_calls(body, reply.Response.Extensions[cm.RPCResponseMessage.RPCResponse])
    socket.send_multipart(frames[:-1] + [reply.SerializeToString()])
