"""RTSP cameras on loopback for the tests: /front, /rear and /ptz, each a
small live H.264 test picture (the front one with Opus sound beside it);
/h265 and /jpeg, the same picture in those encodings; /mp4v, a 320x240
MPEG-4 Part 2 picture (MP4V-ES) at 10 frames a second with a key frame every
10 frames, played from a file that ffmpeg makes when the mount is first asked
for (each client from its start); /vp8, a VP8 picture (an encoding that
receivers of the four usual ones leave alone); /hd, a 1920x1080 H.264
picture at 30 frames a second; /described25, a small H.264 picture at 30
frames a second (as its own headers say) whose description says
"a=framerate:25". With a second port,
/secure on that port: an H.264 picture behind Basic authentication (user
"viewer", password "s3cret").
Usage: rtsp_cameras.py PORT [SECURE_PORT]. Prints "ready" once it serves, and runs until it
is stopped."""
import os
import subprocess
import sys
import tempfile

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
# Debian's avenc_mpeg4 into rtpmp4vpay sends a frame or two and then nothing
# to a client of the RTSP server; the same packets from a file's demuxer flow.
MP4V_SECONDS = 60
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


class Mp4v_factory(GstRtspServer.RTSPMediaFactory):
    """A media of its own for each client, from a file made at first use."""

    def __init__(self):
        GstRtspServer.RTSPMediaFactory.__init__(self)
        self.folder = tempfile.TemporaryDirectory()
        self.movie = os.path.join(self.folder.name, "mp4v.mp4")

    def do_create_element(self, url):
        if not os.path.exists(self.movie):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=320x240:rate=10", "-t", str(MP4V_SECONDS), "-c:v", "mpeg4",
                            "-g", "10", "-an", self.movie], check=True)
        return Gst.parse_launch("( filesrc location=%s ! qtdemux ! queue "
                                "! rtpmp4vpay name=pay0 pt=96 config-interval=1 )" % self.movie)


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
    add(mounts, "/vp8", "videotestsrc is-live=true pattern=ball ! %s ! vp8enc deadline=1 "
        "! rtpvp8pay name=pay0 pt=96" % SMALL)
    mp4v = Mp4v_factory()
    mounts.add_factory("/mp4v", mp4v)
    add(mounts, "/hd", "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1920,height=1080,framerate=30/1 "
        "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 bitrate=4000 "
        "! rtph264pay name=pay0 pt=96 config-interval=-1")
    # The payloader writes the rate of its input's caps into the description.
    add(mounts, "/described25", "videotestsrc is-live=true pattern=ball "
        "! video/x-raw,format=I420,width=320,height=240,framerate=30/1 "
        "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! h264parse "
        "! capssetter caps=video/x-h264,framerate=25/1 ! rtph264pay name=pay0 pt=96 config-interval=-1")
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
