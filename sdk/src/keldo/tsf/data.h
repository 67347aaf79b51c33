// One data item that travels between sources, transformers and sinks: a
// whole container message, one data item of it, or a byte buffer that a
// transformer produced. Items are shared, never changed once made.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::tsf
{

// The lockable holder of a container message, as messages carry it.
using Data_container = cmp::msg::Base_type_safe;

struct Data
{
    // Which members carry the data; the numbers are also the values of the
    // description key "transport".
    enum class Type : std::int32_t
    {
        // A whole container: index -1, buffer empty.
        Message = 0,
        // One item of the container's repeated field Data, at the index.
        Message_data = 1,
        // Bytes a transformer produced (images: tightly packed rows); no container.
        Buffer = 2,
    };

    Type type = Type::Message;
    std::shared_ptr<Data_container> container;
    // For Message_data the position in the container's Data; -1 otherwise.
    std::int32_t index = -1;
    // For Buffer the bytes; empty otherwise.
    std::string buffer;

    // The container under its shared lock, held while the result lives;
    // without a container throws std::system_error (operation not
    // permitted), as locking no mutex does.
    Data_container::reader_type read() const;
};

// The container under its shared lock; an empty holder throws as Data::read does.
Data_container::reader_type read_container(const std::shared_ptr<Data_container>& container);

// One item per type. An empty container pointer throws keldo::Invalid_pointer.
std::shared_ptr<Data> make_message_item(std::shared_ptr<Data_container> container);
std::shared_ptr<Data> make_message_data_item(std::shared_ptr<Data_container> container, std::int32_t index);
// Takes the bytes over without copying them.
std::shared_ptr<Data> make_buffer_item(std::string buffer);

// A container in a new holder, as a Message item (an empty pointer throws
// keldo::Invalid_pointer).
std::shared_ptr<Data> make_base_type_data(std::shared_ptr<cmp::msg::Base_type> base_type);

} // namespace keldo::tsf
