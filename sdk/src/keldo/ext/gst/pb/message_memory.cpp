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

GstBuffer* wrap_first_data(std::shared_ptr<keldo::cmp::msg::Base_type_safe> message)
{
    return wrap_data(std::move(message), 0);
}

GstBuffer* wrap_data(std::shared_ptr<keldo::cmp::msg::Base_type_safe> message, int index)
{
    gpointer data = nullptr;
    std::size_t size = 0;
    {
        const auto reader = message->read();
        if (index < 0 || index >= reader->data_size())
            return nullptr;
        const std::string& bytes = reader->data(index).buffer();
        // GStreamer takes the bytes as writable memory in its signature only:
        // the read-only flag keeps every writer to a copy.
        data = const_cast<char*>(bytes.data());
        size = bytes.size();
    }
    return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, data, size, 0, size,
                                       new Held_message{std::move(message)}, &release_message);
}

} // namespace keldo::ext::gst::pb
