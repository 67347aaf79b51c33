#!/usr/bin/python3
# Summarises the video messages of a recording's data file, one line per
# record, with Python classes that protoc makes from the schemas:
#
#   frame_summary.py [--stamps] <folder holding keldo/pb> <stem.dat>
#
# "<codec id> <pixel format> <width>x<height> <stream indices> <time formats
# of the data entry> <utc-equal> <bytes>", where utc-equal tells whether the
# entry's UtcEpoch stamp is the message's own. With --stamps the line goes on
# with the stamps of the message's first time coordinate and of the entry's
# Pts and Count coordinates ("-" for one that is missing).
import pathlib
import subprocess
import sys
import tempfile

arguments = sys.argv[1:]
stamps = arguments[0] == "--stamps"
if stamps:
    arguments = arguments[1:]
schemas, data_file = arguments[0], arguments[1]
generated = tempfile.TemporaryDirectory()
protos = [str(p.relative_to(schemas)) for p in pathlib.Path(schemas, "keldo", "pb", "container").rglob("*.proto")]
made = subprocess.run(["protoc", "-I", schemas, "--python_out=" + generated.name] + protos,
                      capture_output=True, text=True)
if made.returncode != 0:
    sys.exit("frame_summary.py: protoc failed:\n" + made.stderr)
sys.path.insert(0, generated.name)
from keldo.pb.container.v1 import BaseType_pb2  # noqa: E402
from keldo.pb.container.v1.coordinates import Time_pb2  # noqa: E402
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402

data = pathlib.Path(data_file).read_bytes()
at = 0
while len(data) - at >= 4:
    length = int.from_bytes(data[at:at + 4], "little")
    if len(data) - at - 4 < length:
        break
    message = BaseType_pb2.BaseType()
    message.ParseFromString(data[at + 4:at + 4 + length])
    at += 4 + length
    own = [c.Extensions[Time_pb2.Time.coordinate] for c in message.Coordinates]
    for entry in message.Data:
        media = entry.Metadata.Codec.Properties.Extensions[MediaCodecProperties_pb2.MediaCodecProperties.MediaProperties]
        video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
        times = [c.Extensions[Time_pb2.Time.coordinate] for c in entry.Coordinates]
        formats = ",".join(Time_pb2.Time.TimeFormat.Name(t.Format) for t in times)
        utc = [t.Stamp for t in times if t.Format == Time_pb2.Time.UtcEpoch]
        equal = "yes" if own and utc == [own[0].Stamp] else "no"
        fields = [MediaCodecProperties_pb2.MediaCodecProperties.MediaCodecId.Name(media.CodecId),
                  VideoCodecProperties_pb2.VideoCodecProperties.PixelFormatType.Name(video.PixelFormat),
                  "%dx%d" % (video.Width, video.Height), ",".join(entry.StreamIndices), formats, equal,
                  len(entry.Buffer)]
        if stamps:
            def first(time_format):
                return next((t.Stamp for t in times if t.Format == time_format), "-")
            fields += [own[0].Stamp if own else "-", first(Time_pb2.Time.Pts), first(Time_pb2.Time.Count)]
        print(*fields)
