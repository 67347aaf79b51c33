"""An SRT receiver that reports when each H.264 access unit arrives: usage
h264_receiver.py URI SECONDS. For every access unit it prints one line
"<CLOCK_MONOTONIC in ns> <key>", the key of the unit's first coded slice
being "<length>:<hex of its first 48 bytes>:<hex of its last 16 bytes>", so
that a test can match the units with the frames it sent and tell their age. Ends
after SECONDS."""
import sys
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def first_slice(data):
    """The first NAL unit of type 1 to 5 (a coded slice), start code excluded."""
    starts = []
    at = data.find(b"\x00\x00\x01")
    while at >= 0:
        starts.append(at + 3)
        at = data.find(b"\x00\x00\x01", at + 3)
    for index, begin in enumerate(starts):
        if begin < len(data) and 1 <= data[begin] & 0x1F <= 5:
            end = starts[index + 1] - 3 if index + 1 < len(starts) else len(data)
            # A four-byte start code leaves one zero before the next unit.
            while end > begin and data[end - 1] == 0:
                end -= 1
            return data[begin:end]
    return b""


def main():
    Gst.init(None)
    pipeline = Gst.parse_launch(
        "srtsrc uri=%s latency=0 ! tsdemux ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! "
        "appsink name=units sync=false emit-signals=false" % sys.argv[1])
    sink = pipeline.get_by_name("units")
    pipeline.set_state(Gst.State.PLAYING)
    end = time.monotonic() + float(sys.argv[2])
    while time.monotonic() < end:
        sample = sink.emit("try-pull-sample", 100 * Gst.MSECOND)
        if sample is None:
            continue
        arrived = time.monotonic_ns()
        buffer = sample.get_buffer()
        ok, info = buffer.map(Gst.MapFlags.READ)
        if not ok:
            continue
        unit = first_slice(bytes(info.data))
        buffer.unmap(info)
        print("%d %d:%s:%s" % (arrived, len(unit), unit[:48].hex(), unit[-16:].hex()), flush=True)
    pipeline.set_state(Gst.State.NULL)


if __name__ == "__main__":
    main()
