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
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "support" / "data"))
from recorded_containers import Container_classes  # noqa: E402

protoc, schemas, data_file, out = sys.argv[1:5]
classes = Container_classes(schemas, protoc)
from keldo.pb.container.v1.coordinates import Time_pb2  # noqa: E402
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402

for frame, record in enumerate(classes.records(data_file), start=1):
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
