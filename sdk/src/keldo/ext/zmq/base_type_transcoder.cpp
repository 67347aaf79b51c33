/*
 * Turns frame bytes into a new locked container and back, with no state kept between calls.
 * Decoding fills a private object and hands it over only once it is complete.
 */
#include "keldo/ext/zmq/base_type_transcoder.h"

#include "keldo/exception.h"

#include <limits>

namespace keldo::msg::zmq
{

namespace
{
// Protobuf's array functions take an int size, so a larger one must be refused before the casts
// below.
constexpr std::size_t max_frame = static_cast<std::size_t>(std::numeric_limits<int>::max());
}

bool Base_type_transcoder::decode(const void* bytes, std::size_t size, Base_type_handle& message)
{
    if (size > max_frame)
        throw Bad_cast_to();
    auto parsed = std::make_shared<pb::container::v1::BaseType>();
    // Partial, then checked: outside bytes never abort the process.
    if (!parsed->ParsePartialFromArray(bytes, static_cast<int>(size)) || !parsed->IsInitialized())
        return false;
    message = std::make_shared<Reader_writer_safe<pb::container::v1::BaseType>>(std::move(parsed));
    return true;
}

::zmq::message_t Base_type_transcoder::encode(const Base_type_handle& message)
{
    // Held to the end, so that the container cannot change between measuring and writing and the
    // bytes fit the frame exactly.
    const auto access = message->read();
    const auto size = access->ByteSizeLong();
    if (size > max_frame)
        throw Bad_cast_to();
    ::zmq::message_t frame(size);
    access->SerializePartialToArray(frame.data(), static_cast<int>(size));
    return frame;
}

} // namespace keldo::msg::zmq
