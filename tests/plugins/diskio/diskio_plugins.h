// The recording plugins of the build, one component per call, and the
// messages and requests that the tests hand them.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/msg/base_type_message.h"

#include "support/captured_log.h"
#include "support/component/component_rpc.h"
#include "support/component/plugin_components.h"
#include "support/data/recording_files.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

inline const std::string writer_plugin = "diskio_file_writer_base_type_writer";
inline const std::string sha256_writer_plugin = "diskio_file_writer_base_type_writer_sha256";
inline const std::string location_plugin = "diskio_recording_location";
inline const std::string reader_plugin = "diskio_file_reader_base_type_reader";

inline std::shared_ptr<const cmp::Message> clock_tick()
{
    return std::make_shared<cmp::Empty_message>();
}

// The source id of a message that a component sent.
inline std::string source_id_of(const cmp::Component::Input_message& message)
{
    const auto base_type = cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
    return base_type->get_base_type_safe()->read()->sourceid();
}

inline bool logged(const Captured_log& log, const std::string& text)
{
    for (const auto& message : log.messages())
        if (message == text)
            return true;
    return false;
}

} // namespace keldo::test
