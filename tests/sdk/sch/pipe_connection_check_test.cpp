// The pipe connection checks with the count as an interval: closed and open
// bounds, the "Should be" line (which needs closed bounds), the type check
// after the count, and the single component of an output pipe.
#include "keldo/sch/pipe_connection_check.h"

#include "keldo/interval.h"

#include "support/captured_log.h"
#include "support/component/connection_table.h"
#include "support/component/pipeline_components.h"

#include <gtest/gtest.h>

#include <limits>

namespace keldo::test
{
namespace
{

using Count = sch::Connection_count_interval;
// Stands for "no upper limit": closed(1, largest) means one or more.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

std::shared_ptr<cmp::Component> make(const std::string& type, const std::string& instance_id)
{
    cmp::Property_id_to_value_map values;
    values["instance_id"].values = {instance_id};
    auto component = register_pipeline_components()->create_component(type, &values);
    // The id goes in with the creation values and is then written to the property as well, but
    // only if a component was created and has that property.
    if (component && component->properties().find_property("instance_id"))
        component->properties().get_property("instance_id")->set_value(instance_id);
    return component;
}

// A sink fed by the number of sources asked for.
struct Fan_in
{
    explicit Fan_in(int sources) : sink(make(sink_type(), "sink"))
    {
        // Needed for zero sources: connect is then never called, and nothing else would put the
        // sink into the table.
        table.add(sink);
        for (int i = 0; i < sources; ++i)
            table.connect(make(source_type(), "source" + std::to_string(i)), "output", sink, "input");
    }

    // With the types left out, the count alone decides. An empty optional means refused, while an
    // empty set is an accepted count of zero.
    std::optional<sch::Connected_components> check(const Count& count,
                                                   const std::optional<std::set<std::string>>& types = std::nullopt)
    {
        return sch::check_input_pipe_connections(table, "sink", sink->get_component_info(), "input", count, types,
                                                 "Sink 'sink'");
    }

    std::shared_ptr<cmp::Component> sink;
    Connection_table table;
};

TEST(Pipe_connection_check, counts_against_closed_and_open_bounds)
{
    // Fan_in::check dereferences the sink, so a type that cannot be created has to end the test
    // here, before the loop uses a null pointer.
    ASSERT_TRUE(make(sink_type(), "probe")) << "test component types";
    struct Case
    {
        int sources;
        Count count;
        bool accepted;
    };
    // Count takes the lower bound, whether it is included, the upper bound, and whether that is
    // included. Two sources thus fail against (0, true, 2, false), which allows 0 and 1, and pass
    // once the last flag is true.
    const Case cases[] = {
        {0, Count::closed(0, largest), true}, {5, Count::closed(0, largest), true},
        {1, Count::closed(1, 1), true},       {2, Count::closed(1, 1), false},
        {0, Count::closed(1, largest), false},
        // Open bounds exclude the value at the bound.
        {1, Count(0, false, 2, false), true}, {0, Count(0, false, 2, true), false},
        {2, Count(0, true, 2, false), false}, {2, Count(0, true, 2, true), true},
    };
    for (const auto& c : cases)
    {
        Fan_in pipeline(c.sources);
        // An accepted count must not throw. A refusal may end either way: an empty optional when
        // both bounds are closed, an exception when the message needs a bound that is open.
        try
        {
            const auto found = pipeline.check(c.count);
            EXPECT_EQ(found.has_value(), c.accepted) << c.sources << " " << c.count.minimum();
            if (found)
            {
                EXPECT_EQ(found->size(), static_cast<std::size_t>(c.sources));
            }
        }
        catch (const keldo::Interval_exception&)
        {
            // Refusals with an open bound cannot be worded; see below.
            EXPECT_FALSE(c.accepted) << c.sources;
        }
    }
}

TEST(Pipe_connection_check, reports_a_count_outside_closed_bounds_and_refuses_to_word_open_ones)
{
    Captured_log log;
    Fan_in two(2);
    EXPECT_FALSE(two.check(Count::closed(1, 1)));
    EXPECT_TRUE(log.contains("Sink 'sink': 2 component(s) connected to input pipe 'input'. Should be 1-1."))
        << testing::PrintToString(log.messages());

    struct Case
    {
        int sources;
        Count count;
        const char* what;
    };
    // Each count has just one open bound, so the expected text does not depend on which bound is
    // worded first. 2 lies outside 0 <= n < 2, which has no maximum, and 0 lies outside 0 < n <=
    // 2, which has no minimum.
    const Case cases[] = {{2, Count(0, true, 2, false), "Supremum is no maximum."},
                          {0, Count(0, false, 2, true), "Infimum is no minimum."}};
    for (const auto& c : cases)
    {
        Fan_in pipeline(c.sources);
        try
        {
            pipeline.check(c.count);
            // A check that returned normally would skip the catch block, and the case would pass
            // unnoticed.
            ADD_FAILURE() << "no Interval_exception for " << c.what;
        }
        catch (const keldo::Interval_exception& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }

    // No component at all, with a count that allows it: an empty set.
    Fan_in none(0);
    const auto empty = none.check(Count::closed(0, largest));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(Pipe_connection_check, checks_the_types_after_the_count_and_picks_the_first_output)
{
    Captured_log log;
    Fan_in one(1);
    // One source satisfies 1-1, so the refusal comes from the type alone; the next check differs
    // only in the set of types and is accepted.
    EXPECT_FALSE(one.check(Count::closed(1, 1), std::set<std::string>{"keldo::cmp::plg::onvif::camera::Onvif_camera"}));
    EXPECT_TRUE(one.check(Count::closed(1, 1), std::set<std::string>{source_type()}));

    auto source = make(source_type(), "source");
    Connection_table table;
    for (const char* id : {"sink_b", "sink_a"})
        table.connect(source, "output", make(sink_type(), id), "input");
    // The count limits how many components may be connected, not how many come back: two sinks
    // satisfy "one or more", one of them is returned, and a log line tells which is used.
    const auto first = sch::single_output_pipe_component(table, "source", source->get_component_info(), "output",
                                                         Count::closed(1, largest), std::nullopt, "Source 'source'");
    ASSERT_TRUE(first);
    EXPECT_TRUE(log.mentions("Using component '"));
    // The same wiring with a limit of 1: the two sinks are refused by the count, so none is
    // picked.
    EXPECT_FALSE(sch::single_output_pipe_component(table, "source", source->get_component_info(), "output",
                                                   Count::closed(1, 1), std::nullopt, "Source 'source'"));
}

} // namespace
} // namespace keldo::test
