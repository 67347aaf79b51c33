# Prints one line per record of the data files that a File Writer wrote:
# the first item's width, height, pixel format, buffer length, and the
# container's grabbing time with the item's pts and count, read with
# Debian's python3-protobuf and the Python classes that protoc made of the
# container schemas. It shares no code with the system.
#
#   print_frames.py <generated folder> <stem.dat>...
import sys

sys.path.insert(0, sys.argv[1])
from keldo.pb.container.v1 import BaseType_pb2  # noqa: E402
from keldo.pb.container.v1.coordinates import Time_pb2  # noqa: E402
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402


def stamp(coordinates, time_format, source=Time_pb2.Time.Grabber):
    for coordinate in coordinates:
        if coordinate.HasExtension(Time_pb2.Time.coordinate):
            time = coordinate.Extensions[Time_pb2.Time.coordinate]
            if time.Format == time_format and time.Source == source:
                return time.Stamp
    return "-"


for name in sys.argv[2:]:
    data = open(name, "rb").read()
    at = 0
    while len(data) - at >= 4:
        length = int.from_bytes(data[at:at + 4], "little")
        if len(data) - at - 4 < length:
            break
        message = BaseType_pb2.BaseType()
        message.ParseFromString(data[at + 4:at + 4 + length])
        at += 4 + length
        item = message.Data[0]
        media = item.Metadata.Codec.Properties.Extensions[MediaCodecProperties_pb2.MediaCodecProperties.MediaProperties]
        video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
        print(video.Width, video.Height,
              VideoCodecProperties_pb2.VideoCodecProperties.PixelFormatType.Name(video.PixelFormat),
              len(item.Buffer), stamp(message.Coordinates, Time_pb2.Time.UtcEpoch),
              stamp(item.Coordinates, Time_pb2.Time.Pts), stamp(item.Coordinates, Time_pb2.Time.Count), flush=True)
