#include "keldo/ext/gst/pb/message_memory.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::ext::gst::pb
{

namespace
{

struct Held_message
{
    std::shared_ptr<keldo::cmp::msg::Base_type_safe> message;
};

void release_message(gpointer held)
{
    delete static_cast<Held_message*>(held);
}

} // namespace

GstBuffer* wrap_first_data(const std::shared_ptr<keldo::cmp::msg::Base_type_safe>& message)
{
    return wrap_data(message, 0);
}

GstBuffer* wrap_data(const std::shared_ptr<keldo::cmp::msg::Base_type_safe>& message, int index)
{
    const auto reader = message->read();
    if (index < 0 || index >= reader->data_size())
        return nullptr;
    const std::string& bytes = reader->data(index).buffer();
    GstBuffer* buffer = gst_buffer_new();
    // GStreamer takes the bytes as writable memory in its signature only:
    // the read-only flag keeps every writer to a copy.
    gpointer data = const_cast<char*>(bytes.data());
    gst_buffer_append_memory(buffer, gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, data, bytes.size(), 0,
                                                            bytes.size(), new Held_message{message},
                                                            &release_message));
    return buffer;
}

} // namespace keldo::ext::gst::pb
