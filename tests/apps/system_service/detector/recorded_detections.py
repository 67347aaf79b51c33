#!/usr/bin/python3
# Reads the messages that a File Writer recorded behind the detectors, with
# Python classes that protoc makes from the container schemas (Debian:
# protobuf-compiler, python3-protobuf). One line per record:
#
#   <pixel format> <width>x<height> <buffer length> | <sensor>=<values> | ...
#
# where the values of the regions-of-interest sensor are its corner values
# and the others their double values, followed by their MetaData texts in
# brackets where they have any.
#
#   recorded_detections.py <protoc> <schemas> <data file>
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "support" / "data"))
from recorded_containers import Container_classes  # noqa: E402

protoc, schemas, data_file = sys.argv[1:4]
classes = Container_classes(schemas, protoc)
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402

for record in classes.records(data_file):
    item = record.Data[0]
    media = item.Metadata.Codec.Properties.Extensions[MediaCodecProperties_pb2.MediaCodecProperties.MediaProperties]
    video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
    parts = ["%s %dx%d %d" % (VideoCodecProperties_pb2.VideoCodecProperties.PixelFormatType.Name(video.PixelFormat),
                              video.Width, video.Height, len(item.Buffer))]
    for sensor in record.Sensors:
        values = list(sensor.UnsignedIntValue) if sensor.UnsignedIntValue else list(sensor.DoubleValue)
        part = "%s=%s" % (sensor.Name, ",".join(str(v) for v in values))
        if not sensor.UnsignedIntValue and sensor.MetaData:
            part += " [%s]" % ",".join(sensor.MetaData)
        parts.append(part)
    print(" | ".join(parts))
