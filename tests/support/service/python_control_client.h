// An independent control client: Debian's python3-zmq and python3-protobuf
// with Python classes that protoc generates from our schema files into a
// temporary folder. It shares no code with the system.
#pragma once

#include "support/command_output.h"
#include "support/temporary_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

class Python_control_client
{
  public:
    // protoc: the protoc program; proto_root: the folder that holds keldo/pb/...;
    // python: Debian's interpreter.
    Python_control_client(const std::string& protoc, const std::string& proto_root, const std::string& python)
        : python_(python)
    {
        const auto gen = folder_.path() / "python";
        std::filesystem::create_directory(gen);
        std::string files;
        for (const auto& entry :
             std::filesystem::directory_iterator(proto_root + "/keldo/pb/controlmessages/v1"))
            if (entry.path().extension() == ".proto")
                files += " keldo/pb/controlmessages/v1/" + entry.path().filename().string();
        ready_ =
            std::system(("cd " + proto_root + " && " + protoc + " -I . --python_out=" + gen.string() + files)
                            .c_str()) == 0;
        std::ofstream(folder_.path() / "client.py") << script;
    }

    bool ready() const { return ready_; }

    // Sends each frame on one REQ socket and waits for its reply. A frame is
    // "ping:<id>" (a PING request built in Python), "request:<type>:<id>" (a
    // request without body), "raw:<hex bytes>" or "parts:<hex bytes>" (the
    // bytes twice, as a message of two parts).
    // server_key: the server's public key for a CURVE client, or empty.
    // One output line per frame: "reply <ResponseTo> <Type> <has PingResponse 0/1> <errors>",
    // "undecodable" or "timeout" (then the rest is skipped).
    std::vector<std::string> exchange(const std::string& endpoint, const std::vector<std::string>& frames,
                                      const std::string& server_key = std::string(),
                                      int timeout_ms = 3000) const
    {
        std::string command = python_ + " " + quoted((folder_.path() / "client.py").string()) + " " +
                              quoted((folder_.path() / "python").string()) + " " + quoted(endpoint) + " " +
                              std::to_string(timeout_ms) + " " +
                              quoted(server_key.empty() ? "-" : server_key);
        for (const auto& frame : frames)
            command += " " + quoted(frame);
        command += " 2>&1";
        std::vector<std::string> lines;
        const std::string out = command_bytes(command);
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

  private:
    // One shell word: Z85 keys hold characters that the shell would read.
    static std::string quoted(const std::string& text)
    {
        std::string word = "'";
        for (const char c : text)
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }

    static constexpr const char* script = R"(import sys
sys.path.insert(0, sys.argv[1])
import zmq
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
endpoint, timeout, server_key = sys.argv[2], int(sys.argv[3]), sys.argv[4]
context = zmq.Context()
socket = context.socket(zmq.REQ)
socket.setsockopt(zmq.LINGER, 0)
socket.setsockopt(zmq.RCVTIMEO, timeout)
if server_key != '-':
    public, secret = zmq.curve_keypair()
    socket.curve_serverkey = server_key.encode()
    socket.curve_publickey = public
    socket.curve_secretkey = secret
socket.connect(endpoint)
for frame in sys.argv[5:]:
    kind, _, value = frame.partition(':')
    if kind == 'ping':
        message = cm.MessageBase()
        message.Request.Id = int(value)
        message.Request.Type = cm.PING
        message.Request.Extensions[cm.PingRequestMessage.PingRequest].SetInParent()
        socket.send(message.SerializeToString())
    elif kind == 'request':
        message = cm.MessageBase()
        type_text, _, identifier = value.partition(':')
        message.Request.Type = int(type_text)
        message.Request.Id = int(identifier)
        socket.send(message.SerializeToString())
    elif kind == 'parts':
        socket.send_multipart([bytes.fromhex(value), bytes.fromhex(value)])
    else:
        socket.send(bytes.fromhex(value))
    try:
        reply = socket.recv()
    except zmq.Again:
        print('timeout', flush=True)
        break
    answer = cm.MessageBase()
    try:
        answer.ParseFromString(reply)
    except Exception:
        print('undecodable', flush=True)
        continue
    response = answer.Response
    has_ping = response.HasExtension(cm.PingResponseMessage.PingResponse)
    errors = '|'.join(e.Description for e in response.Errors)
    print('reply', response.ResponseTo, response.Type, int(has_ping), errors, flush=True)
socket.close(0)
context.term()
)";

    Temporary_folder folder_;
    std::string python_;
    bool ready_ = false;
};

} // namespace keldo::test
