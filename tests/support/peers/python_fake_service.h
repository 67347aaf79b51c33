// A fake control service of our own in Python (Debian's python3-zmq, no
// schema classes): a REP socket that records the bytes of every request it
// gets and answers each with the same bytes, and a PUB socket at the port
// after it. It shares no code with the system.
#pragma once

#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

// The rest of every line of the output that begins with the prefix.
inline std::vector<std::string> lines_after_prefix(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

class Python_fake_service
{
  public:
    // control: "tcp://127.0.0.1:<port>"; the publisher binds the next port.
    // server_secret_key: a Z85 secret key makes both sockets CURVE servers.
    Python_fake_service(const std::string& python, const std::string& control, int port,
                        const std::string& server_secret_key = std::string())
        : process_(python,
                   {"-c", script, control, "tcp://127.0.0.1:" + std::to_string(port + 1),
                    server_secret_key.empty() ? "-" : server_secret_key},
                   folder_.path())
    {
        process_.wait_for_output("ready");
    }

    // The hex text of every request received so far.
    std::vector<std::string> requests() const { return lines_after_prefix(process_.output(), "request "); }

  private:
    static constexpr const char* script = R"(import sys, zmq
control, events, secret = sys.argv[1], sys.argv[2], sys.argv[3]
context = zmq.Context()
rep = context.socket(zmq.REP)
pub = context.socket(zmq.PUB)
for s in (rep, pub):
    s.setsockopt(zmq.LINGER, 0)
    if secret != '-':
        s.curve_server = True
        s.curve_secretkey = secret.encode()
rep.bind(control)
pub.bind(events)
print('ready', flush=True)
while True:
    request = rep.recv()
    print('request', request.hex(), flush=True)
    rep.send(request)
)";

    Temporary_folder folder_;
    Service_process process_;
};

} // namespace keldo::test
