"""The reference RTSP server of the RTSP server tests and benchmark:
GstRtspServer serving one shared media at /0, over TCP only, on 127.0.0.1,
of an H.264 file. Without --live the file goes through filesrc and h264parse;
with --live its access units go, in a loop, into an application source that
is live, 30 of them a second, as an application feeds a camera's frames (a
frame that finds the source full is dropped). Run by Debian's
/usr/bin/python3:
    reference_server.py PORT FILE [--live]
"""
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

PAYLOAD = "video/x-h264,stream-format=byte-stream ! rtph264pay name=pay0 pt=96"


def access_units(path):
    parse = Gst.parse_launch(
        "filesrc location=%s ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! "
        "appsink name=out sync=false" % path
    )
    sink = parse.get_by_name("out")
    parse.set_state(Gst.State.PLAYING)
    units = []
    while True:
        sample = sink.emit("pull-sample")
        if sample is None:
            break
        buffer = sample.get_buffer()
        units.append(buffer.extract_dup(0, buffer.get_size()))
    parse.set_state(Gst.State.NULL)
    return units


class Live_feed:
    """Pushes the units into the media's source while a viewer plays it."""

    def __init__(self, units):
        self.units = units
        self.source = None
        self.full = False

    def configure(self, _factory, media):
        source = media.get_element().get_by_name("videosrc")
        source.connect("need-data", lambda *_: setattr(self, "full", False))
        source.connect("enough-data", lambda *_: setattr(self, "full", True))
        self.source = source

    def run(self):
        due = time.monotonic()
        for count in range(1 << 62):
            source = self.source
            if source is not None and not self.full:
                unit = self.units[count % len(self.units)]
                source.emit("push-buffer", Gst.Buffer.new_wrapped(unit))
            due += 1 / 30
            time.sleep(max(0.0, due - time.monotonic()))


def main():
    Gst.init(None)
    port, path = sys.argv[1], sys.argv[2]
    live = "--live" in sys.argv[3:]
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(port)
    factory = GstRtspServer.RTSPMediaFactory()
    if live:
        feed = Live_feed(access_units(path))
        factory.set_launch(
            "( appsrc name=videosrc is-live=true do-timestamp=true format=GST_FORMAT_TIME ! "
            "video/x-h264 ! h264parse config-interval=-1 ! %s )" % PAYLOAD
        )
        factory.connect("media-configure", feed.configure)
        threading.Thread(target=feed.run, daemon=True).start()
    else:
        factory.set_launch(
            "( filesrc location=%s ! h264parse config-interval=-1 ! %s )" % (path, PAYLOAD)
        )
    factory.set_shared(True)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    server.get_mount_points().add_factory("/0", factory)
    server.attach(None)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
