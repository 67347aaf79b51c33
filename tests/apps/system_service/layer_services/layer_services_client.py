# An independent client of the service's data content, directory listing and
# simple requests: Debian's python3-zmq and the Python classes that protoc
# generated from the schema files. It runs the commands given on the command
# line, in order, and prints one JSON line per command.
#
#   layer_services_client.py <generated folder> <control endpoint> <events endpoint> <command>...
#
# Commands (the path always comes last, so that it may hold colons):
#   set_user:<id>:<hex data>:<path>    SET_DATA_CONTENT of one USER_DATA record
#   set_user_and_ping:<id>:<size>:<path>[|<path>...]
#                                      SET_DATA_CONTENT of one record of <size>
#                                      bytes "x" per path, and 1 s later a PING on
#                                      a second connection; the set's answer with
#                                      the seconds the PING and the set took from
#                                      their sending
#   io_set_and_ping:<id>:<size>:<path>[|<path>...]
#                                      one REMOTE_PROCEDURE_CALL to the control
#                                      extension's file access with a "set"
#                                      ("action", "write", path, <size> bytes "x")
#                                      per path, and the PING as above; the
#                                      errors of every answer with the seconds
#   queued_writes:<id>:<form>:<size>:<path>[|<path>...]
#                                      one write of <size> bytes "x" per path, all
#                                      sent at once: <form> "clients" is one
#                                      SET_DATA_CONTENT per path, each from a client
#                                      of its own, "dealer" the same requests one
#                                      after another on one DEALER, "io_clients"
#                                      one control-io "set" RPC per path, each from
#                                      a client of its own; 2 s later another
#                                      client sends SET_PIPELINE of an empty
#                                      pipeline. The seconds its answer took from
#                                      its sending, the errors of every write and
#                                      the seconds the last write's answer took
#   reads_many:<id>:<runnable>:<count>:<path>
#                                      one REMOTE_PROCEDURE_CALL to a runnable of
#                                      the control extension with <count> "set"
#                                      that read the path: <runnable> "io" its file
#                                      access ("action", "read", path), "pipeline"
#                                      its pipeline control ("get_pipeline", path);
#                                      the answers' number, those with the file
#                                      ("data", "pipeline") and their bytes, the
#                                      errors and the seconds the answer took
#   get_user:<id>:<path>               GET_DATA_CONTENT of USER_DATA at the path
#   get_user_many:<id>:<count>:<path>  GET_DATA_CONTENT naming the path <count>
#                                      times: the records' number and bytes, the
#                                      errors and the seconds the answer took
#   list:<id>:<path>                   LIST_DIRECTORY_CONTENTS of the path
#   guid:<id> | services:<id> | keypair:<id>
#   wait_event:<type>:<s>              waits up to s seconds for an event of the type
import json
import sys
import time

sys.path.insert(0, sys.argv[1])
import zmq
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
from keldo.pb.controlmessages.v1 import DataContent_pb2 as dc
from keldo.pb.controlmessages.v1 import Events_pb2 as ev

control, events_endpoint = sys.argv[2], sys.argv[3]
context = zmq.Context()
req = context.socket(zmq.REQ)
req.setsockopt(zmq.LINGER, 0)
req.setsockopt(zmq.RCVTIMEO, 20000)
req.connect(control)
sub = context.socket(zmq.SUB)
sub.setsockopt(zmq.LINGER, 0)
sub.setsockopt(zmq.SUBSCRIBE, b"")
sub.connect(events_endpoint)
# A subscription takes a moment to reach the publisher.
time.sleep(0.5)


def exchange(message):
    req.send(message.SerializeToString())
    answer = cm.MessageBase()
    answer.ParseFromString(req.recv())
    return answer.Response


def request(identifier, type_value):
    message = cm.MessageBase()
    message.Request.Id = int(identifier)
    message.Request.Type = type_value
    return message


def set_user_data(identifier, data, path):
    message = request(identifier, cm.SET_DATA_CONTENT)
    body = message.Request.Extensions[cm.SetDataContentRequestMessage.SetDataContentRequest]
    content = body.DataContent.add()
    content.Type = dc.USER_DATA
    content.Id = path
    content.Data = data
    return message


def set_and_ping(message):
    """Sends the message, and 1 s later a PING on a second connection; the
    answer with the seconds that each took. Both wait up to 60 s, so that a
    request that holds the service far too long still tells how long."""
    sent = time.time()
    first = context.socket(zmq.REQ)
    first.setsockopt(zmq.LINGER, 0)
    first.setsockopt(zmq.RCVTIMEO, 60000)
    first.connect(control)
    first.send(message.SerializeToString())
    time.sleep(1)
    second = context.socket(zmq.REQ)
    second.setsockopt(zmq.LINGER, 0)
    second.setsockopt(zmq.RCVTIMEO, 60000)
    second.connect(control)
    pinged = time.time()
    second.send(request(int(message.Request.Id) + 1, cm.PING).SerializeToString())
    pong = cm.MessageBase()
    pong.ParseFromString(second.recv())
    ping_seconds = time.time() - pinged
    second.close(0)
    answer = cm.MessageBase()
    answer.ParseFromString(first.recv())
    set_seconds = time.time() - sent
    first.close(0)
    return answer, round(set_seconds, 2), round(ping_seconds, 2), pong.Response.ResponseTo


def new_req(timeout_ms=60000):
    socket = context.socket(zmq.REQ)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.RCVTIMEO, timeout_ms)
    socket.connect(control)
    return socket


def io_set(identifier, path, size):
    message = request(identifier, cm.REMOTE_PROCEDURE_CALL)
    body = message.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
    body.recipient = "keldo::xtn::control::rpc::io"
    call = body.requests.add()
    call.Id = 1
    call.method = "set"
    call.args.extend(["action", "write", path, "x" * size])
    return message


def write_errors(answer):
    errors = [e.Description for e in answer.Response.Errors]
    if answer.Response.HasExtension(cm.RPCResponseMessage.RPCResponse):
        for each in answer.Response.Extensions[cm.RPCResponseMessage.RPCResponse].response:
            errors.extend(each.errors)
    return errors


def queued_writes(identifier, form, size, paths):
    """The writes sent at once as the form says, SET_PIPELINE 2 s later on a
    client of its own; each answer is awaited up to 60 s, so that writes
    that hold the service far too long still tell how long."""
    identifier = int(identifier)
    messages = []
    for number, path in enumerate(paths):
        if form == "io_clients":
            messages.append(io_set(identifier + number, path, size))
        else:
            messages.append(set_user_data(identifier + number, b"x" * size, path))
    sent = time.time()
    sockets = []
    if form == "dealer":
        dealer = context.socket(zmq.DEALER)
        dealer.setsockopt(zmq.LINGER, 0)
        dealer.setsockopt(zmq.RCVTIMEO, 60000)
        dealer.connect(control)
        for message in messages:
            dealer.send_multipart([b"", message.SerializeToString()])
    else:
        for message in messages:
            socket = new_req()
            socket.send(message.SerializeToString())
            sockets.append(socket)
    time.sleep(2)
    setter = new_req()
    pipeline = request(identifier + len(paths), cm.SET_PIPELINE)
    pipeline.Request.Extensions[cm.SetPipelineRequestMessage.SetPipelineRequest].Pipeline.SetInParent()
    pipeline_sent = time.time()
    setter.send(pipeline.SerializeToString())
    pipeline_answer = cm.MessageBase()
    pipeline_answer.ParseFromString(setter.recv())
    result = {"pipeline_seconds": round(time.time() - pipeline_sent, 2),
              "pipeline_to": pipeline_answer.Response.ResponseTo,
              "pipeline_errors": [e.Description for e in pipeline_answer.Response.Errors]}
    setter.close(0)
    errors = []
    for number in range(len(messages)):
        answer = cm.MessageBase()
        if form == "dealer":
            answer.ParseFromString(dealer.recv_multipart()[-1])
        else:
            answer.ParseFromString(sockets[number].recv())
        errors.extend(write_errors(answer))
    result.update(errors=errors, writes_seconds=round(time.time() - sent, 2))
    for socket in sockets:
        socket.close(0)
    if form == "dealer":
        dealer.close(0)
    return result


def header(response):
    return {"to": response.ResponseTo, "type": response.Type,
            "errors": [e.Description for e in response.Errors]}


for command in sys.argv[4:]:
    kind, _, rest = command.partition(":")
    try:
        if kind == "set_user":
            identifier, data, path = rest.split(":", 2)
            message = set_user_data(identifier, bytes.fromhex(data), path)
            print(json.dumps(header(exchange(message))), flush=True)
        elif kind == "set_user_and_ping":
            identifier, size, paths = rest.split(":", 2)
            message = request(identifier, cm.SET_DATA_CONTENT)
            body = message.Request.Extensions[cm.SetDataContentRequestMessage.SetDataContentRequest]
            for path in paths.split("|"):
                content = body.DataContent.add()
                content.Type = dc.USER_DATA
                content.Id = path
                content.Data = b"x" * int(size)
            answer, set_seconds, ping_seconds, ping_to = set_and_ping(message)
            result = header(answer.Response)
            result.update(set_seconds=set_seconds, ping_seconds=ping_seconds, ping_to=ping_to)
            print(json.dumps(result), flush=True)
        elif kind == "io_set_and_ping":
            identifier, size, paths = rest.split(":", 2)
            message = request(identifier, cm.REMOTE_PROCEDURE_CALL)
            body = message.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
            body.recipient = "keldo::xtn::control::rpc::io"
            for number, path in enumerate(paths.split("|"), start=1):
                call = body.requests.add()
                call.Id = number
                call.method = "set"
                call.args.extend(["action", "write", path, "x" * int(size)])
            answer, set_seconds, ping_seconds, ping_to = set_and_ping(message)
            result = header(answer.Response)
            for each in answer.Response.Extensions[cm.RPCResponseMessage.RPCResponse].response:
                result["errors"].extend(each.errors)
            result.update(set_seconds=set_seconds, ping_seconds=ping_seconds, ping_to=ping_to)
            print(json.dumps(result), flush=True)
        elif kind == "queued_writes":
            identifier, form, size, paths = rest.split(":", 3)
            print(json.dumps(queued_writes(identifier, form, int(size), paths.split("|"))), flush=True)
        elif kind == "get_user_many":
            identifier, count, path = rest.split(":", 2)
            message = request(identifier, cm.GET_DATA_CONTENT)
            body = message.Request.Extensions[cm.GetDataContentRequestMessage.GetDataContentRequest]
            body.ContentTypes.append(dc.USER_DATA)
            body.Paths.extend([path] * int(count))
            asked = time.time()
            getter = new_req(30000)
            getter.send(message.SerializeToString())
            answer = cm.MessageBase()
            answer.ParseFromString(getter.recv())
            getter.close(0)
            result = header(answer.Response)
            contents = answer.Response.Extensions[cm.GetDataContentResponseMessage.GetDataContentResponse].DataContent
            result.update(records=len(contents), record_bytes=sum(len(c.Data) for c in contents),
                          seconds=round(time.time() - asked, 2))
            print(json.dumps(result), flush=True)
        elif kind == "reads_many":
            identifier, runnable, count, path = rest.split(":", 3)
            message = request(identifier, cm.REMOTE_PROCEDURE_CALL)
            body = message.Request.Extensions[cm.RPCRequestMessage.RPCRequest]
            if runnable == "io":
                body.recipient, key, args = "keldo::xtn::control::rpc::io", "data", ["action", "read", path]
            else:
                body.recipient, key, args = "keldo::xtn::control::rpc", "pipeline", ["get_pipeline", path]
            for number in range(1, int(count) + 1):
                call = body.requests.add()
                call.Id = number
                call.method = "set"
                call.args.extend(args)
            asked = time.time()
            reader = new_req(30000)
            reader.send(message.SerializeToString())
            answer = cm.MessageBase()
            answer.ParseFromString(reader.recv())
            reader.close(0)
            result = header(answer.Response)
            answers = answer.Response.Extensions[cm.RPCResponseMessage.RPCResponse].response
            read = [v.StringValue for a in answers for p in a.PropertyValues if p.Key == key for v in p.Values]
            for each in answers:
                result["errors"].extend(each.errors)
            result.update(answers=len(answers), records=len(read), record_bytes=sum(len(r) for r in read),
                          seconds=round(time.time() - asked, 2))
            print(json.dumps(result), flush=True)
        elif kind == "get_user":
            identifier, path = rest.split(":", 1)
            message = request(identifier, cm.GET_DATA_CONTENT)
            body = message.Request.Extensions[cm.GetDataContentRequestMessage.GetDataContentRequest]
            body.ContentTypes.append(dc.USER_DATA)
            body.Paths.append(path)
            response = exchange(message)
            result = header(response)
            answer = response.Extensions[cm.GetDataContentResponseMessage.GetDataContentResponse]
            result["contents"] = [[c.Type, c.Id, c.Data.hex()] for c in answer.DataContent]
            print(json.dumps(result), flush=True)
        elif kind == "list":
            identifier, path = rest.split(":", 1)
            message = request(identifier, cm.LIST_DIRECTORY_CONTENTS)
            body = message.Request.Extensions[cm.ListDirectoryContentsRequestMessage.ListDirectoryContentsRequest]
            body.Path = path
            response = exchange(message)
            result = header(response)
            answer = response.Extensions[cm.ListDirectoryContentsResponseMessage.ListDirectoryContentsResponse]
            result["path"] = answer.Path
            result["entries"] = sorted([e.Name, e.Type] for e in answer.Contents)
            print(json.dumps(result), flush=True)
        elif kind == "guid":
            response = exchange(request(rest, cm.GET_SYSTEM_GUID))
            result = header(response)
            result["guid"] = response.Extensions[cm.GetSystemGuidResponseMessage.GetSystemGuidResponse].guid
            print(json.dumps(result), flush=True)
        elif kind == "services":
            response = exchange(request(rest, cm.GET_SERVICES))
            result = header(response)
            answer = response.Extensions[cm.GetServicesResponseMessage.GetServicesResponse]
            result["services"] = [[s.url, s.urn, s.protocol] for s in answer.services]
            print(json.dumps(result), flush=True)
        elif kind == "keypair":
            response = exchange(request(rest, cm.GENERATE_KEYPAIR))
            result = header(response)
            answer = response.Extensions[cm.GenerateKeypairResponseMessage.GenerateKeypairResponse]
            result["public"] = answer.PublicKey
            result["private"] = answer.PrivateKey
            print(json.dumps(result), flush=True)
        elif kind == "wait_event":
            type_text, _, seconds = rest.partition(":")
            deadline = time.time() + float(seconds)
            found = None
            while found is None and time.time() < deadline:
                if not sub.poll(100):
                    continue
                message = cm.MessageBase()
                message.ParseFromString(sub.recv())
                for event in message.Events:
                    if event.Type == int(type_text) and event.Type == ev.DATA_CONTENT_UPDATE:
                        found = {"event": event.Type,
                                 "types": list(event.DataContentUpdateEvent.ContentTypes)}
                    elif event.Type == int(type_text):
                        found = {"event": event.Type}
            print(json.dumps(found if found else {"timeout": True}), flush=True)
        else:
            print(json.dumps({"unknown": command}), flush=True)
    except zmq.Again:
        print(json.dumps({"timeout": True}), flush=True)
        break
req.close(0)
sub.close(0)
context.destroy(0)
