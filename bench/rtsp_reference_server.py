"""The reference RTSP server of the RTSP streamer benchmark: GstRtspServer
serving an H.264 file through filesrc and h264parse as one shared media at
/0, over TCP only, on 127.0.0.1. Run by Debian's /usr/bin/python3:
    rtsp_reference_server.py PORT FILE
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

Gst.init(None)
port, path = sys.argv[1], sys.argv[2]
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service(port)
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(
    "( filesrc location=%s ! h264parse config-interval=-1 ! "
    "video/x-h264,stream-format=byte-stream ! rtph264pay name=pay0 pt=96 )" % path
)
factory.set_shared(True)
factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
server.get_mount_points().add_factory("/0", factory)
server.attach(None)
print("ready", flush=True)
GLib.MainLoop().run()
