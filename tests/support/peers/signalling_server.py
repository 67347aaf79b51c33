"""The stand-in for the Nice gateway's outside signalling server: Debian's
python3-zmq and python3-protobuf with classes that protoc made from the
gateway's signalling schema.

signalling_server.py <classes> <request endpoint> <publish endpoint>

Answers every request on its REP socket with one (empty) frame and
republishes each signalling request on its PUB socket as two frames,
[session id][the request as it came], since SUB prefix matching looks at
the first frame. Prints "ready", then one line per request:
"request <kind> <identifier>", and for candidates "sdp <identifier> <JSON
list of the candidate texts>".
"""
import json
import sys

sys.path.insert(0, sys.argv[1])
import zmq  # noqa: E402
from keldo.ext.nice.pb import ControlMessages_pb2 as messages  # noqa: E402


def main():
    context = zmq.Context()
    replier = context.socket(zmq.REP)
    replier.bind(sys.argv[2])
    publisher = context.socket(zmq.PUB)
    publisher.bind(sys.argv[3])
    print("ready", flush=True)
    while True:
        frames = replier.recv_multipart()
        replier.send(b"")
        message = messages.MessageBase()
        try:
            message.ParseFromString(frames[-1])
        except Exception:  # noqa: BLE001 - a request that does not parse is not republished
            print("undecodable", flush=True)
            continue
        if not message.HasField("Request") or not message.Request.HasField("signaling"):
            continue
        signalling = message.Request.signaling
        kind = signalling.WhichOneof("SignalingMessage")
        print("request %s %s" % (kind, signalling.identifier), flush=True)
        if kind == "icecandidate":
            print("sdp %s %s" % (signalling.identifier, json.dumps(list(signalling.icecandidate.candidate))),
                  flush=True)
        publisher.send_multipart([signalling.sessionId.encode(), frames[-1]])


main()
