"""RTSP cameras on loopback for the tests: /front, /rear and /ptz, each a
small live H.264 test picture (the front one with Opus sound beside it);
/h265 and /jpeg, the same picture in those encodings; /secure, an
/hd, a 1920x1080 H.264 picture at 30 frames a second. With a second port,
/secure on that port: an H.264 picture behind Basic authentication (user
"viewer", password "s3cret").
Usage: rtsp_cameras.py PORT [SECURE_PORT]. Prints "ready" once it serves, and runs until it
is stopped."""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

PATTERNS = {"front": "ball", "rear": "smpte", "ptz": "snow"}
# The front camera also offers sound, as many cameras do.
WITH_AUDIO = {"front"}
SMALL = "video/x-raw,format=I420,width=320,height=240,framerate=10/1"
H264 = "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! rtph264pay name=pay0 pt=96 config-interval=-1"
ENCODINGS = {
    "h265": "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! rtph265pay name=pay0 pt=96 config-interval=-1",
    "jpeg": "jpegenc ! rtpjpegpay name=pay0 pt=26",
}
USER = "viewer"
PASSWORD = "s3cret"


def token(role):
    made = GstRtspServer.RTSPToken()
    made.set_string("media.factory.role", role)
    return made


def add(mounts, path, launch, roles=()):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( " + launch + " )")
    factory.set_shared(True)
    for role in roles:
        factory.add_role_from_structure(Gst.Structure.new_from_string(
            role + ", media.factory.access=(boolean)true, media.factory.construct=(boolean)true"))
    mounts.add_factory(path, factory)


def main():
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(sys.argv[1])
    mounts = server.get_mount_points()
    for name, pattern in PATTERNS.items():
        add(mounts, "/" + name,
            "videotestsrc is-live=true pattern=%s ! %s ! %s %s" % (
                pattern, SMALL, H264,
                "audiotestsrc is-live=true ! opusenc ! rtpopuspay name=pay1 pt=97 " if name in WITH_AUDIO else ""))
    for name, encoding in ENCODINGS.items():
        add(mounts, "/" + name, "videotestsrc is-live=true pattern=ball ! %s ! %s" % (SMALL, encoding))
    add(mounts, "/hd", "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1920,height=1080,framerate=30/1 "
        "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 bitrate=4000 "
        "! rtph264pay name=pay0 pt=96 config-interval=-1")
    servers = [server]
    if len(sys.argv) > 2:
        # A server of its own: one whose mounts are open to anyone answers
        # a mount it hides with 404, where a camera asks for credentials.
        secure = GstRtspServer.RTSPServer()
        secure.set_address("127.0.0.1")
        secure.set_service(sys.argv[2])
        add(secure.get_mount_points(), "/secure",
            "videotestsrc is-live=true pattern=ball ! %s ! %s" % (SMALL, H264), roles=("user",))
        auth = GstRtspServer.RTSPAuth()
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(USER, PASSWORD), token("user"))
        secure.set_auth(auth)
        servers.append(secure)
    if any(s.attach(None) == 0 for s in servers):
        print("cannot serve", flush=True)
        return 1
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
