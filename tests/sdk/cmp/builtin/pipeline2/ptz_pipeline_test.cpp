// The PTZ button mapper inside a pipeline run by the synchronous scheduler
// engine: pressed keys of a PTZ command fed through a pipeline input come out
// remapped, keys without a map unchanged.
#include "../builtin_pipeline_fixture.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "support/component/component_outputs.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;
using Command = pbc::commands::Command;

const std::string mapper_type = "keldo::cmp::msg::Ptz_button_mapper";

// The keys go in as repeated entries in the given order, so an empty list still gives a PTZ
// command, just one with nothing pressed. The id "cam1" is the one pressed_of() expects on the way
// out.
std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> ptz_message(const std::vector<std::string>& pressed)
{
    pbc::BaseType container;
    container.set_sourceid("joystick");
    Command& command = *container.add_commands();
    command.set_mytype(Command::PTZ);
    auto& ptz = *command.MutableExtension(pbc::commands::PTZ::ptzCommand);
    ptz.set_id("cam1");
    for (const auto& key : pressed)
        ptz.add_buttonidpressed(key);
    // std::in_place constructs the guarded container directly from the moved one, so the local
    // container must not be used after this point.
    return keldo::cmp::builtin::make_base_type_safe_message(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(std::in_place, std::move(container)));
}

// Reads the keys back from a mapper output. It returns a value, so gtest's ASSERT macros, which
// need a void function, cannot be used; a wrong command count is recorded by EXPECT and then
// answered with an empty list, which keeps commands(0) from being read out of range.
std::vector<std::string> pressed_of(const keldo::cmp::Component::Input_message& message)
{
    const auto safe = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message);
    // Copies the container out of the message, so the checks below work on their own data.
    const pbc::BaseType container = *safe->get_base_type_safe()->read();
    EXPECT_EQ(container.commands_size(), 1);
    if (container.commands_size() != 1)
        return {};
    const auto& ptz = container.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand);
    EXPECT_EQ(ptz.id(), "cam1");
    return std::vector<std::string>(ptz.buttonidpressed().begin(), ptz.buttonidpressed().end());
}

using Ptz_pipeline = Engine_test;

TEST_F(Ptz_pipeline, pressed_keys_are_remapped_once_each)
{
    // The numbers are the ids that the connections refer to: pipe 1 feeds the mapper 2, whose
    // output goes to the sink 3.
    const auto engine = build_builtin_engine(v2_pipeline(input_pipe(1, "buttons") +
                                                         component(2, "mapper", mapper_type) +
                                                         component(3, "sink", sink_type()) +
                                                         connection(1, "", 2, "input") +
                                                         connection(2, "output", 3, "input")));
    ASSERT_NE(engine, nullptr);
    const auto mapper = any_component(*engine, "mapper");
    ASSERT_NE(mapper, nullptr);
    // The first two maps form a chain on purpose. A mapper that looked up its own result again
    // would turn A into C, which the third case below would show.
    std::vector<keldo::cmp::Property_value> maps = {keldo::cmp::make_key_value("a to b", "A", "B"),
                                                    keldo::cmp::make_key_value("b to c", "B", "C"),
                                                    keldo::cmp::make_key_value("x to y", "X", "Y")};
    mapper->properties().get_property("key_values")->set_values(std::move(maps));
    // Calling this signal pushes a message into the "buttons" pipe. It is attached before the
    // engine is initialized and started.
    keldo::sch::Scheduler_pipe::Source_signal buttons;
    ASSERT_TRUE(pipe_of(*engine, "buttons")->attach_source(buttons));
    Component_outputs sent(*mapper);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());

    struct Case
    {
        std::vector<std::string> pressed;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"A"}, {"B"}},                       // mapped
        {{"B"}, {"C"}},                       // mapped
        {{"A", "B", "Q"}, {"B", "C", "Q"}},   // no chaining: A becomes B, not C
        {{"Q"}, {"Q"}},                       // no map: unchanged
        {{}, {}},                             // nothing pressed
        {{"x"}, {"x"}},                       // keys are case sensitive
    };
    // Waiting for output i + 1 before sending the next message ties output i to case i; for the
    // third case, i = 2, the wait ends once three outputs are there.
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        buttons(ptz_message(cases[i].pressed));
        ASSERT_TRUE(wait_until([&] { return sent.on("output").size() >= i + 1; }));
    }
    engine->stop();
    // Taken after the stop, so the exact count below also shows a message that was sent twice.
    const auto outputs = sent.on("output");
    ASSERT_EQ(outputs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(pressed_of(outputs[i]), cases[i].expected);
    }
}

} // namespace
