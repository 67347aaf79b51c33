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
import sys

# recorded_containers stands beside this script.
from recorded_containers import Container_classes

arguments = sys.argv[1:]
stamps = arguments[0] == "--stamps"
if stamps:
    arguments = arguments[1:]
schemas, data_file = arguments[0], arguments[1]
classes = Container_classes(schemas)
from keldo.pb.container.v1.coordinates import Time_pb2  # noqa: E402
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402

for message in classes.records(data_file):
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
