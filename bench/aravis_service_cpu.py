#!/usr/bin/python3
"""The Aravis grabber's CPU time and page faults per frame in the service,
against arv-camera-test on the same camera, in the same run.

Runs in a network namespace of its own (it starts itself again under
`unshare -rn` when it is not in one yet), since Aravis's fake GigE Vision
camera (arv-fake-gv-camera-0.8, aravis-tools) listens on a fixed port of
127.0.0.1. The camera is set to the given format and size (RGB8 1024 x 1024,
3 MiB a frame, at the camera's 25 frames a second by default); then, in
rounds that alternate, so that the load of a shared machine falls on both:

- the reference: arv-camera-test-0.8 receives the camera's stream;
- the service: keldo_system_service from the given bin folder runs the Aravis
  component capturing the camera into a File Writer that does not record
  (the frame is made, delivered and freed, nothing is written).

Each run is measured over the same window after a warm-up: the process's CPU
time (user and system) and its minor page faults, divided by the frames it
received in the window (arv-camera-test's per-second lines, the service's
connection statistics, sampled each second), their mean rate times the
window's length. Prints every run, the medians,
the ratio of the service's CPU per frame to the reference's, and the page
faults per frame beside the frame's size in pages. Targets: the ratio at most
2.0 (the service copies each frame into its message, which arv-camera-test
does not), and fewer page faults per frame than a tenth of the frame's pages
(a frame that is mapped anew costs one fault per page).

    bench/aravis_service_cpu.py [--seconds 10] [--rounds 3] build/bin
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from service_restart_memory import Control, free_port, schema_classes  # noqa: E402

CAMERA = "Aravis-Fake-GV01"
TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def cpu_and_faults(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS, int(fields[7])


def end(process, how, seconds):
    """Sends the signal and waits for the process, killing it after the seconds."""
    process.send_signal(how)
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def in_own_namespace():
    """Whether the camera's port is ours alone: loopback is the only link
    (/proc/net/dev is the namespace's own, /sys/class/net is not remounted)."""
    with open("/proc/self/net/dev") as links:
        return [line.split(":")[0].strip() for line in links.readlines()[2:]] == ["lo"]


def start_camera(options):
    camera = subprocess.Popen(["arv-fake-gv-camera-0.8", "-i", "127.0.0.1"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        set_up = subprocess.run(["arv-tool-0.8", "-n", CAMERA, "control", f"PixelFormat={options.format}",
                                 f"Width={options.width}", f"Height={options.height}"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if set_up.returncode == 0 and f"Width = {options.width}" in set_up.stdout:
            return camera
        time.sleep(0.2)
    camera.kill()
    raise RuntimeError("the fake camera did not answer")


def reference_run(options):
    # Line-buffered, so that each second's line comes as it is printed.
    test = subprocess.Popen(["stdbuf", "-oL", "arv-camera-test-0.8", "-n", CAMERA], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    rates = []
    rate = re.compile(r"^\s*([0-9.]+) frames/s")

    def read():
        for line in test.stdout:
            found = rate.match(line)
            if found:
                rates.append(float(found.group(1)))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        time.sleep(options.warm_up)
        cpu0, faults0 = cpu_and_faults(test.pid)
        begin, first = time.monotonic(), len(rates)
        time.sleep(options.seconds)
        cpu1, faults1 = cpu_and_faults(test.pid)
        elapsed, window = time.monotonic() - begin, rates[first:]
        return cpu1 - cpu0, faults1 - faults0, statistics.mean(window) * elapsed if window else 0
    finally:
        end(test, signal.SIGINT, 10)
        reader.join(5)


def camera_pipeline():
    from keldo.pb.controlmessages.v1 import Pipeline_pb2 as pl

    pipeline = pl.Pipeline()
    pipeline.Version = 3
    settings = pipeline.RecordingSettings
    settings.Name = "System V2 Pipeline"
    for identifier, name, kind, properties in (
            (1, "camera", "keldo::xtn::aravis::Aravis_component",
             (("hardware_id", CAMERA), ("grabber_mode_policy", "capture"), ("pixel_format", "-1"),
              ("media_codec", "0"), ("stream_index", "1"))),
            (2, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
             (("filename_stem", "frames"),))):
        definition = settings.PipelineComponents.add()
        definition.Id = identifier
        definition.Name = name
        definition.ComponentType = kind
        for key, value in properties:
            added = definition.Properties.add()
            added.Key = key
            added.Values.add().StringValue = value
    connection = settings.PipelineComponentConnections.add()
    connection.FromId = 1
    connection.ToId = 2
    connection.Order = 0
    connection.ThreadMode = pl.PipelineComponentConnection.UNKNOWN
    connection.fromPipeId = "output"
    connection.toPipeId = "input"
    return pipeline


def service_run(bin_folder, folder, options):
    from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm

    states = cm.GetRunningStateResponseMessage
    extensions = os.path.join(folder, "extensions")
    shutil.rmtree(extensions, ignore_errors=True)
    os.makedirs(os.path.join(extensions, "aravis"))
    shutil.copy(os.path.join(bin_folder, "extensions", "aravis", "keldo_xtn_aravis.so"),
                os.path.join(extensions, "aravis"))
    with open(os.path.join(extensions, "aravis", "extension_settings.json"), "w") as settings:
        settings.write('{ "enabled": true }\n')
    port = free_port()
    environment = dict(os.environ, APPDATA=os.path.join(folder, "appdata"))
    with open(os.path.join(folder, "service_output.txt"), "w") as output:
        service = subprocess.Popen(
            [os.path.join(bin_folder, "keldo_system_service"), "--log-to-stdout", "Warning",
             "--v2-ser-net-url", f"tcp://127.0.0.1:{port}", "--v2-cmp-search-path",
             os.path.join(bin_folder, "keldo_plugins"), "--extensions-path", extensions,
             "--v2-compute-statistics-interval", "00:00:01", "--v2-pipeline", os.path.join(folder, "absent.kdp")],
            cwd=folder, env=environment, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    control = Control(f"tcp://127.0.0.1:{port}")

    def rate():
        # The frames per second of the last statistics interval.
        reply = control.request(cm.GET_CONNECTION_STATISTICS)
        entries = reply.Response.Extensions[
            cm.GetConnectionStatisticsResponseMessage.GetConnectionStatisticsResponse].ConnectionStatistics
        return sum(e.PacketsPerSecond for e in entries)

    try:
        control.request(cm.PING)
        answer = control.request(cm.SET_PIPELINE, camera_pipeline())
        if answer.Response.Errors or not control.reaches(states.RUNNINGSTATE_INITIALIZED, 30):
            raise RuntimeError(f"the pipeline was not set: {list(answer.Response.Errors)}")
        control.request(cm.START_PIPELINE)
        if not control.reaches(states.RUNNINGSTATE_RUNNING):
            raise RuntimeError("the pipeline did not start")
        time.sleep(options.warm_up)
        cpu0, faults0 = cpu_and_faults(service.pid)
        begin = time.monotonic()
        rates = []
        while time.monotonic() < begin + options.seconds:
            time.sleep(1)
            rates.append(rate())
        cpu1, faults1 = cpu_and_faults(service.pid)
        measured = (cpu1 - cpu0, faults1 - faults0, statistics.mean(rates) * (time.monotonic() - begin))
        control.request(cm.STOP_PIPELINE)
        control.reaches(states.RUNNINGSTATE_STOPPED)
        return measured
    finally:
        end(service, signal.SIGTERM, 60)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float, default=10.0, help="the measured window of each run")
    parser.add_argument("--warm-up", type=float, default=2.0, help="seconds before the window")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--width", type=int, default=1024)
    parser.add_argument("--height", type=int, default=1024)
    parser.add_argument("--format", default="RGB8")
    parser.add_argument("bin_folder")
    options = parser.parse_args()
    if not in_own_namespace():
        os.execvp("unshare", ["unshare", "-rn", sys.executable, os.path.realpath(__file__)] + sys.argv[1:])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    bin_folder = os.path.realpath(options.bin_folder)
    bytes_per_pixel = {"Mono8": 1, "Mono16": 2, "RGB8": 3}.get(options.format, 1)
    pages = options.width * options.height * bytes_per_pixel / PAGE

    with tempfile.TemporaryDirectory(prefix="keldo-aravis-cpu-") as folder:
        schema_classes(os.path.join(folder, "schemas"))
        camera = start_camera(options)
        runs = {"arv-camera-test": [], "service": []}
        try:
            for round_number in range(1, options.rounds + 1):
                for name, run in (("arv-camera-test", lambda: reference_run(options)),
                                  ("service", lambda: service_run(bin_folder, folder, options))):
                    cpu, faults, frames = run()
                    if frames < 1:
                        raise RuntimeError(f"{name} received no frame")
                    runs[name].append((cpu / frames * 1000, faults / frames, frames))
                    print(f"round {round_number}, {name}: {frames:.0f} frames, {cpu / frames * 1000:.2f} ms CPU "
                          f"and {faults / frames:.0f} page faults per frame", flush=True)
        finally:
            camera.kill()
            camera.wait()
    print(f"{options.format} {options.width}x{options.height} ({pages:.0f} pages a frame), medians of "
          f"{options.rounds} rounds of {options.seconds:g} s:")
    medians = {}
    for name, figures in runs.items():
        medians[name] = (statistics.median(f[0] for f in figures), statistics.median(f[1] for f in figures))
        print(f"  {name}: {medians[name][0]:.2f} ms CPU per frame, {medians[name][1]:.0f} page faults per "
              f"frame")
    ratio = medians["service"][0] / medians["arv-camera-test"][0]
    print(f"  CPU per frame, service / arv-camera-test: {ratio:.2f} (target at most 2.0): "
          f"{'met' if ratio <= 2.0 else 'NOT met'}")
    faults = medians["service"][1]
    print(f"  service page faults per frame: {faults:.0f} (target below {pages / 10:.0f}, a tenth of the "
          f"frame's pages): {'met' if faults < pages / 10 else 'NOT met'}")


if __name__ == "__main__":
    main()
