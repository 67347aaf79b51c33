# Reads a File Writer's data file of stitched video messages with Python
# classes of the container schemas (python3-protobuf), independent of the
# service's code. Prints one line per message:
#   source=<id> index=<stream index> data_id=<id> codec=<id> width=<w>
#   height=<h> pixel_format=<p> frame_rate=<fps or none> key=<0|1>
#   count=<Count stamp> utc=<UtcEpoch stamp>
# and writes every Buffer, in order, to the dump file (the concatenated stream).
#   stitched_records.py <schemas> <protoc> <data file> <dump file>
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "support" / "data"))
from recorded_containers import Container_classes  # noqa: E402

schemas, protoc, data_file, dump_file = sys.argv[1:5]
classes = Container_classes(schemas, protoc)
from keldo.pb.container.v1.coordinates import Time_pb2  # noqa: E402
from keldo.pb.container.v1.data import MediaCodecProperties_pb2, VideoCodecProperties_pb2  # noqa: E402

with open(dump_file, "wb") as dump:
    for record in classes.records(data_file):
        for data in record.Data:
            media = data.Metadata.Codec.Properties.Extensions[MediaCodecProperties_pb2.MediaCodecProperties.MediaProperties]
            video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
            stamps = {}
            for coordinate in data.Coordinates:
                time = coordinate.Extensions[Time_pb2.Time.coordinate]
                stamps[Time_pb2.Time.TimeFormat.Name(time.Format)] = time.Stamp
            rate = "%g" % data.Metadata.FrameRate if data.Metadata.HasField("FrameRate") else "none"
            print("source=%s index=%s data_id=%s codec=%d width=%d height=%d pixel_format=%d frame_rate=%s key=%d "
                  "count=%s utc=%s" % (record.SourceId, ",".join(data.StreamIndices), data.DataId, media.CodecId,
                                       video.Width, video.Height, video.PixelFormat, rate, int(video.IsKeyFrame),
                                       stamps.get("Count", "none"), stamps.get("UtcEpoch", "none")))
            dump.write(data.Buffer)
