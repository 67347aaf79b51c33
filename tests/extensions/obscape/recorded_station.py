#!/usr/bin/python3
# Summarises what the Obscape component sent into a recording, one line per
# record, with Python classes that protoc makes from the schemas:
#
#   recorded_station.py <folder holding keldo/pb> <stem.dat>
#
# "video <DataId> <bytes> <stream indices>" for a record with data entries,
# "sensor <name>=<unit> ..." for one with sensors.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "data"))
from recorded_containers import Container_classes  # noqa: E402

classes = Container_classes(sys.argv[1])
from keldo.pb.container.v1.units import Unit_pb2  # noqa: E402

for message in classes.records(sys.argv[2]):
    for entry in message.Data:
        print("video %s %d %s" % (entry.DataId, len(entry.Buffer), ",".join(entry.StreamIndices)))
    if len(message.Sensors):
        print("sensor " + " ".join("%s=%s" % (s.Name, Unit_pb2.Unit.UnitType.Name(s.Units.UnitValue))
                                   for s in message.Sensors))
