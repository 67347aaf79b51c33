#!/usr/bin/python3
# Prints the records of a recording's data file (.dat) and checks them against
# its index file (.idx), with Python classes that protoc makes from the
# schemas into a temporary folder (Debian: protobuf-compiler, python3-protobuf).
#
#   print_recording.py [--schemas <folder holding keldo/pb>] <stem.dat>...
#
# One line per record: "<offset> <length> <BaseType as one line of text>",
# then "records <count> index <count> matching <yes|no>" per file. A record
# cut off at the end of the file is reported as "cut <offset>". The exit
# status is 1 when an index entry does not point at its record.
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
parser = argparse.ArgumentParser()
parser.add_argument("--schemas", default=str(here.parent.parent / "sdk" / "src"))
parser.add_argument("data_files", nargs="+")
arguments = parser.parse_args()

generated = tempfile.TemporaryDirectory()
protos = [str(p.relative_to(arguments.schemas))
          for p in pathlib.Path(arguments.schemas, "keldo", "pb", "container").rglob("*.proto")]
# protoc's warnings about the schemas are no concern of the reader's.
made = subprocess.run(["protoc", "-I", arguments.schemas, "--python_out=" + generated.name] + protos,
                      capture_output=True, text=True)
if made.returncode != 0:
    sys.exit("print_recording.py: protoc failed:\n" + made.stderr)
sys.path.insert(0, generated.name)
from google.protobuf import text_format  # noqa: E402
from keldo.pb.container.v1 import BaseType_pb2, IndexEntry_pb2  # noqa: E402
# Loading the extensions' modules registers them, so that text shows them.
for proto in protos:
    module = proto[:-len(".proto")].replace("/", ".") + "_pb2"
    __import__(module)


def data_records(data):
    at = 0
    while len(data) - at >= 4:
        length = int.from_bytes(data[at:at + 4], "little")
        if len(data) - at - 4 < length:
            yield at, None
            return
        yield at, data[at + 4:at + 4 + length]
        at += 4 + length
    if at < len(data):
        yield at, None


def index_entries(data):
    at = 0
    while at < len(data):
        length, shift, prefix = 0, 0, 0
        while True:
            if at + prefix >= len(data) or prefix == 5:
                return
            byte = data[at + prefix]
            length |= (byte & 0x7F) << shift
            shift += 7
            prefix += 1
            if byte & 0x80 == 0:
                break
        if len(data) - at - prefix < length:
            return
        entry = IndexEntry_pb2.IndexEntry()
        entry.ParseFromString(data[at + prefix:at + prefix + length])
        yield entry
        at += prefix + length


all_matching = True
for data_file in arguments.data_files:
    records = {}
    with open(data_file, "rb") as f:
        for offset, payload in data_records(f.read()):
            if payload is None:
                print("cut", offset)
                continue
            message = BaseType_pb2.BaseType()
            message.ParseFromString(payload)
            records[offset] = len(payload)
            print(offset, len(payload), text_format.MessageToString(message, as_one_line=True))
    index_file = os.path.splitext(data_file)[0] + ".idx"
    entries = []
    if os.path.exists(index_file):
        with open(index_file, "rb") as f:
            entries = list(index_entries(f.read()))
    matching = all(records.get(e.Offset) == e.Length for e in entries)
    all_matching = all_matching and matching
    print("records", len(records), "index", len(entries), "matching", "yes" if matching else "no")
sys.exit(0 if all_matching else 1)
