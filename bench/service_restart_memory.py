#!/usr/bin/python3
"""The service's resident size over STOP/START (or SET_PIPELINE) cycles.

Starts keldo_system_service from the given bin folder in a temporary folder
on a free loopback control port, sets the main job's camera pipeline
(pipelines/camera.kdp: test video, H.264, SRT Streamer and a File Writer into
a Recording Location) with an RTSP Streamer added at the application sink,
starts it, and then for each cycle:

- start: STOP_PIPELINE, START_PIPELINE;
- set: STOP_PIPELINE, SET_PIPELINE with the same pipeline again,
  START_PIPELINE;

then one viewer plays the RTSP stream for a few seconds (ffmpeg over TCP,
loopback) while the pipeline runs, and the resident size (VmRSS) is read the
given seconds after the START (and once each stop is over). The long form,
10 cycles of 120 s each, is the default; the last reading should be within
50 MB of the first:

    bench/service_restart_memory.py build/bin                  # 10 x 120 s
    bench/service_restart_memory.py --settle 10 --mode set build/bin

Prints the resident size of every cycle, the growth from the first cycle to
the last and from the second to the last, and the growth per cycle fitted
over cycles 2 to the last, and the service's CPU time per cycle; the first
cycle is the reference. With --wrap the service runs under a profiler (for
example --wrap "heaptrack -o /tmp/h"); --stopped-command runs a command on
the stopped service (gdb calling malloc_stats(), a copy of its smaps), and
--stopped-signal sends it a signal (USR2 for GStreamer's leaks tracer, with
--wrap "env GST_TRACERS=leaks GST_LEAKS_TRACER_SIG=1 GST_DEBUG=GST_TRACER:7");
the service's output is then kept beside the temporary folder, in
service_restart_memory_output.txt. A copy of an older bin folder runs with
LD_LIBRARY_PATH set to it.
"""

import argparse
import os
import shlex
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def schema_classes(folder):
    proto_root = os.path.join(ROOT, "sdk", "src")
    os.makedirs(folder)
    files = []
    for base, _, names in os.walk(os.path.join(proto_root, "keldo", "pb")):
        files += [os.path.relpath(os.path.join(base, n), proto_root) for n in names if n.endswith(".proto")]
    subprocess.run(["protoc", "-I", ".", "--python_out=" + folder] + files, cwd=proto_root, check=True,
                   stderr=subprocess.DEVNULL)
    sys.path.insert(0, folder)


def camera_pipeline(bin_folder, rtsp_port, srt_port):
    from keldo.pb.controlmessages.v1 import Pipeline_pb2 as pl

    with open(os.path.join(bin_folder, "pipelines", "camera.kdp"), "rb") as f:
        data = f.read()
    (length,) = struct.unpack("<I", data[:4])
    pipeline = pl.Pipeline()
    pipeline.ParseFromString(data[4:4 + length])
    settings = pipeline.RecordingSettings
    sink_id = None
    for definition in settings.PipelineComponents:
        if definition.ComponentType.endswith("::App_sink"):
            sink_id = definition.Id
        for prop in definition.Properties:
            if definition.ComponentType.endswith("::Srt_streamer") and prop.Key == "port":
                prop.Values[0].StringValue = str(srt_port)
            if prop.Key == "maximum_disk_usage_fraction":
                prop.Values[0].StringValue = "1"
    rtsp = settings.PipelineComponents.add()
    rtsp.ComponentType = "keldo::cmp::plg::rtsp::streamer::Rtsp_streamer"
    rtsp.Id = max(d.Id for d in settings.PipelineComponents) + 1
    rtsp.Name = "rtsp"
    for key, value in (("host_override", "127.0.0.1"), ("port", str(rtsp_port)), ("username", "viewer"),
                       ("password", "viewer")):
        added = rtsp.Properties.add()
        added.Key = key
        added.Values.add().StringValue = value
    order = sum(1 for c in settings.PipelineComponentConnections if c.FromId == sink_id)
    connection = settings.PipelineComponentConnections.add()
    connection.FromId = sink_id
    connection.ToId = rtsp.Id
    connection.Order = order
    connection.ThreadMode = pl.PipelineComponentConnection.UNKNOWN
    connection.fromPipeId = "src"
    connection.toPipeId = "input"
    return pipeline


class Control:
    def __init__(self, endpoint):
        import zmq

        self.zmq = zmq
        self.context = zmq.Context()
        self.endpoint = endpoint
        self.id = 0
        self.socket = None
        self.reconnect()

    def reconnect(self):
        if self.socket:
            self.socket.close()
        self.socket = self.context.socket(self.zmq.REQ)
        self.socket.setsockopt(self.zmq.LINGER, 0)
        self.socket.setsockopt(self.zmq.RCVTIMEO, 60000)
        self.socket.connect(self.endpoint)

    def request(self, type_value, pipeline=None):
        from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm

        self.id += 1
        message = cm.MessageBase()
        message.Request.Id = self.id
        message.Request.Type = type_value
        if pipeline is not None:
            message.Request.Extensions[cm.SetPipelineRequestMessage.SetPipelineRequest].Pipeline.CopyFrom(pipeline)
        self.socket.send(message.SerializePartialToString())
        reply = cm.MessageBase()
        try:
            reply.ParseFromString(self.socket.recv())
        except self.zmq.Again:
            self.reconnect()
            raise RuntimeError(f"no answer to request {type_value}")
        return reply

    def state(self):
        from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm

        reply = self.request(cm.GET_RUNNING_STATE)
        return reply.Response.Extensions[cm.GetRunningStateResponseMessage.GetRunningStateResponse].State

    def reaches(self, state, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.state() == state:
                return True
            time.sleep(0.1)
        return False


def view(port, seconds):
    """One viewer that plays the RTSP stream for the seconds; its frames."""
    command = ["timeout", str(seconds + 30), "ffmpeg", "-v", "error", "-rtsp_transport", "tcp",
               "-i", f"rtsp://viewer:viewer@127.0.0.1:{port}/0", "-t", str(seconds), "-f", "framemd5", "-"]
    deadline = time.monotonic() + 30
    while True:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        frames = sum(1 for line in done.stdout.splitlines() if line and not line.startswith("#"))
        if frames or time.monotonic() > deadline:
            return frames
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cycles", type=int, default=10)
    parser.add_argument("--settle", type=float, default=120.0, help="seconds from START to the reading")
    parser.add_argument("--view", type=float, default=5.0, help="seconds the viewer plays in each cycle")
    parser.add_argument("--mode", choices=["start", "set"], default="start")
    parser.add_argument("--wrap", default="", help="a command that runs the service (a profiler)")
    parser.add_argument("--stopped-signal", default="",
                        help="a signal sent to the service once each stop is over, and after a last stop "
                             "(USR2 with GStreamer's leaks tracer lists the objects made since the last one)")
    parser.add_argument("--stopped-command", default="",
                        help="a command run once each stop is over, {pid} standing for the service's "
                             "(for example gdb calling malloc_stats and malloc_trim)")
    parser.add_argument("bin_folder")
    options = parser.parse_args()
    bin_folder = os.path.realpath(options.bin_folder)

    with tempfile.TemporaryDirectory(prefix="keldo-restart-memory-") as folder:
        schema_classes(os.path.join(folder, "schemas"))
        from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm

        states = cm.GetRunningStateResponseMessage
        os.makedirs(os.path.join(folder, "recordings"))
        rtsp_port = free_port()
        pipeline = camera_pipeline(bin_folder, rtsp_port, free_port())
        control_port = free_port()
        environment = dict(os.environ, APPDATA=os.path.join(folder, "appdata"))
        arguments = shlex.split(options.wrap) + [
            os.path.join(bin_folder, "keldo_system_service"), "--log-to-stdout", "Warning",
            "--v2-ser-net-url", f"tcp://127.0.0.1:{control_port}", "--v2-discovery", "off",
            "--v2-cmp-search-path", os.path.join(bin_folder, "keldo_plugins"),
            "--v2-pipeline", os.path.join(folder, "absent.kdp")]
        output_path = os.path.join(folder, "service_output.txt")
        with open(output_path, "w") as output:
            service = subprocess.Popen(arguments, cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                                       stdout=output, stderr=subprocess.STDOUT)
        # Under a profiler the service is a child of the wrapper.
        pid = service.pid
        readings = []
        cpus = []
        try:
            control = Control(f"tcp://127.0.0.1:{control_port}")
            control.request(cm.PING)
            if options.wrap:
                children = subprocess.run(["pgrep", "-P", str(service.pid)], stdout=subprocess.PIPE,
                                          text=True).stdout.split()
                pid = int(children[-1]) if children else service.pid
            answer = control.request(cm.SET_PIPELINE, pipeline)
            if answer.Response.Errors:
                raise RuntimeError(f"SET_PIPELINE: {answer.Response.Errors}")
            for cycle in range(1, options.cycles + 1):
                if cycle > 1:
                    control.request(cm.STOP_PIPELINE)
                    if not control.reaches(states.RUNNINGSTATE_STOPPED):
                        raise RuntimeError("the pipeline did not stop")
                    stopped = rss_mib(pid)
                    if options.stopped_signal:
                        os.kill(pid, getattr(signal, "SIG" + options.stopped_signal))
                        time.sleep(1)
                    if options.stopped_command:
                        subprocess.run(options.stopped_command.replace("{pid}", str(pid)), shell=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        print(f"after the stopped command: RSS {rss_mib(pid):.1f} MiB", flush=True)
                    if options.mode == "set":
                        control.request(cm.SET_PIPELINE, pipeline)
                else:
                    stopped = 0.0
                if (cycle == 1 or options.mode == "set") and not control.reaches(
                        states.RUNNINGSTATE_INITIALIZED, 30):
                    raise RuntimeError("the pipeline was not set")
                started_at = time.monotonic()
                cpu_at_start = cpu_seconds(pid)
                control.request(cm.START_PIPELINE)
                if not control.reaches(states.RUNNINGSTATE_RUNNING):
                    raise RuntimeError("the pipeline did not start")
                frames = view(rtsp_port, options.view)
                time.sleep(max(0.0, options.settle - (time.monotonic() - started_at)))
                rss = rss_mib(pid)
                cpu = cpu_seconds(pid) - cpu_at_start
                readings.append(rss)
                cpus.append(cpu)
                print(f"cycle {cycle}: RSS {rss:.1f} MiB {options.settle:g} s after START "
                      f"(after STOP {stopped:.1f} MiB), viewer frames {frames}, "
                      f"service CPU {cpu:.1f} s", flush=True)
            if options.stopped_signal:
                control.request(cm.STOP_PIPELINE)
                control.reaches(states.RUNNINGSTATE_STOPPED)
                os.kill(pid, getattr(signal, "SIG" + options.stopped_signal))
                time.sleep(1)
        finally:
            service.send_signal(signal.SIGTERM)
            try:
                service.wait(60)
            except subprocess.TimeoutExpired:
                service.kill()
                service.wait()
            with open(output_path, errors="replace") as text:
                lines = text.read().splitlines()
            if len(readings) < options.cycles:
                print("\n".join(lines[-40:]))
            if options.wrap or options.stopped_signal:
                with open(os.path.join(os.path.dirname(folder), "service_restart_memory_output.txt"), "w") as kept:
                    kept.write("\n".join(lines) + "\n")
    print(f"service CPU per cycle: {sum(cpus) / len(cpus):.2f} s (process CPU, user and system)")
    first, last = readings[0], readings[-1]
    print(f"{options.mode} cycles: first {first:.1f} MiB, last {last:.1f} MiB, "
          f"last - first {last - first:+.1f} MiB (bound 50 MB = {50e6 / 2**20:.1f} MiB: "
          f"{'within' if last - first <= 50e6 / 2**20 else 'beyond'})")
    if len(readings) > 2:
        tail = readings[1:]
        n = len(tail)
        mean_x = (n - 1) / 2
        mean_y = sum(tail) / n
        slope = sum((x - mean_x) * (y - mean_y) for x, y in enumerate(tail)) / sum(
            (x - mean_x) ** 2 for x in range(n))
        print(f"cycles 2 to {len(readings)}: {last - readings[1]:+.1f} MiB, "
              f"fitted {slope:+.2f} MiB a cycle; last / first {last / first:.3f}")


if __name__ == "__main__":
    main()
