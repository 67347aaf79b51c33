// The Input and Output Selectors in the engine: which connected pipe is
// selected first, how PTZ buttons, the first sensor's DOUBLE value and a
// direct pipe number move the selection, with wrap-around, and the warnings
// and failures of too few connected pipes.
#include "basic_pipeline.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "support/captured_log.h"
#include "support/component/component_rpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

const std::string input_selector = "keldo::cmp::msg::Input_selector_component";
const std::string output_selector = "keldo::cmp::msg::Output_selector_component";

// This has neither commands nor sensors. On a data input it marks where a message came from; on
// "control" it is a message that asks for no move.
cmp::Component::Input_message sourced(const std::string& source)
{
    pbc::BaseType m;
    m.set_sourceid(source);
    return base_type_message(m);
}

// All presses go into one PTZ command of one message. Two entries here and two messages with one
// entry each are therefore different inputs for the selector.
cmp::Component::Input_message buttons(const std::vector<std::string>& pressed)
{
    pbc::BaseType m;
    auto& command = *m.add_commands();
    command.set_mytype(pbc::commands::Command::PTZ);
    auto& ptz = *command.MutableExtension(pbc::commands::PTZ::ptzCommand);
    for (const auto& b : pressed)
        ptz.add_buttonidpressed(b);
    return base_type_message(m);
}

// All values belong to the first sensor, and the property element_index_id picks the one that the
// selector looks at.
cmp::Component::Input_message doubles(const std::vector<double>& values)
{
    pbc::BaseType m;
    auto& sensor = *m.add_sensors();
    sensor.set_data(pbc::sensors::Sensor::DOUBLE);
    for (double v : values)
        sensor.add_doublevalue(v);
    return base_type_message(m);
}

// Without with_data the value is present but the sensor's data type is left unset, to show that
// the selector goes by the declared type and not by the value alone.
cmp::Component::Input_message number(int value, bool with_data = true)
{
    pbc::BaseType m;
    auto& sensor = *m.add_sensors();
    if (with_data)
        sensor.set_data(pbc::sensors::Sensor::INTEGER);
    sensor.add_intvalue(value);
    return base_type_message(m);
}

std::string source_of(const cmp::Component::Input_message& message)
{
    return cmp::message_cast<cmp::msg::Base_type_safe_message>(message)
        ->get_base_type_safe()
        ->read()
        ->sourceid();
}

// An Input Selector "sel" with pipeline inputs connected to the numbered data
// inputs and one to "control".
class Input_selector_pipeline : public Basic_pipeline
{
  public:
    // The numbers are those of the selector's data inputs, not of the pipeline's pipes. They are
    // passed to static helpers because the base class is built before numbers_.
    explicit Input_selector_pipeline(const std::vector<int>& numbers, const std::string& element_index = "0")
        : Basic_pipeline(names(numbers), body(numbers, element_index)), numbers_(numbers)
    {
    }

    // Sends one message on each connected data input; the one that passed.
    std::string selected()
    {
        // Probes the selection from outside: every connected input gets a message naming that
        // input, and the name that comes out is the selected one. Clearing first drops what
        // earlier probes let through. An empty result means that nothing passed.
        auto& out = outputs("sel");
        out.clear();
        for (int n : numbers_)
            send("d" + std::to_string(n), sourced("input_" + std::to_string(n)));
        const auto passed = out.on("data");
        // More than one message would mean that several inputs are open at the same time.
        EXPECT_LE(passed.size(), 1u);
        return passed.empty() ? std::string() : source_of(passed.front());
    }

  private:
    static std::vector<std::string> names(const std::vector<int>& numbers)
    {
        // "c" comes first, so the control pipe has id 1 however many data inputs follow.
        std::vector<std::string> result{"c"};
        for (int n : numbers)
            result.push_back("d" + std::to_string(n));
        return result;
    }
    static std::string body(const std::vector<int>& numbers, const std::string& element_index)
    {
        std::string text =
            keldo::test::component(100, "sel", input_selector, property("element_index_id", element_index)) +
            connection(1, "", 100, "control");
        // Pipe ids follow the position in the list and not the input's number. For {2, 4, 5}, i =
        // 2 connects pipe 4, named "d5", to "input_5".
        for (std::size_t i = 0; i < numbers.size(); ++i)
            text += connection(static_cast<int>(i + 2), "", 100, "input_" + std::to_string(numbers[i]));
        return text;
    }
    std::vector<int> numbers_;
};

// The controls are sent in order before the selection is probed once; an empty list shows the
// selection right after the start.
struct Control_case
{
    const char* name;
    std::string element_index;
    std::vector<cmp::Component::Input_message> controls;
    std::string expected;
};

TEST(Input_selector, moves_over_the_connected_inputs_with_wrap_around)
{
    // The connected inputs are 2, 4 and 5, and each case starts at 2. NEXT goes 2, 4, 5 and round
    // to 2; PREVIOUS from 2 wraps to 5. Button names must match exactly. With a DOUBLE sensor, a
    // value above zero is a step forward and zero or less a step back: 0.5 gives 4, -1.0 gives 5.
    // An index past the last value does nothing. A direct number names the input itself, so 5
    // selects "input_5", while 3 is not connected and leaves the selection at 4.
    const std::vector<Control_case> cases{
        {"none", "0", {}, "input_2"},
        {"next", "0", {buttons({"NEXT"})}, "input_4"},
        {"next three times", "0", {buttons({"NEXT"}), buttons({"NEXT"}), buttons({"NEXT"})}, "input_2"},
        {"previous wraps", "0", {buttons({"PREVIOUS"})}, "input_5"},
        {"two buttons in one", "0", {buttons({"NEXT", "NEXT"})}, "input_5"},
        {"other spellings", "0", {buttons({"next", "NEXT ", "PREV"})}, "input_2"},
        {"positive at index 0", "0", {doubles({0.5, -1.0})}, "input_4"},
        {"negative at index 1", "1", {doubles({0.5, -1.0})}, "input_5"},
        {"index beyond the values", "2", {doubles({0.5, -1.0})}, "input_2"},
        {"zero is previous", "0", {doubles({0.0})}, "input_5"},
        {"buttons then sensor",
         "0",
         {[]
          {
              // One message carries two button presses and a positive sensor value, and all three
              // count: 2 to 4, 4 to 5, then 5 round to 2.
              pbc::BaseType m;
              auto& command = *m.add_commands();
              command.set_mytype(pbc::commands::Command::PTZ);
              command.MutableExtension(pbc::commands::PTZ::ptzCommand)->add_buttonidpressed("NEXT");
              command.MutableExtension(pbc::commands::PTZ::ptzCommand)->add_buttonidpressed("NEXT");
              auto& s = *m.add_sensors();
              s.set_data(pbc::sensors::Sensor::DOUBLE);
              s.add_doublevalue(1.0);
              return base_type_message(m);
          }()},
         "input_2"},
        {"direct number", "0", {number(5)}, "input_5"},
        {"direct number without data type", "0", {number(5, false)}, "input_2"},
        {"unconnected number", "0", {buttons({"NEXT"}), number(3)}, "input_4"},
        {"nothing at all", "0", {sourced("empty")}, "input_2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new pipeline for each case, so no selection is carried over from the case before.
        Input_selector_pipeline pipeline({2, 4, 5}, c.element_index);
        ASSERT_TRUE(pipeline.built());
        ASSERT_TRUE(pipeline.engine().initialize());
        ASSERT_TRUE(pipeline.engine().start());
        for (const auto& control : c.controls)
            pipeline.send("c", control);
        EXPECT_EQ(pipeline.selected(), c.expected);
    }
}

TEST(Input_selector, logs_bad_numbers_and_the_first_switch_once_per_start)
{
    Input_selector_pipeline pipeline({2, 4, 5});
    ASSERT_TRUE(pipeline.built());
    ASSERT_TRUE(pipeline.engine().initialize());
    // Capturing starts after initialize(), so the counts below hold only what is logged from
    // start() on.
    const Captured_log log;
    ASSERT_TRUE(pipeline.engine().start());
    pipeline.send("c", number(0));
    pipeline.send("c", number(7));
    pipeline.send("c", buttons({"NEXT"}));
    const auto messages = log.messages();
    // std::count compares whole messages with the component's prefix, so a longer message that
    // merely contains the text is not counted.
    const auto count = [&](const std::string& text)
    { return std::count(messages.begin(), messages.end(), "Input Selector 'sel': " + text); };
    // Both numbers lie outside the selector's inputs 1 to 6. They are logged and leave the
    // selection at 2, which is why the one NEXT then leads to "input_4".
    EXPECT_EQ(count("Invalid data input pipe index 0."), 1);
    EXPECT_EQ(count("Invalid data input pipe index 7."), 1);
    EXPECT_EQ(count("Switched for the first time since start."), 1);
    EXPECT_EQ(pipeline.selected(), "input_4");

    // A negative number is refused; the selection stays, the next start logs again.
    auto& selector = pipeline.instance("sel");
    // send() returns nothing, so the message is handed straight to the component to see the result
    // of receive().
    EXPECT_FALSE(selector.receive("control", number(-1), {}));
    // The engine is stopped and started without another initialize(). The selection survives this:
    // it is still 4 and not back at the first connected input.
    pipeline.engine().stop();
    ASSERT_TRUE(pipeline.engine().start());
    pipeline.send("c", sourced("plain"));
    EXPECT_EQ(pipeline.selected(), "input_4");
    const auto later = log.messages();
    // The same log has been open since before the first start, so the total is two: one for each
    // start, although the second run did not change the selection.
    EXPECT_EQ(std::count(later.begin(), later.end(),
                         "Input Selector 'sel': Switched for the first time since start."),
              2);
}

TEST(Input_selector, warns_about_one_input_and_fails_without_any)
{
    {
        const Captured_log log;
        // With a single input, a step forward wraps round to that same input, so NEXT leaves
        // "input_3" selected. This is only a warning and initialize() succeeds.
        Input_selector_pipeline pipeline({3});
        ASSERT_TRUE(pipeline.built());
        EXPECT_TRUE(pipeline.engine().initialize());
        EXPECT_TRUE(log.contains("Input Selector 'sel': Only one connected data input pipe."));
        ASSERT_TRUE(pipeline.engine().start());
        pipeline.send("c", buttons({"NEXT"}));
        EXPECT_EQ(pipeline.selected(), "input_3");
    }
    {
        const Captured_log log;
        // Only "control" is connected here. The pipeline can still be built, and it is
        // initialize() that fails.
        Input_selector_pipeline pipeline({});
        ASSERT_TRUE(pipeline.built());
        EXPECT_FALSE(pipeline.engine().initialize());
        EXPECT_TRUE(log.contains("Input Selector 'sel': No connected data input pipe."));
        const auto messages = log.messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [](const std::string& m)
                                { return m.find("Property value list is not valid.") != std::string::npos; }))
            << testing::PrintToString(messages);
    }
}

TEST(Input_selector, refuses_other_messages_and_oversized_indices_on_control)
{
    // 2147483648 is 2 to the power of 31, one more than a 32-bit signed integer holds, but it fits
    // the unsigned 32-bit property. Building and initializing therefore succeed, and the failure
    // shows only when a DOUBLE sensor arrives on "control".
    Input_selector_pipeline pipeline({2, 4}, "2147483648");
    ASSERT_TRUE(pipeline.built());
    ASSERT_TRUE(pipeline.engine().initialize());
    ASSERT_TRUE(pipeline.engine().start());
    auto& selector = pipeline.instance("sel");
    const Captured_log log;
    // The buttons before the sensor stay applied.
    pbc::BaseType m;
    auto& command = *m.add_commands();
    command.set_mytype(pbc::commands::Command::PTZ);
    command.MutableExtension(pbc::commands::PTZ::ptzCommand)->add_buttonidpressed("NEXT");
    m.add_sensors()->set_data(pbc::sensors::Sensor::DOUBLE);
    m.mutable_sensors(0)->add_doublevalue(1.0);
    EXPECT_FALSE(selector.receive("control", base_type_message(m), {}));
    // A Base_type_message is another message class than the Base_type_safe_message that the
    // selector works with, even though both carry a BaseType.
    EXPECT_FALSE(selector.receive(
        "control", std::make_shared<cmp::msg::Base_type_message>(std::make_shared<pbc::BaseType>()), {}));
    const auto messages = log.messages();
    const auto mentions = [&](const std::string& text)
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("Cast to failed.")) << testing::PrintToString(messages);
    // The host turns away other message kinds before the selector sees them.
    EXPECT_TRUE(mentions("Input message has incorrect type.")) << testing::PrintToString(messages);
    // With two inputs a second step would lead back to 2, so "input_4" shows that the button moved
    // the selection once and that the failing sensor value did not move it.
    EXPECT_EQ(pipeline.selected(), "input_4");
}

TEST(Input_selector, rpc_selects_by_key_and_reads_the_selection_back)
{
    Input_selector_pipeline pipeline({1, 3, 6});
    ASSERT_TRUE(pipeline.built());
    ASSERT_TRUE(pipeline.engine().initialize());
    ASSERT_TRUE(pipeline.engine().start());
    auto& selector = pipeline.instance("sel");
    // The answer is turned into text and searched for the key, so the checks do not depend on
    // where in the answer the value stands.
    const auto value_of = [&]
    {
        const auto answer = component_rpc(selector, "get", {"input_index"});
        return answer.ShortDebugString();
    };
    EXPECT_NE(value_of().find("input_1"), std::string::npos);
    // The value is the key of the data input, not its position: "input_3" is the second connected
    // one here.
    EXPECT_EQ(component_rpc(selector, "set", {"input_index", "input_3"}).errors_size(), 0);
    EXPECT_EQ(pipeline.selected(), "input_3");
    EXPECT_NE(value_of().find("input_3"), std::string::npos);
    // RPC and control messages work on one and the same selection: NEXT continues from the 3 set
    // by RPC to 6, and "get" reports the result.
    pipeline.send("c", buttons({"NEXT"}));
    EXPECT_NE(value_of().find("input_6"), std::string::npos);

    // A key that is not connected gives exactly one error, which names the key, and the selection
    // stays at 6.
    const auto unknown = component_rpc(selector, "set", {"input_index", "input_9"});
    EXPECT_NE(unknown.ShortDebugString().find("input_9"), std::string::npos);
    EXPECT_EQ(unknown.errors_size(), 1);
    EXPECT_EQ(pipeline.selected(), "input_6");

    const auto capabilities = component_rpc(selector, "get_capabilities", {}).ShortDebugString();
    EXPECT_NE(capabilities.find("Select Input"), std::string::npos);
    EXPECT_EQ(capabilities.find("instance_id"), std::string::npos);
}

// An Output Selector "sel" fed on "data" and "control", with outputs 1 and 6
// connected to pipeline outputs.
TEST(Output_selector, alternates_over_the_connected_outputs)
{
    // Pipes 1 and 2 are the inputs "c" and "d", and 10 and 11 the pipeline's outputs. As only
    // output_1 and output_6 are connected, NEXT and PREVIOUS both lead to the other one: the
    // outputs in between are skipped and both ends wrap.
    Basic_pipeline pipeline(
        {"c", "d"}, output_pipe(10, "o1") + output_pipe(11, "o6") + component(100, "sel", output_selector) +
                        connection(1, "", 100, "control") + connection(2, "", 100, "data") +
                        connection(100, "output_1", 10, "") + connection(100, "output_6", 11, ""));
    ASSERT_TRUE(pipeline.built());
    ASSERT_TRUE(pipeline.engine().initialize());
    ASSERT_TRUE(pipeline.engine().start());
    auto& out = pipeline.outputs("sel");
    // Sends one data message and returns the pipe it left by. all() covers every output of the
    // component, so a size of 1 also rules out a copy on a second pipe.
    const auto route = [&]
    {
        out.clear();
        pipeline.send("d", sourced("m"));
        const auto all = out.all();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? std::string() : all.front().pipe;
    };
    EXPECT_EQ(route(), "output_1");
    pipeline.send("c", buttons({"NEXT"}));
    EXPECT_EQ(route(), "output_6");
    pipeline.send("c", buttons({"NEXT"}));
    EXPECT_EQ(route(), "output_1");
    pipeline.send("c", buttons({"PREVIOUS"}));
    EXPECT_EQ(route(), "output_6");
    // Output 1 is named directly, whereas the steps before went relative to the current output.
    pipeline.send("c", number(1));
    EXPECT_EQ(route(), "output_1");
    const Captured_log log;
    // 7 is beyond the six outputs. It is logged, and the next data message still leaves by
    // output_1.
    pipeline.send("c", number(7));
    EXPECT_TRUE(log.contains("Output Selector 'sel': Invalid data output pipe index 7."));
    // An empty message of another kind is forwarded as it is.
    out.clear();
    const auto empty = std::make_shared<cmp::msg::Base_type_message>(std::make_shared<pbc::BaseType>());
    pipeline.send("d", empty);
    ASSERT_EQ(out.on("output_1").size(), 1u);
    // The comparison is with the pointer that was sent, so the selector must pass on the same
    // object and not a copy with equal content.
    EXPECT_EQ(out.on("output_1").front(), empty);
}

TEST(Output_selector, runs_without_connected_outputs)
{
    const Captured_log log;
    // Unlike the Input Selector without data inputs, this one must initialize successfully and
    // only log that nothing is connected.
    Basic_pipeline pipeline({"c", "d"}, component(100, "sel", output_selector) +
                                            connection(1, "", 100, "control") +
                                            connection(2, "", 100, "data"));
    ASSERT_TRUE(pipeline.built());
    ASSERT_TRUE(pipeline.engine().initialize());
    EXPECT_TRUE(log.contains("Output Selector 'sel': No connected data output pipe."));
    ASSERT_TRUE(pipeline.engine().start());
    auto& out = pipeline.outputs("sel");
    // With no outputs there is nothing to step to; the press must not disturb the run, and the
    // data message after it goes nowhere.
    pipeline.send("c", buttons({"NEXT"}));
    pipeline.send("d", sourced("m"));
    EXPECT_EQ(out.count(), 0u);
    // The message is dropped, but receive() still reports success, so a missing output is not an
    // error for the sender.
    EXPECT_TRUE(pipeline.instance("sel").receive("data", sourced("m"), {}));
}

TEST(Selectors, describe_themselves_and_refuse_stored_values)
{
    const auto in = create_plugin("basic_input_selector", "i");
    const auto out = create_plugin("basic_output_selector", "o");
    EXPECT_EQ(in->get_component_info().type_name(), input_selector);
    EXPECT_EQ(out->get_component_info().type_name(), output_selector);
    // Seven input pipes are input_1 to input_6 and "control".
    EXPECT_EQ(in->get_component_info().input_pipes().size(), 7u);
    EXPECT_EQ(out->get_component_info().output_pipes().size(), 6u);
    EXPECT_NE(in->get_component_info().description().str().find("\u2018Data In 1\u2019 is the default"),
              std::string::npos);
    // The search text has two blanks between "output" and "pipe", so tidying the spacing in the
    // description would make this fail.
    EXPECT_NE(out->get_component_info().description().str().find("next output  pipe"), std::string::npos);
    // std::get throws for any other type, so the property must be an unsigned 32-bit value. Its
    // default of 0 is also what Input_selector_pipeline uses when no index is given.
    EXPECT_EQ(std::get<std::uint32_t>(in->properties().get_property("element_index_id")->get_value()), 0u);
    // The map is empty, yet handing one over at all must make creation fail; the plugins above
    // were created without it.
    const cmp::Property_id_to_value_map values;
    EXPECT_ANY_THROW(create_plugin("basic_input_selector", "x", &values));
}

} // namespace
} // namespace keldo::test
