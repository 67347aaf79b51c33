"""RTSP cameras on loopback for the tests: /front, /rear and /ptz, each a
small live H.264 test picture (the front one with Opus sound beside it). Usage: rtsp_cameras.py PORT. Prints "ready"
once it serves, and runs until it is stopped."""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

PATTERNS = {"front": "ball", "rear": "smpte", "ptz": "snow"}
# The front camera also offers sound, as many cameras do.
WITH_AUDIO = {"front"}


def main():
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(sys.argv[1])
    mounts = server.get_mount_points()
    for name, pattern in PATTERNS.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(
            "( videotestsrc is-live=true pattern=%s ! video/x-raw,width=320,height=240,framerate=10/1 "
            "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 "
            "! rtph264pay name=pay0 pt=96 config-interval=-1 %s)"
            % (pattern, "audiotestsrc is-live=true ! opusenc ! rtpopuspay name=pay1 pt=97 "
               if name in WITH_AUDIO else ""))
        factory.set_shared(True)
        mounts.add_factory("/" + name, factory)
    if server.attach(None) == 0:
        print("cannot serve", flush=True)
        return 1
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
