"""An independent peer of the network reader and writer: Debian's python3-zmq
and python3-protobuf with classes that protoc made from the container schema.

base_type_peer.py <classes> <publish endpoint to bind> <subscribe endpoint> <count>

Publishes numbered BaseType frames until the first comes back on the
subscription, then <count> more; each frame that comes back must be one part
that parses as exactly the BaseType that was sent. Prints "ok <count>" or
"fail <reason>".
"""
import sys
import time

sys.path.insert(0, sys.argv[1])
import zmq  # noqa: E402
from keldo.pb.container.v1 import BaseType_pb2  # noqa: E402
from keldo.pb.container.v1.data import Codec_pb2  # noqa: E402


def numbered(number):
    message = BaseType_pb2.BaseType()
    message.SourceId = "python-%d" % number
    data = message.Data.add()
    data.Buffer = ("text %d" % number).encode()
    data.Metadata.Codec.MajorType = Codec_pb2.Codec.TEXT
    return message


def main():
    count = int(sys.argv[4])
    context = zmq.Context()
    publisher = context.socket(zmq.PUB)
    publisher.bind(sys.argv[2])
    subscriber = context.socket(zmq.SUB)
    subscriber.setsockopt(zmq.SUBSCRIBE, b"")
    subscriber.connect(sys.argv[3])
    subscriber.RCVTIMEO = 100

    deadline = time.time() + 30
    while True:
        publisher.send(numbered(-1).SerializeToString())
        try:
            subscriber.recv_multipart()
            break
        except zmq.Again:
            if time.time() > deadline:
                print("fail nothing came back")
                return
    # What was still on its way from the warm-up.
    subscriber.RCVTIMEO = 300
    try:
        while True:
            subscriber.recv_multipart()
    except zmq.Again:
        pass

    subscriber.RCVTIMEO = 5000
    for number in range(count):
        publisher.send(numbered(number).SerializeToString())
        time.sleep(0.002)
    for number in range(count):
        try:
            parts = subscriber.recv_multipart()
        except zmq.Again:
            print("fail message %d did not come" % number)
            return
        if len(parts) != 1:
            print("fail message %d came in %d parts" % (number, len(parts)))
            return
        received = BaseType_pb2.BaseType()
        received.ParseFromString(parts[0])
        if received != numbered(number):
            print("fail message %d differs: %r" % (number, received))
            return
        if received.SerializeToString() != parts[0]:
            print("fail message %d holds more than one container" % number)
            return
    print("ok %d" % count)


main()
