#!/usr/bin/python3
# Reads the containers that a File Writer recorded from a Ladybug Grabber, with
# Python classes that protoc makes from the container schemas (Debian:
# protobuf-compiler, python3-protobuf). One line per record:
#
#   <container coordinates as stamp/source/format/cycle length, joined by ,>
#   <item coordinates as stamp/source/format/system, joined by ,> <DataId>
#   <stream indices joined by |> <numerator>/<denominator> <frame rate or ->
#   <codec id> <key frame> <columns>x<rows> <data format> <buffer length>
#
#   read_grabbed.py <protoc> <schemas> <data file>
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "support" / "data"))
from recorded_containers import Container_classes  # noqa: E402

protoc, schemas, data_file = sys.argv[1:4]
classes = Container_classes(schemas, protoc)
from keldo.pb.container.v1.coordinates import Time_pb2  # noqa: E402
from keldo.pb.container.v1.data import LadybugCodecProperties_pb2, MediaCodecProperties_pb2  # noqa: E402
from keldo.pb.container.v1.data import VideoCodecProperties_pb2  # noqa: E402


def times(coordinates, last):
    texts = []
    for c in coordinates:
        t = c.Extensions[Time_pb2.Time.coordinate]
        texts.append("%d/%d/%d/%s" % (t.Stamp, t.Source, t.Format, last(c, t)))
    return ",".join(texts)


for record in classes.records(data_file):
    item = record.Data[0]
    properties = item.Metadata.Codec.Properties
    media = properties.Extensions[MediaCodecProperties_pb2.MediaCodecProperties.MediaProperties]
    video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
    ladybug = properties.Extensions[LadybugCodecProperties_pb2.LadybugCodecProperties.LadybugProperties]
    base = item.Metadata.TimeBase
    print(times(record.Coordinates, lambda c, t: t.CycleLength if t.HasField("CycleLength") else "-"),
          times(item.Coordinates, lambda c, t: int(c.SystemCoordinate) if c.HasField("SystemCoordinate") else "-"),
          item.DataId, "|".join(item.StreamIndices), "%d/%d" % (base.numerator, base.denominator),
          ("%g" % item.Metadata.FrameRate) if item.Metadata.HasField("FrameRate") else "-",
          media.CodecId, int(video.IsKeyFrame), "%dx%d" % (ladybug.Columns, ladybug.Rows), ladybug.DataFormat,
          len(item.Buffer))
