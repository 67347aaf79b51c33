#!/usr/bin/python3
# Reads the pictures that a File Writer recorded, with Python classes that
# protoc makes from the container schemas (Debian: protobuf-compiler,
# python3-protobuf), and writes the Buffer of each record's first data entry
# to <out folder>/<count>.raw, named by the entry's Count stamp. One line per
# record:
#
#   <count> <pixel format> <width>x<height> <buffer length>
#
#   recorded_pictures.py <protoc> <schemas> <data file> <out folder>
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "support" / "data"))
from recorded_containers import Container_classes  # noqa: E402

protoc, schemas, data_file, out = sys.argv[1:5]
classes = Container_classes(schemas, protoc)
from keldo.pb.container.v1.coordinates import Time_pb2  # noqa: E402
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402

for record in classes.records(data_file):
    item = record.Data[0]
    times = [c.Extensions[Time_pb2.Time.coordinate] for c in item.Coordinates]
    count = next((t.Stamp for t in times if t.Format == Time_pb2.Time.Count), 0)
    media = item.Metadata.Codec.Properties.Extensions[MediaCodecProperties_pb2.MediaCodecProperties.MediaProperties]
    video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
    print(count, VideoCodecProperties_pb2.VideoCodecProperties.PixelFormatType.Name(video.PixelFormat),
          "%dx%d" % (video.Width, video.Height), len(item.Buffer))
    pathlib.Path(out, "%d.raw" % count).write_bytes(item.Buffer)
