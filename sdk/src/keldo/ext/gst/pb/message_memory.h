// GStreamer buffers over the bytes of container messages, without a copy:
// the buffer's one memory wraps the bytes read-only and holds the message
// until GStreamer frees the memory. The release is code of this library, so
// it never needs the component that pushed the buffer (nor its plugin).
#pragma once

#include "keldo/cmp/msg/base_type_message.h"

#include <gst/gst.h>

#include <memory>

namespace keldo::ext::gst::pb
{

// A new buffer of one read-only memory over the Buffer bytes of the
// message's first Data item (size 0 when the item has none), or null when
// the message has no Data item. The caller owns the buffer; the message is
// released once, when GStreamer frees the memory. Messages are read-only
// once sent: the bytes must not change while the memory lives.
GstBuffer* wrap_first_data(std::shared_ptr<keldo::cmp::msg::Base_type_safe> message);

// The same over the Data item at the index (null when there is none).
GstBuffer* wrap_data(std::shared_ptr<keldo::cmp::msg::Base_type_safe> message, int index);

} // namespace keldo::ext::gst::pb
