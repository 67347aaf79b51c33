#!/usr/bin/python3
# Reads the video frames that a File Writer recorded from an HTTP Grabber, with
# Python classes that protoc makes from the container schemas (Debian:
# protobuf-compiler, python3-protobuf), and writes each frame's Buffer to
# <out folder>/frame<k>.jpg (from 1) for ffprobe. One line per record:
#
#   <count> <count format> <utc> <utc format> <container utc> <numerator>/<denominator>
#   <codec id> <pixel format> <key frame> <stream indices joined by |> <buffer length>
#
#   read_frames.py <protoc> <schemas> <data file> <out folder>
import pathlib
import subprocess
import sys
import tempfile

protoc, schemas, data_file, out = sys.argv[1:5]
generated = tempfile.TemporaryDirectory()
protos = [str(p.relative_to(schemas))
          for p in pathlib.Path(schemas, "keldo", "pb", "container").rglob("*.proto")]
made = subprocess.run([protoc, "-I", schemas, "--python_out=" + generated.name] + protos,
                      capture_output=True, text=True)
if made.returncode != 0:
    sys.exit("read_frames.py: protoc failed:\n" + made.stderr)
sys.path.insert(0, generated.name)
from keldo.pb.container.v1 import BaseType_pb2  # noqa: E402
from keldo.pb.container.v1.coordinates import Time_pb2  # noqa: E402
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402

data = pathlib.Path(data_file).read_bytes()
at = 0
frame = 0
while len(data) - at >= 4:
    length = int.from_bytes(data[at:at + 4], "little")
    if len(data) - at - 4 < length:
        break
    record = BaseType_pb2.BaseType()
    record.ParseFromString(data[at + 4:at + 4 + length])
    at += 4 + length
    frame += 1
    item = record.Data[0]
    count, utc = (c.Extensions[Time_pb2.Time.coordinate] for c in item.Coordinates)
    taken = record.Coordinates[0].Extensions[Time_pb2.Time.coordinate]
    media = item.Metadata.Codec.Properties.Extensions[MediaCodecProperties_pb2.MediaCodecProperties.MediaProperties]
    video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
    base = item.Metadata.TimeBase
    print(count.Stamp, count.Format, utc.Stamp, utc.Format, taken.Stamp,
          "%d/%d" % (base.numerator, base.denominator), media.CodecId, video.PixelFormat,
          int(video.IsKeyFrame), "|".join(item.StreamIndices), len(item.Buffer))
    pathlib.Path(out, "frame%d.jpg" % frame).write_bytes(item.Buffer)
