/*
 * Feeds stream messages to a running Stream_desequencer_component and checks which output pipe
 * each one leaves on. The first stream index of the first data entry is looked up in the
 * comma-separated stream_index list, and its place, counted from 1, gives the number of the pipe.
 * An index that is not in the list, or a message without one, leaves on no pipe. The list has to
 * be set before run, since a component that has not run yet holds an empty one.
 */
#include "keldo/cmp/builtin/stream_desequencer_component.h"

#include "builtin_harness.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace
{

using keldo::cmp::builtin::Stream_desequencer_component;
using keldo::test::Builtin_harness;
using keldo::test::stream_message;

struct Desequencer : testing::Test
{
    // The output pipes that one message leaves on.
    std::vector<std::string> route(std::vector<std::string> indices)
    {
        // The harness gathers outputs across deliveries, so those of earlier messages are cleared
        // first.
        desequencer.outputs.clear();
        const auto message = stream_message(std::move(indices));
        desequencer.deliver("input", message);
        std::vector<std::string> pipes;
        for (const auto& e : desequencer.outputs.all())
        {
            EXPECT_EQ(e.message, message);
            pipes.push_back(e.pipe);
        }
        return pipes;
    }
    using Pipes = std::vector<std::string>;

    Builtin_harness<Stream_desequencer_component> desequencer{"deseq1"};
};

TEST_F(Desequencer, DeclaresTheSharedStreamIndex)
{
    const auto property = desequencer.component->properties().get_property("stream_index");
    EXPECT_EQ(property->get_value(), keldo::cmp::Property_value(std::string("1,2,3,4,5,6,7,8")));
    EXPECT_EQ(property->display_name().str(), "Stream Index");
    EXPECT_EQ(property->attributes().at("configuration_type"), std::vector<std::string>{"stream_index"});
}

TEST_F(Desequencer, RoutesByThePositionInTheList)
{
    struct Case
    {
        std::string list;
        std::string index;
        Pipes pipes;
    };
    // Entries are compared as written: "1, 2" splits into "1" and " 2", so "2" finds nothing. The
    // empty text between two commas keeps its place, and of two equal entries the first wins.
    const Case cases[] = {
        {"1,2,3,4,5,6,7,8", "3", {"output_3"}},
        {"1,2,3,4,5,6,7,8", "9", {}},
        {"5,1", "5", {"output_1"}},
        {"5,1", "1", {"output_2"}},
        {"5,1", "2", {}},
        {"1,1", "1", {"output_1"}},
        {"1, 2", "2", {}},
        {"1, 2", " 2", {"output_2"}},
        {"a,,b", "", {"output_2"}},
    };
    for (const Case& c : cases)
    {
        desequencer.stop();
        desequencer.set("stream_index", c.list).run();
        EXPECT_EQ(route({c.index}), c.pipes) << c.list << " / " << c.index;
    }
}

TEST_F(Desequencer, OnlyTheFirstIndexOfTheFirstEntryCounts)
{
    desequencer.run();
    EXPECT_EQ(route({"2", "1"}), Pipes{"output_2"});
    desequencer.outputs.clear();

    keldo::pb::container::v1::BaseType two_entries;
    two_entries.set_sourceid("");
    // The first entry stays without indices. The "1" in the second would match place 1, but it is
    // not looked at.
    two_entries.add_data();
    two_entries.add_data()->add_streamindices("1");
    desequencer.deliver("input", keldo::test::wrap(two_entries));
    keldo::pb::container::v1::BaseType no_data;
    no_data.set_sourceid("");
    desequencer.deliver("input", keldo::test::wrap(no_data));
    EXPECT_EQ(desequencer.outputs.count(), 0u);
}

// Index "9" is found here at place 9, which has no pipe, and that is logged as an exception. With
// the default eight entries the same index is dropped as unknown.
TEST_F(Desequencer, ANinthPlaceHasNoOutput)
{
    desequencer.set("stream_index", std::string("1,2,3,4,5,6,7,8,9")).run();
    keldo::test::Captured_log log;
    EXPECT_TRUE(route({"9"}).empty());
    EXPECT_FALSE(log.lines().empty());
    EXPECT_NE(
        log.lines().front().find("Stream Desequencer 'deseq1': Exception while processing an input message:"),
        std::string::npos);
}

TEST_F(Desequencer, DropsEverythingBeforeItsFirstInitialize)
{
    EXPECT_TRUE(desequencer.component->stream_index_list().empty());
}

} // namespace
