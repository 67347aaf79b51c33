// The items that tests push through a loaded transformer, and what one push
// emits.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data.h"
#include "keldo/tsf/transformer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

// A message whose item 1 holds the bytes (item 0 has none).
inline std::shared_ptr<keldo::pb::container::v1::BaseType> frame_message(const std::string& bytes)
{
    auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
    // Left without a buffer so that the bytes land at index 1, the default index of frame_item().
    // Index 0 thus gives a test an entry without bytes.
    message->add_data();
    message->add_data()->set_buffer(bytes);
    return message;
}

// The item refers to one entry of the message by index; the message is handed over whole in a new
// container.
inline std::shared_ptr<keldo::tsf::Data> message_item(std::shared_ptr<keldo::pb::container::v1::BaseType> message,
                                                      int index)
{
    return keldo::tsf::make_message_data_item(std::make_shared<keldo::tsf::Data_container>(std::move(message)),
                                              index);
}

inline std::shared_ptr<keldo::tsf::Data> frame_item(const std::string& bytes, int index = 1)
{
    return message_item(frame_message(bytes), index);
}

// Returns what comes out between connecting and disconnecting, in order; an empty list means that
// the push emitted nothing in that time.
inline std::vector<std::shared_ptr<keldo::tsf::Data>> emitted(keldo::tsf::Transformer& transformer,
                                                              const std::shared_ptr<keldo::tsf::Data>& item)
{
    std::vector<std::shared_ptr<keldo::tsf::Data>> items;
    const auto connection = transformer.output().connect(
        [&](const std::shared_ptr<keldo::tsf::Data>& data) { items.push_back(data); });
    transformer.push(item);
    // The slot refers to the local vector, so it must be gone before the function returns. It also
    // keeps a later call on the same transformer from filling this list.
    connection.disconnect();
    return items;
}

} // namespace keldo::test
