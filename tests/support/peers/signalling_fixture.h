// The Nice gateway's signalling server as a test peer: signalling_server.py
// under Debian's interpreter, with the Python classes of the gateway's schema
// made by protoc into a folder of the fixture's own.
#pragma once

#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace keldo::test
{

class Signalling_fixture
{
  public:
    // protoc: the protoc program; proto_root: the folder that holds
    // keldo/ext/nice/pb; script: signalling_server.py.
    Signalling_fixture(const std::string& protoc, const std::string& proto_root, std::string script,
                       int request_port, int publish_port)
        : script_(std::move(script)), request_port_(request_port), publish_port_(publish_port)
    {
        ready_ = std::system(("cd " + proto_root + " && " + protoc + " -I . --python_out=" +
                              classes_.path().string() + " keldo/ext/nice/pb/ControlMessages.proto")
                                 .c_str()) == 0;
        if (ready_)
            start();
    }

    // (Re)starts the server; false when it did not come up.
    bool start()
    {
        process_.reset();
        process_ = std::make_unique<Service_process>(
            "/usr/bin/python3",
            std::vector<std::string>{"-u", script_, classes_.path().string(),
                                     "tcp://127.0.0.1:" + std::to_string(request_port_),
                                     "tcp://127.0.0.1:" + std::to_string(publish_port_)},
            run_.path());
        ready_ = process_->wait_for_output("ready");
        return ready_;
    }
    // Kills the server.
    void kill() { process_.reset(); }

    bool ready() const { return ready_; }
    // What it printed since its last start.
    std::string output() const { return process_ ? process_->output() : std::string(); }
    bool wait_for(const std::string& text) const { return process_ && process_->wait_for_output(text); }

  private:
    std::string script_;
    int request_port_;
    int publish_port_;
    Temporary_folder classes_;
    Temporary_folder run_;
    std::unique_ptr<Service_process> process_;
    bool ready_ = false;
};

} // namespace keldo::test
