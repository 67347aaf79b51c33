#include "keldo/cmp/empty_message.h"
#include "keldo/sch/bus/back/message.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using keldo::sch::bus::back::Message;

// A lending message costs the sender nothing, and whatever keeps a copy of it
// (a deferring scheduler's task, a receiver) must still hold the component
// message and pipe name after the sender has let go of both.
TEST(Back_bus_message, a_copy_of_a_lending_message_owns_what_the_sender_lent)
{
    std::shared_ptr<const keldo::cmp::Message> output = std::make_shared<keldo::cmp::Empty_message>();
    const keldo::cmp::Message* const sent = output.get();
    std::string pipe = "output";

    std::optional<Message> constructed;
    Message assigned;
    std::vector<Message> queued;
    {
        const Message lent = Message::lend(output, pipe);
        EXPECT_EQ(&lent.message(), &output);
        EXPECT_EQ(&lent.pipe(), &pipe);
        EXPECT_EQ(output.use_count(), 1);

        constructed.emplace(lent);
        assigned = lent;
        queued.push_back(lent);
    }
    output.reset();
    pipe = "changed";

    for (const Message* kept : {&*constructed, &assigned, &queued.front()})
    {
        EXPECT_EQ(kept->message().get(), sent);
        EXPECT_EQ(kept->pipe(), "output");
    }
    EXPECT_EQ(constructed->message().use_count(), 3);

    // A copy of a copy is as good, and an owning message moves its own.
    Message moved(std::move(assigned));
    EXPECT_EQ(moved.message().get(), sent);
    EXPECT_EQ(moved.pipe(), "output");
}

} // namespace
