#!/usr/bin/python3
"""The service's start and idle cost, for one or more build folders.

Starts keldo_system_service from each given bin folder in turn (runs
alternate between the folders, so that the load of a shared machine falls on
all of them alike), each time in a fresh temporary folder on a free loopback
control port with discovery off and no pipeline, and measures:

- start: from the program's start until it logs "System_v2_layer: Running."
  (wall time, and the process's CPU time, user and system, at that moment);
- idle: after the given seconds of idling, its resident size (VmRSS) and its
  proportional set size (Pss, smaps_rollup), and its CPU time since the start;
- which of the build's libraries it has mapped then.

Prints every run and the medians per folder; the first folder is the
reference of the ratios.

    bench/service_idle.py [--runs 7] [--idle 5] <bin folder> [<bin folder>...]
"""

import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def free_port_pair():
    for _ in range(50):
        with socket.socket() as first:
            first.bind(("127.0.0.1", 0))
            port = first.getsockname()[1]
            with socket.socket() as second:
                try:
                    second.bind(("127.0.0.1", port + 1))
                except OSError:
                    continue
        return port
    raise RuntimeError("no free pair of loopback ports")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def status_kib(pid, key, path="status"):
    with open(f"/proc/{pid}/{path}") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def mapped_libraries(pid, bin_folder):
    names = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if path.startswith(bin_folder + "/") and ".so" in path:
                names.add(os.path.basename(path))
    return names


def one_run(bin_folder, idle):
    with tempfile.TemporaryDirectory(prefix="keldo-idle-") as folder:
        port = free_port_pair()
        output_path = os.path.join(folder, "service_output.txt")
        input_path = os.path.join(folder, "no_input.txt")
        open(input_path, "w").close()
        environment = dict(os.environ, APPDATA=os.path.join(folder, "appdata"))
        arguments = [os.path.join(bin_folder, "keldo_system_service"), "--log-to-stdout", "Info",
                     "--v2-ser-net-url", f"tcp://127.0.0.1:{port}", "--v2-discovery", "off",
                     "--v2-pipeline", os.path.join(folder, "absent.kdp")]
        with open(output_path, "w") as output, open(input_path) as no_input:
            begin = time.monotonic()
            service = subprocess.Popen(arguments, cwd=folder, env=environment, stdin=no_input,
                                       stdout=output, stderr=subprocess.STDOUT)
        try:
            start_wall = None
            while time.monotonic() - begin < 60:
                with open(output_path, errors="replace") as text:
                    if "System_v2_layer: Running." in text.read():
                        start_wall = time.monotonic() - begin
                        start_cpu = cpu_seconds(service.pid)
                        break
                if service.poll() is not None:
                    break
                time.sleep(0.005)
            if start_wall is None:
                raise RuntimeError(f"{bin_folder}: the service did not start")
            time.sleep(idle)
            run = {
                "start_wall": start_wall,
                "start_cpu": start_cpu,
                "idle_cpu": cpu_seconds(service.pid),
                "rss_mib": status_kib(service.pid, "VmRSS") / 1024,
                "pss_mib": status_kib(service.pid, "Pss", "smaps_rollup") / 1024,
                "libraries": mapped_libraries(service.pid, bin_folder),
            }
        finally:
            service.send_signal(signal.SIGTERM)
            try:
                service.wait(30)
            except subprocess.TimeoutExpired:
                service.kill()
                service.wait()
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle", type=float, default=5.0)
    parser.add_argument("folders", nargs="+")
    options = parser.parse_args()
    folders = [os.path.realpath(f) for f in options.folders]
    runs = {f: [] for f in folders}
    for number in range(options.runs):
        for folder in folders:
            run = one_run(folder, options.idle)
            runs[folder].append(run)
            print(f"run {number + 1} {folder}: start {run['start_wall']:.3f} s wall, "
                  f"{run['start_cpu']:.2f} s CPU; idle RSS {run['rss_mib']:.1f} MiB, "
                  f"PSS {run['pss_mib']:.1f} MiB, CPU {run['idle_cpu']:.2f} s", flush=True)
    keys = ["start_wall", "start_cpu", "rss_mib", "pss_mib", "idle_cpu"]
    medians = {f: {k: statistics.median(r[k] for r in runs[f]) for k in keys} for f in folders}
    reference = medians[folders[0]]
    for folder in folders:
        m = medians[folder]
        ratios = ", ".join(f"{k} {m[k] / reference[k]:.3f}" for k in keys if reference[k])
        libraries = sorted(set().union(*(r["libraries"] for r in runs[folder])))
        keldo = [name for name in libraries if name.startswith("libkeldo")]
        print(f"median of {options.runs} runs, {folder}: start {m['start_wall']:.3f} s wall, "
              f"{m['start_cpu']:.2f} s CPU; idle RSS {m['rss_mib']:.1f} MiB, PSS {m['pss_mib']:.1f} MiB, "
              f"CPU {m['idle_cpu']:.2f} s")
        print(f"  against {folders[0]}: {ratios}")
        print(f"  {len(libraries)} libraries of the build mapped; SDK: {' '.join(keldo)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
