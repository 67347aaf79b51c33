// The gate and the message queue inside a pipeline run by the synchronous
// scheduler engine: control values and data messages are written into two
// pipeline inputs in a scripted order and each step's output is checked.
#include "../../../sch/engine_fixture.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/component/component_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;

using Control_pipeline = Engine_test;

std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> wrap(pbc::BaseType base_type)
{
    return std::make_shared<keldo::cmp::msg::Base_type_safe_message>(std::make_shared<keldo::cmp::msg::Base_type_safe>(
        std::make_shared<pbc::BaseType>(std::move(base_type))));
}

std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> data_message(const std::string& tag)
{
    pbc::BaseType base_type;
    base_type.set_sourceid(tag);
    return wrap(std::move(base_type));
}

std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> control_message(double value)
{
    pbc::BaseType base_type;
    base_type.set_sourceid("control");
    auto* sensor = base_type.add_sensors();
    sensor->set_data(pbc::sensors::Sensor::DOUBLE);
    sensor->add_doublevalue(value);
    return wrap(std::move(base_type));
}

std::string tag_of(const keldo::cmp::Component::Input_message& message)
{
    const auto safe = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message);
    return safe->get_base_type_safe()->read()->sourceid();
}

// One step: a control value (tag empty) or a data message of that tag, and
// what leaves on "output" right after it (empty: nothing).
struct Step
{
    double control;
    std::string data;
    std::string expected;
};

Step control(double value, std::string expected = "") { return {value, "", std::move(expected)}; }
Step data(std::string tag, std::string expected = "") { return {0.0, std::move(tag), std::move(expected)}; }

struct Script
{
    const char* name;
    std::string type;
    std::string properties;
    std::vector<Step> steps;
};

const std::string gate = "keldo::cmp::msg::Gate_component";
const std::string queue = "keldo::cmp::msg::Message_queue_component";

const std::vector<Script> scripts = {
    {"gate open on start passes until closed",
     gate,
     "",
     {data("d1", "d1"), data("d2", "d2"), control(0.0), data("d3"), control(-5.0), data("d4"), control(1.0),
      data("d5", "d5")}},
    {"gate closed on start drops until opened",
     gate,
     property("open_on_start_id", "0"),
     {data("d1"), control(0.0), data("d2"), control(1e-300), data("d3", "d3"), data("d4", "d4")}},
    {"gate single pass closes after one message",
     gate,
     property("single_pass", "1"),
     {data("d1", "d1"), data("d2"), control(1.0), data("d3", "d3"), data("d4"), control(2.0), control(3.0),
      data("d5", "d5"), data("d6")}},
    {"gate closed on start with single pass",
     gate,
     property("open_on_start_id", "0") + property("single_pass", "1"),
     {data("d1"), control(1.0), data("d2", "d2"), data("d3")}},
    {"queue of one keeps the newest and pops it once",
     queue,
     "",
     {control(1.0), data("d1"), data("d2"), control(1.0, "d2"), control(1.0), data("d3"), control(0.0),
      control(-1.0, "d3")}},
    {"queue of three releases oldest first and discards beyond its size",
     queue,
     property("queue_size_id", "3"),
     {data("d1"), data("d2"), data("d3"), data("d4"), control(1.0, "d2"), control(1.0, "d3"), control(1.0, "d4"),
      control(1.0)}},
    {"queue retaining the last message releases it again until a newer one",
     queue,
     property("queue_size_id", "2") + property("retain_last_message", "1"),
     {control(1.0), data("d1"), control(1.0, "d1"), control(1.0, "d1"), data("d2"), data("d3"), control(1.0, "d2"),
      control(1.0, "d3"), control(1.0, "d3"), data("d4"),
      // The older retained message still leaves first.
      control(1.0, "d3"), control(1.0, "d4"), control(1.0, "d4")}},
};

TEST_F(Control_pipeline, gate_and_queue_follow_scripted_control_sequences)
{
    keldo::cmp::builtin::register_builtin_components(*register_pipeline_components());
    for (const auto& script : scripts)
    {
        SCOPED_TRACE(script.name);
        const auto engine = build_engine(v2_pipeline(
            input_pipe(1, "ctl") + input_pipe(2, "in") + component(3, "under_test", script.type, script.properties) +
            component(4, "sink", sink_type()) + connection(1, "", 3, "control") + connection(2, "", 3, "data") +
            connection(3, "output", 4, "input")));
        ASSERT_NE(engine, nullptr);
        keldo::sch::Scheduler_pipe::Source_signal control_writer;
        keldo::sch::Scheduler_pipe::Source_signal data_writer;
        ASSERT_TRUE(pipe_of(*engine, "ctl")->attach_source(control_writer));
        ASSERT_TRUE(pipe_of(*engine, "in")->attach_source(data_writer));
        const auto index = engine->data().component_index("under_test");
        ASSERT_TRUE(index);
        Component_outputs outputs(*engine->data().component(*index));
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());

        for (std::size_t n = 0; n < script.steps.size(); ++n)
        {
            const auto& step = script.steps[n];
            SCOPED_TRACE("step " + std::to_string(n));
            outputs.clear();
            if (step.data.empty())
                control_writer(control_message(step.control));
            else
                data_writer(data_message(step.data));
            std::vector<std::string> sent;
            for (const auto& message : outputs.on("output"))
                sent.push_back(tag_of(message));
            if (step.expected.empty())
                EXPECT_TRUE(sent.empty()) << sent.front();
            else
                EXPECT_EQ(sent, std::vector<std::string>{step.expected});
        }
        engine->stop();
    }
}

} // namespace
