#!/usr/bin/python3
"""The JSON form of sensors by python3-protobuf's json_format, an independent
reference: <module folder>. Reads one request a line on standard input and
answers each with one line:
  {"parse": <JSON text>}   -> "refused", or the sensor's bytes in hex
  {"print": <bytes in hex>, "ours": <JSON text>}
                           -> "same", or "differs: <reference> <ours>"
json_format writes 64-bit integers as strings and floats at single
precision; both forms are compared as the values they stand for."""
import json
import struct
import sys

sys.path.insert(0, sys.argv[1])
from google.protobuf import json_format  # noqa: E402
from keldo.pb.container.v1.sensors import Sensor_pb2  # noqa: E402


def values(form):
    result = {}
    for key, value in form.items():
        if key == "LongValue":
            value = [int(v) for v in value]
        elif key == "UnsignedLongValue":
            # Ours writes the same 64 bits as a signed JSON integer.
            value = [int(v) % (1 << 64) for v in value]
        elif key == "FloatValue":
            value = [struct.unpack("<f", struct.pack("<f", v))[0] for v in value]
        result[key] = value
    return result


for line in sys.stdin:
    request = json.loads(line)
    if "parse" in request:
        sensor = Sensor_pb2.Sensor()
        try:
            json_format.Parse(request["parse"], sensor)
            print(sensor.SerializeToString(deterministic=True).hex(), flush=True)
        except Exception:
            print("refused", flush=True)
    else:
        sensor = Sensor_pb2.Sensor.FromString(bytes.fromhex(request["print"]))
        reference = json_format.MessageToDict(sensor, preserving_proto_field_name=True,
                                              use_integers_for_enums=True)
        ours = json.loads(request["ours"])
        same = values(reference) == values(ours)
        print("same" if same else "differs: %s %s" % (json.dumps(reference), request["ours"]), flush=True)
