# The BaseType records of a recording's data file, read with Python classes
# that protoc makes from the container schemas into a temporary folder
# (Debian: protobuf-compiler, python3-protobuf), for the tests' independent
# readers of recordings. Put tests/support/data on sys.path (from the
# script's own folder, for example parents[2] / "support" / "data"), then:
#
#   classes = Container_classes(schemas)          # the folder holding keldo/pb
#   for record in classes.records(data_file): ...
#
# The generated modules are importable while the object lives.
import pathlib
import subprocess
import sys
import tempfile


class Container_classes:
    def __init__(self, schemas, protoc="protoc"):
        self._generated = tempfile.TemporaryDirectory()
        protos = [str(p.relative_to(schemas))
                  for p in pathlib.Path(schemas, "keldo", "pb", "container").rglob("*.proto")]
        made = subprocess.run([protoc, "-I", schemas, "--python_out=" + self._generated.name] + protos,
                              capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit(pathlib.Path(sys.argv[0]).name + ": protoc failed:\n" + made.stderr)
        sys.path.insert(0, self._generated.name)

    def records(self, data_file):
        """Every complete record: 4-byte little-endian length and a BaseType."""
        from keldo.pb.container.v1 import BaseType_pb2
        data = pathlib.Path(data_file).read_bytes()
        at = 0
        while len(data) - at >= 4:
            length = int.from_bytes(data[at:at + 4], "little")
            if len(data) - at - 4 < length:
                return
            record = BaseType_pb2.BaseType()
            record.ParseFromString(data[at + 4:at + 4 + length])
            at += 4 + length
            yield record
