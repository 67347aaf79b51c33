# Writes recordings with classes that protoc makes from the container schemas
# (python3-protobuf), independently of the system's writer, and checks the
# ".cache" files that the system's reader writes beside them.
#
#   fixture_recordings.py write <schemas> <location>
#       good/cam.dat+idx: "a" 1000, "b" 2000, a damaged record (index 2500),
#       "c" 3000 (stamps in microseconds); noindex/cam.dat without its index.
#       Prints each record's offset in the data file, one per line.
#   fixture_recordings.py cache <cache file> <index file>
#       Prints the cache as "<index time> <count>" and one "<time> <offset>"
#       per entry, and "index second <n>" for the index file.
import os
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "support" / "data"))


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def write(schemas, location):
    from recorded_containers import Container_classes
    classes = Container_classes(schemas)
    from keldo.pb.container.v1 import BaseType_pb2, IndexEntry_pb2
    from keldo.pb.container.v1.coordinates import Coordinate_pb2, Time_pb2

    def stamped(target, stamp):
        coordinate = target.add()
        coordinate.MyType = Coordinate_pb2.Coordinate.Time
        time = coordinate.Extensions[Time_pb2.Time.coordinate]
        time.Source = Time_pb2.Time.Grabber
        time.Format = Time_pb2.Time.UtcEpoch
        time.Stamp = stamp

    for folder, with_index in (("good", True), ("noindex", False)):
        path = pathlib.Path(location, folder)
        path.mkdir(parents=True)
        data = bytearray()
        index = bytearray()
        for source, stamp in (("a", 1000), ("b", 2000), (None, 2500), ("c", 3000)):
            if source is None:
                # A field header of wire type 7, which no parser accepts.
                payload = b"\x0a\x01d\x0f\xff\xff"
            else:
                record = BaseType_pb2.BaseType()
                record.SourceId = source
                stamped(record.Coordinates, stamp)
                payload = record.SerializeToString()
            entry = IndexEntry_pb2.IndexEntry()
            entry.Offset = len(data)
            entry.Length = len(payload)
            stamped(entry.Coordinates, stamp)
            entry_bytes = entry.SerializeToString()
            index += varint(len(entry_bytes)) + entry_bytes
            print(len(data))
            data += struct.pack("<I", len(payload)) + payload
        pathlib.Path(path, "cam.dat").write_bytes(bytes(data))
        if with_index:
            pathlib.Path(path, "cam.idx").write_bytes(bytes(index))
        os.utime(pathlib.Path(path, "cam.dat"), (1700000000, 1700000000))
        if with_index:
            os.utime(pathlib.Path(path, "cam.idx"), (1700000000, 1700000000))


def cache(cache_file, index_file):
    data = pathlib.Path(cache_file).read_bytes()
    index_time, count = struct.unpack_from("<qq", data, 0)
    print(index_time, count, len(data))
    for i in range(count):
        print(*struct.unpack_from("<qq", data, 16 + 16 * i))
    print("index second", int(os.stat(index_file).st_mtime))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        cache(sys.argv[2], sys.argv[3])
