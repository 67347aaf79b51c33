// The PTZ parser plugin: raw text into PTZ commands and PTZ commands into
// serial commands, between pipes.
#include "handler/ptz_test_support.h"

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/SerialCommand.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"

#include <gtest/gtest.h>

namespace
{

using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;

std::shared_ptr<keldo::cmp::Component> parser(const std::string& in, const std::string& out)
{
    auto component = create_plugin("ptz_parser", "parser");
    set_value(*component, "protocol_in", in);
    set_value(*component, "protocol_out", out);
    EXPECT_TRUE(component->initialize_component({}));
    EXPECT_TRUE(component->start_component());
    return component;
}

std::shared_ptr<const keldo::cmp::Message>
text_message(const std::vector<std::string>& buffers,
             pbc::data::Codec::CodecType type = pbc::data::Codec::TEXT)
{
    auto container = std::make_shared<pbc::BaseType>();
    container->set_sourceid("raw");
    for (const auto& buffer : buffers)
    {
        auto& data = *container->add_data();
        data.set_buffer(buffer);
        data.mutable_metadata()->mutable_codec()->set_majortype(type);
    }
    return base_type_message(container);
}

std::shared_ptr<const keldo::cmp::Message> ptz_message(const std::vector<std::string>& commands)
{
    auto container = std::make_shared<pbc::BaseType>();
    container->set_sourceid("kld");
    for (const auto& c : commands)
    {
        auto& command = *container->add_commands();
        command.set_mytype(pbc::commands::Command::PTZ);
        *command.MutableExtension(pbc::commands::PTZ::ptzCommand) = ptz(c);
    }
    return base_type_message(container);
}

const pbc::BaseType& container_of(const keldo::cmp::Component::Input_message& message)
{
    return *keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message)
                ->get_base_type_safe()
                ->read();
}

bool deliver(keldo::cmp::Component& component, const std::string& pipe,
             const std::shared_ptr<const keldo::cmp::Message>& message)
{
    return component.receive(pipe, message, keldo::cmp::Delivery_record{});
}

class Ptz_parser_test : public ::testing::Test
{
  protected:
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
};

TEST_F(Ptz_parser_test, ascii_text_on_raw_in_gives_one_command_per_line)
{
    auto component = parser("Ascii", "None");
    Component_outputs outputs(*component);
    EXPECT_TRUE(deliver(*component, "raw_in", text_message({"LEFT 5\n"})));
    ASSERT_EQ(outputs.on("kld_out").size(), 1u);
    const auto& first = container_of(outputs.on("kld_out")[0]);
    EXPECT_EQ(first.sourceid(), "parser");
    ASSERT_EQ(first.commands_size(), 1);
    EXPECT_EQ(first.commands(0).mytype(), pbc::commands::Command::PTZ);
    EXPECT_EQ(
        text_of(first.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand)),
        text_of(ptz("Orientation { MyOrientation: LEFT Quantity: 5 Units { UnitValue: Unknown } Offset: "
                    "RELATIVE_OFFSET }")));

    // Two lines give two messages; a line cut between messages gives its
    // command with the second; other data and serial commands are passed over.
    outputs.clear();
    EXPECT_TRUE(deliver(*component, "raw_in", text_message({"STOP\nRIGHT 1\n", "UP"})));
    EXPECT_EQ(outputs.on("kld_out").size(), 2u);
    EXPECT_TRUE(deliver(*component, "raw_in", text_message({"LEFT 9\n"}, pbc::data::Codec::MEDIA)));
    EXPECT_TRUE(deliver(*component, "raw_in", ptz_message({"Stop: true"})));
    EXPECT_EQ(outputs.on("kld_out").size(), 2u);
    EXPECT_TRUE(deliver(*component, "raw_in", text_message({" 2\n"})));
    ASSERT_EQ(outputs.on("kld_out").size(), 3u);
    EXPECT_EQ(
        text_of(
            container_of(outputs.on("kld_out")[2]).commands(0).GetExtension(pbc::commands::PTZ::ptzCommand)),
        text_of(ptz("Orientation { MyOrientation: UP Quantity: 2 Units { UnitValue: Unknown } Offset: "
                    "RELATIVE_OFFSET }")));
    EXPECT_TRUE(outputs.on("raw_out").empty());
}

TEST_F(Ptz_parser_test, ptz_commands_on_kld_in_leave_as_serial_commands_with_the_hardware_id)
{
    auto component = parser("None", "Pelco_d");
    Component_outputs outputs(*component);
    EXPECT_TRUE(
        deliver(*component, "kld_in",
                ptz_message({"Id: \"7\" Orientation { MyOrientation: LEFT Quantity: 0.5 }", "Stop: true"})));
    const auto raw = outputs.on("raw_out");
    ASSERT_EQ(raw.size(), 2u);
    const auto& first = container_of(raw[0]);
    ASSERT_EQ(first.commands_size(), 1);
    EXPECT_EQ(first.commands(0).mytype(), pbc::commands::Command::SERIAL);
    EXPECT_EQ(first.commands(0).GetExtension(pbc::commands::SerialCommand::command).buffer(),
              std::string("\xff\x01\x00\x04\x1f\x00\x24", 7));
    EXPECT_EQ(
        container_of(raw[1]).commands(0).GetExtension(pbc::commands::SerialCommand::command).buffer().size(),
        14u);
    // Text on raw_in is passed over without an incoming protocol.
    EXPECT_TRUE(deliver(*component, "raw_in", text_message({"LEFT 5\n"})));
    EXPECT_TRUE(outputs.on("kld_out").empty());
}

TEST_F(Ptz_parser_test, an_ascii_command_with_nothing_to_write_sends_nothing)
{
    auto component = parser("None", "Ascii");
    Component_outputs outputs(*component);
    EXPECT_TRUE(deliver(*component, "kld_in", ptz_message({"Id: \"1\" Preset { Value: 2 }"})));
    EXPECT_TRUE(outputs.on("raw_out").empty());
    EXPECT_TRUE(deliver(*component, "kld_in", ptz_message({"ButtonIdPressed: \"b\""})));
    ASSERT_EQ(outputs.on("raw_out").size(), 1u);
}

TEST_F(Ptz_parser_test, visca_and_hp_etvc_select_no_handler_and_say_so_once)
{
    Captured_log log;
    auto component = parser("VISCA", "HP_ETVC");
    Component_outputs outputs(*component);
    EXPECT_TRUE(deliver(*component, "raw_in", text_message({"\x90\x51\xff"})));
    EXPECT_TRUE(deliver(*component, "kld_in", ptz_message({"Stop: true"})));
    EXPECT_EQ(outputs.count(), 0u);
    int warnings = 0;
    for (const auto& line : log.lines())
        warnings += line.find("[Warning]") != std::string::npos &&
                    line.find("PTZ parser 'parser'") != std::string::npos;
    EXPECT_EQ(warnings, 2) << testing::PrintToString(log.lines());
    EXPECT_TRUE(
        log.contains("PTZ parser 'parser': The incoming protocol VISCA needs a serial port; the PTZ parser "
                     "passes that side's messages over."));
}

} // namespace
