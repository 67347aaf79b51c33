// The stream desequencer inside a pipeline run by the synchronous scheduler
// engine: messages written into a pipeline input are routed by the first
// stream index of their first data entry.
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

using Desequencer_pipeline = Engine_test;

std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> tagged(const std::string& tag,
                                                                 const std::vector<std::string>& indices)
{
    pbc::BaseType base_type;
    base_type.set_sourceid(tag);
    auto* data = base_type.add_data();
    for (const auto& index : indices)
        data->add_streamindices(index);
    return std::make_shared<keldo::cmp::msg::Base_type_safe_message>(std::make_shared<keldo::cmp::msg::Base_type_safe>(
        std::make_shared<pbc::BaseType>(std::move(base_type))));
}

std::string tag_of(const keldo::cmp::Component::Input_message& message)
{
    const auto safe = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message);
    return safe->get_base_type_safe()->read()->sourceid();
}

TEST_F(Desequencer_pipeline, routes_each_message_by_its_stream_index)
{
    keldo::cmp::builtin::register_builtin_components(*register_pipeline_components());
    const auto engine = build_engine(v2_pipeline(
        input_pipe(1, "in") +
        component(2, "deseq", "keldo::cmp::msg::Stream_desequencer_component", property("stream_index", "a,b,,c")) +
        component(3, "sink1", sink_type()) + component(4, "sink2", sink_type()) +
        component(5, "sink4", sink_type()) + connection(1, "", 2, "input") + connection(2, "output_1", 3, "input") +
        connection(2, "output_2", 4, "input") + connection(2, "output_4", 5, "input")));
    ASSERT_NE(engine, nullptr);
    keldo::sch::Scheduler_pipe::Source_signal writer;
    ASSERT_TRUE(pipe_of(*engine, "in")->attach_source(writer));
    const auto index = engine->data().component_index("deseq");
    ASSERT_TRUE(index);
    Component_outputs outputs(*engine->data().component(*index));

    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());

    struct Case
    {
        const char* tag;
        std::vector<std::string> indices;
        const char* output; // empty: dropped
    };
    const std::vector<Case> cases = {
        {"first", {"a"}, "output_1"},
        {"second", {"b"}, "output_2"},
        {"fourth", {"c"}, "output_4"},
        // The empty third entry of the list matches an empty index.
        {"empty", {""}, "output_3"},
        {"only the first index decides", {"b", "a"}, "output_2"},
        {"unlisted", {"z"}, ""},
        {"case matters", {"A"}, ""},
        {"no index", {}, ""},
        {"first again", {"a"}, "output_1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tag);
        outputs.clear();
        writer(tagged(c.tag, c.indices));
        const auto sent = outputs.all();
        if (std::string(c.output).empty())
        {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].pipe, c.output);
        EXPECT_EQ(tag_of(sent[0].message), c.tag);
    }
    engine->stop();
}

} // namespace
