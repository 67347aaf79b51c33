// Control frames from any client of the control socket (the service's REP
// endpoint, the events and discovery clients) and their JSON form from a
// Socket.IO server: the first byte picks the form. A frame either decodes
// into a message that encodes to a frame that decodes again, or gets the
// error answer, which must always be a complete message that decodes. A JSON
// text either fills a message or is refused with the converter's error.
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/lyr/msg/sys/control_message_tracing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{

using keldo::msg::zmq::Message_handle;
using keldo::msg::zmq::Safe_transcoder;

// Encodes the message and decodes the frame again; aborts if that fails.
void round_trip(const Message_handle& message)
{
    const auto frame = Safe_transcoder::encode(message);
    Message_handle again;
    if (!Safe_transcoder::decode(frame.data(), frame.size(), again))
        std::abort();
    (void)keldo::lyr::msg::sys::describe_control_message(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto* bytes = data + 1;
    const std::size_t length = size - 1;
    if (data[0] % 2 == 0)
    {
        Message_handle message;
        if (Safe_transcoder::decode(bytes, length, message))
        {
            (void)keldo::lyr::msg::sys::describe_control_message(message);
            round_trip(message);
        }
        else
            round_trip(Safe_transcoder::undecodable_answer(bytes, length));
        return 0;
    }
    auto message = std::make_shared<keldo::pb::controlmessages::v1::MessageBase>();
    try
    {
        keldo::ext::jsn::json_to_message(*message, reinterpret_cast<const char*>(bytes), length, true);
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    // What a bridge sends on needs only what the JSON gave; required fields
    // may be missing, which the service's decoder then answers.
    const auto handle =
        std::make_shared<keldo::Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>(std::move(message));
    const auto frame = Safe_transcoder::encode(handle);
    Message_handle again;
    if (!Safe_transcoder::decode(frame.data(), frame.size(), again))
        round_trip(Safe_transcoder::undecodable_answer(frame.data(), frame.size()));
    return 0;
}
