// The Milestone PTZ Filter plugin of the build: repeated commands dropped,
// idle motion stripped, everything else passed on as derived from its input.
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/component/probe_component.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

namespace
{

using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;

// Log text the filter writes when it drops a message. The test searches for it as a part of the
// log, so other log output does no harm.
const std::string dropped = "Milestone Filter :: Dropped double message";

// Parses the text into a fresh message with SourceId already set, so a test's text must not set
// SourceId again: the parser refuses a singular field given twice. Partial messages are allowed
// because the short texts leave required fields out. A text that does not parse fails the test
// with the text shown, but the message is still returned.
std::shared_ptr<pbc::BaseType> container(const std::string& text)
{
    auto c = std::make_shared<pbc::BaseType>();
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    EXPECT_TRUE(parser.ParseFromString("SourceId: \"onvif\" " + text, c.get())) << text;
    return c;
}

// The text of a message holding one PTZ command per text.
std::string ptz_commands(const std::vector<std::string>& commands)
{
    std::string text;
    // Each text gets a Commands entry of its own, and the trailing space lets callers append
    // further fields such as Sensors.
    for (const auto& c : commands)
        text += "Commands { MyType: PTZ [keldo.pb.container.v1.commands.PTZ.ptzCommand] { " + c + " } } ";
    return text;
}

// The text comes out on one line in field-number order, not in the order of the input, so expected
// strings must follow that order. A command without the PTZ extension gives an empty string.
std::string ptz_of(const pbc::BaseType& message, int index = 0)
{
    return message.commands(index).GetExtension(pbc::commands::PTZ::ptzCommand).ShortDebugString();
}

// gtest builds a new fixture for each test, so the command a filter remembers cannot leak from one
// test into the next.
class Milestone_filter_test : public ::testing::Test
{
  protected:
    // The outputs are attached before the filter is initialized and started, so nothing it sends
    // from then on is missed. The initializers rely on filter_ being declared before outputs_.
    Milestone_filter_test() : filter_(create_plugin("ptz_filter_milestone", "filter")), outputs_(*filter_)
    {
        EXPECT_TRUE(filter_->initialize_component({}));
        EXPECT_TRUE(filter_->start_component());
    }

    // What the filter sent for the message, or null.
    std::shared_ptr<const pbc::BaseType> pass(const std::string& text)
    {
        // A drop is recognized by an unchanged output count. This works only because the filter
        // sends its output before receive() returns.
        const std::size_t before = outputs_.count();
        const auto input = base_type_message(container(text));
        EXPECT_TRUE(filter_->receive("input", input, keldo::cmp::Delivery_record{}));
        if (outputs_.count() == before)
            return nullptr;
        const auto output = outputs_.on("output").back();
        // The values are compared, not the pointers: what is sent must carry the synchronization
        // timestamp of the message it came from.
        EXPECT_EQ(*output->get_synchronization_timestamp(), *input->get_synchronization_timestamp());
        // The caller gets its own copy, independent of the message the filter sent.
        return std::make_shared<pbc::BaseType>(
            *keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(output)
                 ->get_base_type_safe()
                 ->read());
    }

    // Declared first so that the I/O context exists before the filter is created and is released
    // after it.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    std::shared_ptr<keldo::cmp::Component> filter_;
    Component_outputs outputs_;
};

// The steps depend on each other, since each passed command becomes the one the next is compared
// with. The two commands differ just in Quantity, 0.5 against 0.6, which is enough to count as a
// new command.
TEST_F(Milestone_filter_test, drops_only_a_repeat_of_the_last_command_passed)
{
    Captured_log log;
    const std::string a = "Orientation { MyOrientation: LEFT Quantity: 0.5 }";
    const std::string b = "Orientation { MyOrientation: LEFT Quantity: 0.6 }";
    EXPECT_NE(pass(ptz_commands({a})), nullptr);
    EXPECT_EQ(pass(ptz_commands({a})), nullptr);
    EXPECT_TRUE(log.contains(dropped));
    EXPECT_NE(pass(ptz_commands({b})), nullptr);
    EXPECT_NE(pass(ptz_commands({a})), nullptr) << "only the last command passed is remembered";
    // A repeat after another command drops the whole message, the other included.
    EXPECT_EQ(pass("Commands { MyType: SERIAL } " + ptz_commands({a})), nullptr);
    // Two equal commands in one message: the second repeats the first.
    EXPECT_EQ(pass(ptz_commands({b, b})), nullptr);
}

// All cases run through one filter, so a case must not repeat the one before it, or it would be
// dropped as a double. Motion with a zero, negative, NaN or absent Quantity goes; if no motion is
// left, Stop is added. LEFT 0 alone becomes Stop, while LEFT 0 with ZOOM_TELE 0.5 keeps just the
// lens. A preset with no motion at all gets Stop too.
TEST_F(Milestone_filter_test, strips_motion_without_positive_quantities)
{
    const struct
    {
        std::string command;
        std::string passed;
    } cases[] = {
        {"Orientation { MyOrientation: LEFT Quantity: 0 } Orientation { MyOrientation: UP Quantity: 0 } "
         "Lens { Action: ZOOM_TELE Quantity: 0.5 }",
         "Lens { Action: ZOOM_TELE Quantity: 0.5 }"},
        {"Orientation { MyOrientation: LEFT Quantity: 0 }", "Stop: true"},
        {"Orientation { MyOrientation: RIGHT Quantity: 0.3 }",
         "Orientation { MyOrientation: RIGHT Quantity: 0.3 }"},
        {"Orientation { MyOrientation: DOWN Quantity: -0.4 } Lens { Action: ZOOM_WIDE Quantity: 1 }",
         "Lens { Action: ZOOM_WIDE Quantity: 1 }"},
        {"Orientation { MyOrientation: DOWN Quantity: nan } Lens { Action: FOCUS_FAR } Id: \"7\"",
         "Id: \"7\" Stop: true"},
        {"Preset { Value: 4 } ButtonIdPressed: \"A\"",
         "Preset { Value: 4 } Stop: true ButtonIdPressed: \"A\""},
    };
    for (const auto& c : cases)
    {
        // The sensor rides along to show that stripping a command leaves the rest of the message
        // in place.
        const auto passed = pass(ptz_commands({c.command}) + "Sensors { Name: \"s\" }");
        // ASSERT rather than EXPECT, because the pointer is dereferenced below.
        ASSERT_NE(passed, nullptr) << c.command;
        EXPECT_EQ(ptz_of(*passed), c.passed) << c.command;
        EXPECT_EQ(passed->sourceid(), "onvif");
        EXPECT_EQ(passed->sensors_size(), 1);
    }
}

TEST_F(Milestone_filter_test, passes_other_messages_unchanged_whatever_the_flags)
{
    // Gives the filter a remembered command first, so the messages below are seen to pass with
    // that state set.
    ASSERT_NE(pass(ptz_commands({"Preset { Value: 1 }"})), nullptr);
    for (const std::string& text :
         {std::string("Sensors { Name: \"s\" DoubleValue: 1 }"),
          std::string("Commands { MyType: SERIAL CommandId: \"c\" } Data { Buffer: \"x\" }")})
    {
        const auto passed = pass(text);
        ASSERT_NE(passed, nullptr) << text;
        // The text is parsed a second time for comparison, so the whole message is checked,
        // SourceId included.
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*passed, *container(text))) << text;
    }
}

TEST_F(Milestone_filter_test, refuses_other_messages_and_stored_values)
{
    Captured_log log;
    // A message of the wrong type must be logged and swallowed: an exception would fail the test,
    // and nothing may reach the outputs.
    filter_->receive("input", std::make_shared<Mistyped_base_type_message>(), keldo::cmp::Delivery_record{});
    EXPECT_TRUE(log.mentions("Downcast failed."));
    EXPECT_EQ(outputs_.count(), 0u);

    const auto values = base_values("stored");
    // Creation from stored values has to throw; the filter made by the fixture is unaffected and
    // still reports its type name below.
    EXPECT_THROW(create_plugin("ptz_filter_milestone", "stored", &values),
                 keldo::cmp::Component_construction_from_properties_not_supported);
    EXPECT_EQ(filter_->get_component_info().type_name(), "keldo::cmp::plg::ptz::filter::milestone");
}

} // namespace
