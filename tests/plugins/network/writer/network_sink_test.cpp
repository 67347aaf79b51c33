#include "network_sink.h"
#include "network_test_messages.h"

#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/message_size.h"

#include "support/component/plugin_components.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using keldo::cmp::plg::network::writer::Input_message;
using keldo::cmp::plg::network::writer::Sink_forward;
using keldo::cmp::plg::network::writer::Sink_queue;

Input_message message(const std::string& source_id, const std::string& text)
{
    return keldo::test::base_type_message(keldo::test::container(source_id, text));
}

std::string sent_text(const Input_message& sent)
{
    const auto& container = keldo::test::container_of(sent);
    return container.sourceid() + ":" + container.data(0).buffer();
}

// Each case pushes and takes in its order ("A1" pushes text 1 of source A,
// "-" takes one); what leaves, in order.
TEST(Sink_queue, serves_the_newest_message_of_each_source_in_turn)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> steps;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"two sources alternate",
         {"A1", "B1", "-", "A2", "-", "B2", "-", "A3", "-", "-"},
         {"A:1", "B:1", "A:2", "B:2", "A:3"}},
        {"a newer message replaces the pending one", {"A1", "A2", "A3", "-", "-"}, {"A:3"}},
        // The last served key starts empty, so the empty key is served after the others.
        {"the empty source id is a key like any other", {"1", "A1", "2", "-", "-", "-"}, {"A:1", ":2"}},
        {"nothing pending sends nothing", {"-", "-"}, {}},
        {"a source keeps its place while it waits",
         {"A1", "B1", "C1", "A2", "-", "-", "-"},
         {"A:2", "B:1", "C:1"}},
    };
    for (const auto& c : cases)
    {
        Sink_queue sink;
        std::vector<std::string> sent;
        sink.send = [&](const Input_message& m, const std::string& pipe)
        {
            EXPECT_EQ(pipe, "input");
            sent.push_back(sent_text(m));
        };
        for (const auto& step : c.steps)
        {
            if (step == "-")
                sink.send_next();
            else
                sink.push(message(step.substr(0, step.size() - 1), step.substr(step.size() - 1)), "input");
        }
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(sink.pending(), 0u) << c.name;
    }
}

TEST(Sink_queue, refuses_other_messages_and_an_unset_send_function)
{
    Sink_queue sink;
    EXPECT_THROW(sink.push(std::make_shared<keldo::cmp::Empty_message>(), "input"), keldo::Bad_down_cast);
    EXPECT_EQ(sink.pending(), 0u);
    sink.push(message("A", "1"), "input");
    EXPECT_THROW(sink.send_next(), std::bad_function_call);

    Sink_forward forward;
    std::vector<std::string> sent;
    forward.send = [&](const Input_message& m, const std::string& pipe)
    { sent.push_back(pipe + "/" + sent_text(m)); };
    forward.push(message("A", "1"), "p");
    forward.push(message("A", "2"), "q");
    forward.send_next();
    EXPECT_EQ(sent, (std::vector<std::string>{"p/A:1", "q/A:2"}));
}

// Beyond its bound the queue drops the message that waited longest, not the
// source that came first: a source that sent again is young again.
TEST(Sink_queue, beyond_its_bound_drops_the_oldest_pending_message)
{
    const auto one = message("A", "1");
    const std::size_t each = keldo::cmp::message_byte_size(one) + 1 + Sink_queue::entry_overhead;
    Sink_queue sink(3 * each);
    std::vector<std::string> sent;
    sink.send = [&](const Input_message& m, const std::string&) { sent.push_back(sent_text(m)); };
    EXPECT_EQ(sink.push(one, "input"), 0u);
    EXPECT_EQ(sink.push(message("B", "1"), "input"), 0u);
    EXPECT_EQ(sink.push(message("C", "1"), "input"), 0u);
    EXPECT_EQ(sink.push(message("A", "2"), "input"), 0u);
    EXPECT_EQ(sink.pending_bytes(), 3 * each);
    // D is one too many: B waited longest.
    EXPECT_EQ(sink.push(message("D", "1"), "input"), 1u);
    EXPECT_EQ(sink.pending_bytes(), 3 * each);
    for (int i = 0; i < 4; ++i)
        sink.send_next();
    EXPECT_EQ(sent, (std::vector<std::string>{"A:2", "C:1", "D:1"}));
    EXPECT_EQ(sink.pending_bytes(), 0u);

    // A message larger than the bound alone still waits for its turn.
    Sink_queue small(1);
    EXPECT_EQ(small.push(message("A", "1"), "input"), 0u);
    EXPECT_EQ(small.push(message("B", "1"), "input"), 1u);
    EXPECT_EQ(small.pending(), 1u);
}

} // namespace
