// Writes a recording as the service's recorders do: the writer node puts the
// messages into folder/stem.dat and folder/stem.idx.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

// The stem goes to the node's constructor, while the folder reaches it by message. With no
// messages given, the node is still started but nothing is written to it.
inline void write_recording(const std::filesystem::path& folder, const std::string& stem,
                            const std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>>& messages)
{
    using keldo::util::rec::Recording_message;
    // Creates missing parent folders too, and accepts a folder that is already there.
    std::filesystem::create_directories(folder);
    auto node =
        std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>(stem);
    // The node is told of the folder first, then started, and only then given messages, in the
    // order of the vector.
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, folder));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (const auto& message : messages)
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(message));
}

} // namespace keldo::test
