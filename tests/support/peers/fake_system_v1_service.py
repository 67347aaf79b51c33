"""A fake System V1 control service for the GUI's tests, built on Debian's
python3-zmq and python3-protobuf over the schema classes that protoc made:
a REP socket answering every request with a response of the request's type
and id (component and grabber lists filled from the command line) and a PUB
socket that publishes nothing. Prints 'ready', then 'request <TYPE> <id>' for
every request it gets.

Arguments: control endpoint, events endpoint, schema class folder,
comma-separated component names, comma-separated grabber names."""
import sys

import zmq

control, events, schemas, components, grabbers = sys.argv[1:6]
sys.path.insert(0, schemas)
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm  # noqa: E402
from keldo.pb.controlmessages.v1 import GrabberPlugin_pb2 as gp  # noqa: E402

components = [c for c in components.split(',') if c]
grabbers = [g for g in grabbers.split(',') if g]


def fill_components(response):
    body = response.Extensions[cm.ListPipelineComponentsResponseMessage.ListPipelineComponentsResponse]
    for name in components:
        plugin = body.PipelineComponentPlugins.add()
        plugin.Name = name
        plugin.DisplayName = name
        plugin.IsReceiving = True
        plugin.IsSending = True


def fill_grabbers(response):
    body = response.Extensions[cm.ListGrabberPluginsResponseMessage.ListGrabberPluginsResponse]
    for name in grabbers:
        grabber = body.GrabberPlugins.add()
        grabber.Name = name
        grabber.DisplayName = name
        grabber.CanReceive = False
        enabled = grabber.SupportedProperties.add()
        enabled.Name = 'Enabled'
        enabled.ValueType = gp.GrabberPropertyDefinition.BOOLEAN
        enabled.Required = False
        enabled.DefaultValue = 'True'
        host = grabber.SupportedProperties.add()
        host.Name = 'Host'
        host.ValueType = gp.GrabberPropertyDefinition.STRING
        host.Required = True
        host.DefaultValue = '127.0.0.1'


context = zmq.Context()
rep = context.socket(zmq.REP)
pub = context.socket(zmq.PUB)
for s in (rep, pub):
    s.setsockopt(zmq.LINGER, 0)
rep.bind(control)
pub.bind(events)
print('ready', flush=True)
while True:
    data = rep.recv()
    request = cm.MessageBase()
    answer = cm.MessageBase()
    try:
        request.ParseFromString(data)
    except Exception:  # an undecodable frame still gets an answer
        rep.send(answer.SerializeToString())
        continue
    if request.HasField('Request'):
        kind = request.Request.Type
        print('request', cm.MessageType.Name(kind), request.Request.Id, flush=True)
        response = answer.Response
        response.ResponseTo = request.Request.Id
        response.Type = kind
        if kind == cm.LIST_PIPELINE_COMPONENTS:
            fill_components(response)
        elif kind == cm.LIST_GRABBER_PLUGINS:
            fill_grabbers(response)
    rep.send(answer.SerializeToString())
