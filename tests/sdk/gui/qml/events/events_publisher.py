# A system's event publisher played by Debian's python3-zmq and the Python
# classes of the control-message schemas: an XPUB socket bound at the
# endpoint that waits for its first subscriber, sends one frame that is no
# control message, then control messages with events, each printed as
# "sent <hex>" once it went out.
#
#   events_publisher.py <generated folder> <endpoint> <count> <plain|curve>
#
# count > 0: that many messages, then it idles; 0: one message every 50 ms
# for as long as it runs. With curve it is a CURVE server of a fresh key
# pair and first prints "public <Z85 key>".
import sys
import time

sys.path.insert(0, sys.argv[1])
import zmq
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
from keldo.pb.controlmessages.v1 import Events_pb2 as ev

endpoint, count, mode = sys.argv[2], int(sys.argv[3]), sys.argv[4]
context = zmq.Context()
socket = context.socket(zmq.XPUB)
socket.setsockopt(zmq.LINGER, 0)
if mode == 'curve':
    public, secret = zmq.curve_keypair()
    socket.curve_server = True
    socket.curve_secretkey = secret
    print('public', public.decode(), flush=True)
socket.bind(endpoint)
print('bound', flush=True)
socket.recv()
socket.send(b'\xff\x00\x17 no control message')


def message(index):
    m = cm.MessageBase()
    log = m.Events.add()
    log.Type = ev.LOG_MESSAGE
    log.LogMessageEvent.Message = 'event %d' % index
    log.LogMessageEvent.Tag.append('tag-%d' % index)
    if index % 2:
        state = m.Events.add()
        state.Type = ev.NEW_PIPELINE_STATE
        state.NewPipelineStateEvent.State = ev.NewPipelineStateEventMessage.RUNNINGSTATE_RUNNING
        state.NewPipelineStateEvent.RecordingState = ev.NewPipelineStateEventMessage.RECORDINGSTATE_STOPPED
    return m.SerializeToString()


index = 0
while count == 0 or index < count:
    data = message(index)
    socket.send(data)
    print('sent', data.hex(), flush=True)
    index += 1
    if count == 0:
        time.sleep(0.05)
while True:
    time.sleep(1)
