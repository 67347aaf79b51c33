# A fake System V2 service for the batch link, written with Debian's
# python3-zmq and the Python classes that protoc made from the schema files
# (no code of the system): a REP control socket and a PUB events socket at the
# next port. It keeps a pipeline running state, answers PING, SET_PIPELINE,
# GET_RUNNING_STATE, START_PIPELINE and STOP_PIPELINE, and on a start
# "records": it writes <stem>.idx and <stem>.dat into a recording folder below
# the writer's recording_location_directory, then stops after a moment.
#
#   fake_system_v2.py <classes> <control> <events> <flags>
#
# Flags (comma separated, "-" for none):
#   no_events         never publishes
#   stay_initialized  a start leaves the pipeline initialised
#   produce_none      a run writes nothing
#   silent            answers nothing
#   stale_stopped     starts STOPPED; a set takes effect 1.5 s after its answer,
#                     with a STOPPED event published in between
#   run_until_stop    a started pipeline runs until STOP_PIPELINE
# Prints "ready" and then "request <type> <id>" for every request.
import os
import sys
import threading
import time

sys.path.insert(0, sys.argv[1])
import zmq
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
from keldo.pb.controlmessages.v1 import Events_pb2 as ev

control, events, flags = sys.argv[2], sys.argv[3], set(sys.argv[4].split(","))
WRITER = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer"
READER = "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader"

context = zmq.Context()
rep = context.socket(zmq.REP)
pub = context.socket(zmq.PUB)
for s in (rep, pub):
    s.setsockopt(zmq.LINGER, 0)
rep.bind(control)
pub.bind(events)
lock = threading.Lock()
state = {"value": 3 if "stale_stopped" in flags else 0, "pipeline": None, "run": 0}


def publish(value):
    if "no_events" in flags:
        return
    message = cm.MessageBase()
    event = message.Events.add()
    event.Type = ev.NEW_PIPELINE_STATE
    event.NewPipelineStateEvent.State = value
    event.NewPipelineStateEvent.RecordingState = 0
    with lock:
        pub.send(message.SerializeToString())


def set_state(value):
    state["value"] = value
    publish(value)


def properties(pipeline, component_type):
    for component in pipeline.RecordingSettings.PipelineComponents:
        if component.ComponentType == component_type:
            return {p.Key: p.Values[0].StringValue for p in component.Properties if len(p.Values) == 1}
    return {}


def record_and_stop(run):
    time.sleep(0.3)
    if "produce_none" not in flags and state["pipeline"] is not None:
        writer = properties(state["pipeline"], WRITER)
        reader = properties(state["pipeline"], READER)
        folder = os.path.join(writer.get("recording_location_directory", "."), "2026.12.19-10.00.0%d" % run)
        os.makedirs(folder, exist_ok=True)
        for extension in (".idx", ".dat"):
            with open(os.path.join(folder, writer.get("filename_stem", "out") + extension), "w") as f:
                f.write("%s/%s%s\n" % (reader.get("recording_directory"), reader.get("filename_stem"), extension))
    if "run_until_stop" not in flags:
        set_state(3)


def take_effect():
    time.sleep(1.5)
    set_state(2)


print("ready", flush=True)
while True:
    data = rep.recv()
    request = cm.MessageBase()
    try:
        request.ParseFromString(data)
    except Exception:
        # Not ours (a stray peer on a reused port): answer and go on.
        print("unreadable request", flush=True)
        rep.send(b"")
        continue
    kind, number = request.Request.Type, request.Request.Id
    print("request %d %d" % (kind, number), flush=True)
    if "silent" in flags:
        continue
    reply = cm.MessageBase()
    reply.Response.ResponseTo = number
    reply.Response.Type = kind
    after = None
    if kind == cm.SET_PIPELINE:
        state["pipeline"] = request.Request.Extensions[cm.SetPipelineRequestMessage.SetPipelineRequest].Pipeline
        if "stale_stopped" in flags:
            after = lambda: (publish(3), threading.Thread(target=take_effect).start())
        else:
            after = lambda: set_state(2)
    elif kind == cm.GET_RUNNING_STATE:
        body = reply.Response.Extensions[cm.GetRunningStateResponseMessage.GetRunningStateResponse]
        body.State = state["value"]
        body.RecordingState = 0
    elif kind == cm.START_PIPELINE and state["value"] == 2 and "stay_initialized" not in flags:
        state["run"] += 1
        set_state(1)
        threading.Thread(target=record_and_stop, args=(state["run"],)).start()
    elif kind == cm.STOP_PIPELINE and state["value"] == 1:
        after = lambda: set_state(3)
    rep.send(reply.SerializeToString())
    if after:
        after()
