// Messages of PTZ commands written as protobuf text, and frames as hex text.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/ptc/stabilizerpro/message_builder.h"

#include "support/component/plugin_components.h"
#include "support/data/hex_text.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{

namespace pbc = keldo::pb::container::v1;

// One PTZ command per text; required fields may be left out.
inline std::shared_ptr<const cmp::Message> ptz_message(const std::vector<std::string>& commands)
{
    auto container = std::make_shared<pbc::BaseType>();
    container->set_sourceid("test");
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    for (const auto& text : commands)
    {
        auto& command = *container->add_commands();
        command.set_mytype(pbc::commands::Command::PTZ);
        EXPECT_TRUE(parser.ParseFromString(text, command.MutableExtension(pbc::commands::PTZ::ptzCommand)))
            << text;
    }
    return base_type_message(container);
}

inline std::string hex(const ptc::stabilizerpro::Frame& frame)
{
    return spaced_hex_text(frame);
}

} // namespace keldo::test
