"""A normal RTSP viewer, ffmpeg over TCP copying the stream, whose frames are
counted as they arrive: for each window START:LENGTH (seconds from the
viewer's start) it prints "window START LENGTH FRAMES" once the window has
passed, then ends (with ffmpeg's errors, if any, on a line of their own).
Run by Debian's /usr/bin/python3:
    counted_viewer.py URI START:LENGTH...
"""
import subprocess
import sys
import threading
import time


def main():
    uri = sys.argv[1]
    windows = [tuple(float(v) for v in text.split(":")) for text in sys.argv[2:]]
    started = time.monotonic()
    arrivals = []
    viewer = subprocess.Popen(
        ["/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", uri, "-c", "copy",
         "-flush_packets", "1", "-f", "framecrc", "-"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def count():
        for line in viewer.stdout:
            if line and not line.startswith(b"#"):
                arrivals.append(time.monotonic() - started)

    threading.Thread(target=count, daemon=True).start()
    for start, length in windows:
        time.sleep(max(0.0, started + start + length - time.monotonic()))
        frames = sum(1 for at in list(arrivals) if start <= at < start + length)
        print("window %g %g %d" % (start, length, frames), flush=True)
    viewer.terminate()
    try:
        viewer.wait(5)
    except subprocess.TimeoutExpired:
        viewer.kill()
    errors = viewer.stderr.read().decode("latin-1", "replace").strip()
    if errors:
        print("ffmpeg: " + errors.replace("\n", " | "), flush=True)


if __name__ == "__main__":
    sys.exit(main())
