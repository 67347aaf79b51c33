// One origin message, two branches that derive their own messages from it,
// the synchronization component joining them and the selector taking one
// branch out again, in a pipeline run by the synchronous scheduler engine.
#include "../../../sch/engine_fixture.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/component/component_outputs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;

using Synchronization_pipeline = Engine_test;

std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> origin(const std::string& tag)
{
    pbc::BaseType base_type;
    base_type.set_sourceid(tag);
    return std::make_shared<keldo::cmp::msg::Base_type_safe_message>(std::make_shared<keldo::cmp::msg::Base_type_safe>(
        std::make_shared<pbc::BaseType>(std::move(base_type))));
}

std::string tag_of(const std::shared_ptr<const keldo::cmp::Message>& message)
{
    const auto safe = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message);
    return safe->get_base_type_safe()->read()->sourceid();
}

std::string pipeline_selecting(const std::string& key)
{
    const std::string renamer = "keldo::cmp::msg::Source_id_renamer_component";
    return v2_pipeline(input_pipe(1, "in") + component(2, "left", renamer, property("source-id-property", "L")) +
                       component(3, "right", renamer, property("source-id-property", "R")) +
                       component(4, "sync", "keldo::cmp::Synchronization_component") +
                       component(5, "select", "keldo::cmp::Selector_component", property("message_key", key)) +
                       connection(1, "", 2, "input") + connection(1, "", 3, "input") +
                       connection(2, "output", 4, "input") + connection(3, "output", 4, "input") +
                       connection(4, "output", 5, "input"));
}

std::shared_ptr<keldo::cmp::Component> named(keldo::sch::Scheduler_engine& engine, const std::string& name)
{
    const auto index = engine.data().component_index(name);
    return index ? engine.data().component(*index) : nullptr;
}

TEST_F(Synchronization_pipeline, compound_holds_both_branches_and_selector_takes_the_keyed_one)
{
    keldo::cmp::builtin::register_builtin_components(*register_pipeline_components());
    struct Case
    {
        const char* key;
        const char* selected; // empty: the key names no part, nothing leaves the selector
    };
    const std::vector<Case> cases = {{"left", "L"}, {"right", "R"}, {"nobody", ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        const auto engine = build_engine(pipeline_selecting(c.key));
        ASSERT_NE(engine, nullptr);
        keldo::sch::Scheduler_pipe::Source_signal writer;
        ASSERT_TRUE(pipe_of(*engine, "in")->attach_source(writer));
        const auto sync = named(*engine, "sync");
        const auto select = named(*engine, "select");
        ASSERT_NE(sync, nullptr);
        ASSERT_NE(select, nullptr);
        Component_outputs compounds(*sync);
        Component_outputs selected(*select);
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());

        for (int n = 0; n < 3; ++n)
        {
            SCOPED_TRACE("origin " + std::to_string(n));
            compounds.clear();
            selected.clear();
            const auto message = origin("origin" + std::to_string(n));
            writer(message);

            // One compound per origin, with the part of each branch under its sender.
            const auto joined = compounds.on("output");
            ASSERT_EQ(joined.size(), 1u);
            const auto compound = std::dynamic_pointer_cast<const keldo::cmp::Compound_message>(joined[0]);
            ASSERT_NE(compound, nullptr);
            std::set<std::string> keys;
            for (const auto& [key, part] : compound->messages())
                keys.insert(key);
            EXPECT_EQ(keys, (std::set<std::string>{"left", "right"}));
            EXPECT_EQ(tag_of(compound->get("left")), "L");
            EXPECT_EQ(tag_of(compound->get("right")), "R");
            EXPECT_EQ(compound->get("left")->get_synchronization_timestamp(), message->get_synchronization_timestamp());
            EXPECT_EQ(compound->get_synchronization_timestamp(), message->get_synchronization_timestamp());

            const auto out = selected.on("output");
            if (std::string(c.selected).empty())
            {
                EXPECT_TRUE(out.empty());
                continue;
            }
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0], compound->get(c.key));
            EXPECT_EQ(tag_of(out[0]), c.selected);
        }
        engine->stop();
    }
}

} // namespace
