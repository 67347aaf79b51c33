// Input and Output Placeholders in the engine: messages reach every Input
// Placeholder whose identifier is byte for byte an Output Placeholder's, once
// per matching pair, also after the pipeline is initialized again; the hidden
// pipes must stay unconnected.
#include "basic_pipeline.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <map>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

const std::string output_type = "keldo::cmp::plg::basic::placeholder::output::Output_placeholder";
const std::string input_type = "keldo::cmp::plg::basic::placeholder::input::Input_placeholder";

// The source id is the only content, and deliver() uses it to tell which output placeholder a
// message came through.
cmp::Component::Input_message sourced(const std::string& source)
{
    pbc::BaseType m;
    m.set_sourceid(source);
    return base_type_message(m);
}

// Output Placeholders "out<i>" fed by pipeline inputs "in<i>", and Input
// Placeholders "inp<j>", with the identifiers given (empty: the default).
class Placeholder_pipeline : public Basic_pipeline
{
  public:
    // The base class is built before inputs_, so names() and body() are static and work from the
    // arguments alone. The extra text follows the regular components and can therefore add
    // connections between them.
    Placeholder_pipeline(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                         const std::string& extra = "")
        : Basic_pipeline(names(outputs.size()), body(outputs, inputs) + extra), inputs_(inputs.size())
    {
    }

    // Sends one message on each output placeholder; for each input
    // placeholder the messages that left it.
    std::map<std::string, std::vector<std::string>> deliver(std::size_t outputs)
    {
        // This creates each recorder on the first call, which must happen before anything is sent,
        // and empties it on later calls, so that a result covers one delivery only. The parameter
        // hides the base class method of the same name, hence this->.
        for (std::size_t j = 0; j < inputs_; ++j)
            this->outputs("inp" + std::to_string(j)).clear();
        // Sending in index order fixes the order in the result: with two matching outputs an input
        // placeholder lists "m0" before "m1". The count must not exceed the number of outputs
        // built, or send() throws for an unknown pipe.
        for (std::size_t i = 0; i < outputs; ++i)
            send("in" + std::to_string(i), sourced("m" + std::to_string(i)));
        std::map<std::string, std::vector<std::string>> result;
        for (std::size_t j = 0; j < inputs_; ++j)
        {
            // operator[] adds the entry even when nothing arrived. A placeholder without messages
            // thus appears with an empty list, which is how the expected maps write it.
            auto& list = result["inp" + std::to_string(j)];
            for (const auto& m : this->outputs("inp" + std::to_string(j)).on("output"))
                list.push_back(cmp::message_cast<cmp::msg::Base_type_safe_message>(m)
                                   ->get_base_type_safe()
                                   ->read()
                                   ->sourceid());
        }
        return result;
    }

  private:
    static std::vector<std::string> names(std::size_t count)
    {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < count; ++i)
            result.push_back("in" + std::to_string(i));
        return result;
    }
    static std::string identified(const std::string& identifier)
    {
        // An empty identifier writes no property at all, so the plugin's own default takes effect
        // instead of an empty string.
        return identifier.empty() ? std::string() : property("placeholder_identifier", identifier);
    }
    static std::string body(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs)
    {
        std::string text;
        // Output placeholder i has id 100 + i and is fed by pipe i + 1, so "out1" is component 101
        // on pipe 2. Input placeholders start at 200; fewer than 100 outputs keep the ranges
        // apart.
        for (std::size_t i = 0; i < outputs.size(); ++i)
            text += component(static_cast<int>(100 + i), "out" + std::to_string(i), output_type,
                              identified(outputs[i])) +
                    connection(static_cast<int>(i + 1), "", static_cast<int>(100 + i), "input");
        // No connection is written for the input placeholders. What reaches them can only come
        // through the matching of identifiers.
        for (std::size_t j = 0; j < inputs.size(); ++j)
            text += component(static_cast<int>(200 + j), "inp" + std::to_string(j), input_type,
                              identified(inputs[j]));
        return text;
    }
    std::size_t inputs_;
};

using Deliveries = std::map<std::string, std::vector<std::string>>;

// The identifiers are given in index order, and expected needs an entry for every input
// placeholder, also for those that receive nothing.
struct Match_case
{
    const char* name;
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    Deliveries expected;
};

TEST(Placeholders, deliver_each_message_once_per_matching_pair)
{
    // "m<i>" is the message sent through output i, so in the last case "B", the second output,
    // delivers "m1". In "defaults match" the output and the first input have no identifier
    // property while the second input is given "0" explicitly; both receive "m0", so the default
    // and the written value are equal.
    const std::vector<Match_case> cases{
        {"one output, two inputs", {"A"}, {"A", "A"}, {{"inp0", {"m0"}}, {"inp1", {"m0"}}}},
        {"two outputs, one input", {"A", "A"}, {"A"}, {{"inp0", {"m0", "m1"}}}},
        {"case counts", {"A"}, {"a"}, {{"inp0", {}}}},
        {"blanks count", {"A"}, {"A "}, {{"inp0", {}}}},
        {"defaults match", {""}, {"", "0"}, {{"inp0", {"m0"}}, {"inp1", {"m0"}}}},
        {"only the matching one", {"A", "B"}, {"B"}, {{"inp0", {"m1"}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Placeholder_pipeline pipeline(c.outputs, c.inputs);
        ASSERT_TRUE(pipeline.built());
        ASSERT_TRUE(pipeline.engine().initialize());
        ASSERT_TRUE(pipeline.engine().start());
        EXPECT_EQ(pipeline.deliver(c.outputs.size()), c.expected);
    }
}

TEST(Placeholders, log_their_matches_and_keep_one_link_after_a_second_initialize)
{
    // Two outputs and two inputs share "A", which gives four pairs, and "B" has no partner. Each
    // "A" input must get "m0" and "m1" once; a link doubled by the second initialize() would
    // repeat them in the list.
    Placeholder_pipeline pipeline({"A", "A"}, {"A", "A", "B"});
    ASSERT_TRUE(pipeline.built());
    {
        // The log covers initialize() only, so the matches must be reported there and not at start
        // or on the first message.
        const Captured_log log;
        ASSERT_TRUE(pipeline.engine().initialize());
        EXPECT_TRUE(log.contains("Output Placeholder 'out0': 2 matching Input Placeholder(s)."));
        EXPECT_TRUE(log.contains("Input Placeholder 'inp0': 2 matching Output Placeholder(s)."));
        EXPECT_TRUE(log.contains("Input Placeholder 'inp2': No matching Output Placeholders."));
    }
    const Deliveries expected{{"inp0", {"m0", "m1"}}, {"inp1", {"m0", "m1"}}, {"inp2", {}}};
    ASSERT_TRUE(pipeline.engine().start());
    EXPECT_EQ(pipeline.deliver(2), expected);
    pipeline.engine().stop();
    // Stopped placeholders pass nothing on.
    EXPECT_EQ(pipeline.deliver(2), (Deliveries{{"inp0", {}}, {"inp1", {}}, {"inp2", {}}}));
    // The engine is initialized again after the stop and before the next start. The same expected
    // map is used for both runs.
    ASSERT_TRUE(pipeline.engine().initialize());
    ASSERT_TRUE(pipeline.engine().start());
    EXPECT_EQ(pipeline.deliver(2), expected);
}

TEST(Placeholders, refuse_connections_to_their_hidden_pipes)
{
    {
        const Captured_log log;
        // Both ends of this extra connection are hidden pipes, so either placeholder may be the
        // one that refuses. The check below accepts either message.
        Placeholder_pipeline pipeline({"A"}, {"A"},
                                      connection(100, "internal_output", 200, "internal_input"));
        // Parsing and building accept the connection; the refusal comes from initialize().
        ASSERT_TRUE(pipeline.built());
        EXPECT_FALSE(pipeline.engine().initialize());
        EXPECT_TRUE(
            log.contains("Output Placeholder 'out0': Do not connect to the 'Internal Output' pipe.") ||
            log.contains("Input Placeholder 'inp0': Do not connect to the 'Internal Input' pipe."));
    }
    {
        const Captured_log log;
        // Here the second pipeline input leads straight into the hidden pipe of "inp0". No output
        // placeholder's hidden pipe is connected, so only the input side's message is accepted.
        Placeholder_pipeline pipeline({"A", "A"}, {"A"}, connection(2, "", 200, "internal_input"));
        ASSERT_TRUE(pipeline.built());
        EXPECT_FALSE(pipeline.engine().initialize());
        EXPECT_TRUE(log.contains("Input Placeholder 'inp0': Do not connect to the 'Internal Input' pipe."));
    }
}

TEST(Placeholders, describe_themselves_with_the_default_identifier)
{
    const auto out = create_plugin("basic_placeholder_output", "o");
    const auto in = create_plugin("basic_placeholder_input", "i");
    EXPECT_EQ(out->get_component_info().type_name(), output_type);
    EXPECT_EQ(in->get_component_info().type_name(), input_type);
    // std::get throws if the property holds another type, so this checks that the identifier is a
    // string as well as its default.
    EXPECT_EQ(std::get<std::string>(in->properties().get_property("placeholder_identifier")->get_value()),
              "0");
    EXPECT_EQ(out->get_component_info().output_pipes().count("internal_output"), 1u);
    // An empty map of stored values is enough to make creation fail, while the calls above, which
    // pass no map, succeed.
    const cmp::Property_id_to_value_map values;
    EXPECT_ANY_THROW(create_plugin("basic_placeholder_input", "x", &values));
}

} // namespace
} // namespace keldo::test
