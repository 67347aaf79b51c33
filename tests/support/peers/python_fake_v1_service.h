// A fake System V1 control service of our own in Python (Debian's python3-zmq
// and python3-protobuf over protoc's classes of the control schemas): it
// answers every request with a response of its type, lists the given
// components and grabbers, and records which requests it got. The publisher
// binds the port after the control port.
#pragma once

#include "support/peers/python_fake_service.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <string>
#include <vector>

namespace keldo::test
{

class Python_fake_v1_service
{
  public:
    // script: fake_system_v1_service.py; names joined by commas.
    Python_fake_v1_service(const std::string& python, const std::string& script,
                           const Python_schema_classes& classes, int port, const std::string& components,
                           const std::string& grabbers)
        : endpoint_("tcp://127.0.0.1:" + std::to_string(port)),
          process_(python,
                   {script, endpoint_, "tcp://127.0.0.1:" + std::to_string(port + 1), classes.path().string(),
                    components, grabbers},
                   folder_.path())
    {
        process_.wait_for_output("ready");
    }

    const std::string& endpoint() const { return endpoint_; }
    // "<TYPE> <id>" of every request received so far.
    std::vector<std::string> requests() const { return lines_after_prefix(process_.output(), "request "); }
    std::string output() const { return process_.output(); }

  private:
    std::string endpoint_;
    Temporary_folder folder_;
    Service_process process_;
};

} // namespace keldo::test
