#!/usr/bin/python3
# Reads the video frames that a File Writer recorded from a Media Foundation
# Grabber, with Python classes that protoc makes from the container schemas
# (Debian: protobuf-compiler, python3-protobuf), and writes each frame's Buffer
# to <out folder>/frame<k>.jpg for a JPEG picture, frame<k>.bin otherwise (from 1). One line per record:
#
#   <data id> <codec id> <pixel format> <width> <height> <key frame>
#   <stream indices joined by |> <frame rate> <line stride or -> <buffer length> <source id>
#
#   read_frames.py <protoc> <schemas> <data file> <out folder>
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "support" / "data"))
from recorded_containers import Container_classes  # noqa: E402

protoc, schemas, data_file, out = sys.argv[1:5]
classes = Container_classes(schemas, protoc)
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402

for frame, record in enumerate(classes.records(data_file), start=1):
    item = record.Data[0]
    media = item.Metadata.Codec.Properties.Extensions[MediaCodecProperties_pb2.MediaCodecProperties.MediaProperties]
    video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
    stride = str(video.LineStride) if video.HasField("LineStride") else "-"
    print(item.DataId, media.CodecId, video.PixelFormat, video.Width, video.Height, int(video.IsKeyFrame),
          "|".join(item.StreamIndices), "%g" % item.Metadata.FrameRate, stride, len(item.Buffer),
          record.SourceId)
    suffix = "jpg" if item.Buffer[:2] == b"\xff\xd8" else "bin"
    pathlib.Path(out, "frame%d.%s" % (frame, suffix)).write_bytes(item.Buffer)
