// Sends one control request to a service and prints its answer:
//
//   keldo_control_request <endpoint> <request type> [<seconds to wait>]
//
// The request type is a MessageType name (START_RECORDING) or its number (63);
// the request carries the type's empty request body. The exit status is 0 for
// an answer without errors, 1 otherwise.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/text_format.h>

#include <zmq.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
namespace cm = keldo::pb::controlmessages::v1;
namespace gp = google::protobuf;

// The number of a MessageType name or of a decimal text; -1 for neither.
int request_type(const std::string& text)
{
    const gp::EnumDescriptor* types = cm::MessageType_descriptor();
    if (const gp::EnumValueDescriptor* value = types->FindValueByName(text))
        return value->number();
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < 0 || number > 1000)
        return -1;
    return types->FindValueByNumber(static_cast<int>(number)) ? static_cast<int>(number) : -1;
}

std::string request_for(int type)
{
    cm::MessageBase message;
    cm::RequestBase& request = *message.mutable_request();
    request.set_id(1);
    request.set_type(static_cast<cm::MessageType>(type));
    // The body is the extension whose number is the type, where there is one.
    if (const gp::FieldDescriptor* body =
            gp::DescriptorPool::generated_pool()->FindExtensionByNumber(cm::RequestBase::descriptor(), type))
        request.GetReflection()->MutableMessage(&request, body);
    return message.SerializePartialAsString();
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3 || argc > 4)
    {
        std::cerr << "usage: keldo_control_request <endpoint> <request type> [<seconds to wait>]\n";
        return 2;
    }
    const int type = request_type(argv[2]);
    if (type < 0)
    {
        std::cerr << "keldo_control_request: no request type " << argv[2] << '\n';
        return 2;
    }
    const int wait_ms = argc == 4 ? std::atoi(argv[3]) * 1000 : 10000;

    zmq::context_t context(1);
    zmq::socket_t socket(context, zmq::socket_type::req);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::rcvtimeo, wait_ms);
    socket.connect(argv[1]);
    const std::string request = request_for(type);
    socket.send(zmq::buffer(request), zmq::send_flags::none);
    zmq::message_t reply;
    if (!socket.recv(reply, zmq::recv_flags::none))
    {
        std::cerr << "keldo_control_request: no answer from " << argv[1] << '\n';
        return 1;
    }
    cm::MessageBase answer;
    if (!answer.ParsePartialFromArray(reply.data(), static_cast<int>(reply.size())) || !answer.has_response())
    {
        std::cerr << "keldo_control_request: the answer holds no response\n";
        return 1;
    }
    std::string text;
    gp::TextFormat::PrintToString(answer.response(), &text);
    std::cout << text;
    return answer.response().errors_size() == 0 ? 0 : 1;
}
