/*
 * Checks a queue that stores messages from "data" and releases one to "output" for each "control"
 * message that triggers it. The fixture's push fills the queue and returns what it sent, and
 * trigger returns what came out, so tests compare pointers to see which message was released.
 * Queue size, element index and retaining are set before run.
 */
#include "keldo/cmp/builtin/message_queue_component.h"

#include "builtin_harness.h"
#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/empty_message.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using keldo::cmp::builtin::Message_queue_component;
using keldo::test::Builtin_harness;
using Message = keldo::cmp::Component::Input_message;
using Sensor = keldo::pb::container::v1::sensors::Sensor;

struct Queue : testing::Test
{
    // Returns the messages in the order they were delivered, so index 0 is the oldest.
    std::vector<Message> push(int count)
    {
        std::vector<Message> pushed;
        for (int i = 0; i < count; ++i)
        {
            pushed.push_back(std::make_shared<keldo::cmp::Empty_message>());
            queue.deliver("data", pushed.back());
        }
        return pushed;
    }
    // What one trigger releases, or null.
    Message trigger()
    {
        const auto before = queue.outputs.count();
        queue.deliver("control", keldo::test::double_sensor_message({1.0}));
        const auto sent = queue.outputs.on("output");
        // Only a grown output list counts as a release; otherwise the last entry would be an
        // earlier message.
        return sent.size() > before ? sent.back() : nullptr;
    }

    Builtin_harness<Message_queue_component> queue{"queue1"};
};

// At size one, the second message displaces the first. Releasing it leaves the queue empty, so a
// second trigger yields nothing.
TEST_F(Queue, SizeOneKeepsTheNewest)
{
    queue.run();
    const auto d = push(2);
    EXPECT_EQ(trigger(), d[1]);
    EXPECT_EQ(trigger(), nullptr);
}

// Five messages go into three places, so d[0] and d[1] are lost and the triggers release d[2],
// d[3] and d[4] in that order.
TEST_F(Queue, ReleasesTheOldestOfTheLastFew)
{
    queue.set(Message_queue_component::queue_size_key, 3u).run();
    const auto d = push(5);
    EXPECT_EQ(trigger(), d[2]);
    EXPECT_EQ(trigger(), d[3]);
    EXPECT_EQ(trigger(), d[4]);
    EXPECT_EQ(trigger(), nullptr);
}

// The last message left in the queue is released without being removed, until a newer one takes
// its place.
TEST_F(Queue, RetainsTheLastMessage)
{
    queue.set(Message_queue_component::retain_last_message_key, true).run();
    const auto d1 = push(1);
    EXPECT_EQ(trigger(), d1[0]);
    EXPECT_EQ(trigger(), d1[0]);
    const auto d2 = push(1);
    EXPECT_EQ(trigger(), d2[0]);
    EXPECT_EQ(trigger(), d2[0]);

    Builtin_harness<Message_queue_component> three{"queue3"};
    three.set(Message_queue_component::queue_size_key, 3u)
        .set(Message_queue_component::retain_last_message_key, true);
    three.run();
    std::vector<Message> d;
    for (int i = 0; i < 3; ++i)
    {
        d.push_back(std::make_shared<keldo::cmp::Empty_message>());
        three.deliver("data", d.back());
    }
    for (int i = 0; i < 5; ++i)
        three.deliver("control", keldo::test::double_sensor_message({1.0}));
    // Retaining affects only the last message: d[0] and d[1] leave the queue as usual, and the
    // three remaining triggers all yield d[2].
    EXPECT_EQ(three.outputs.on("output"), (std::vector<Message>{d[0], d[1], d[2], d[2], d[2]}));
}

TEST_F(Queue, WhichControlValuesTrigger)
{
    // Retaining lets the single message below be released again and again, so a control value
    // without effect cannot be mistaken for an empty queue.
    queue.set(Message_queue_component::retain_last_message_key, true).run();
    push(1);
    const auto control = [&](Sensor::DataType type, auto add)
    {
        keldo::pb::container::v1::BaseType base_type;
        base_type.set_sourceid("");
        auto* sensor = base_type.add_sensors();
        sensor->set_data(type);
        add(*sensor);
        const auto before = queue.outputs.count();
        queue.deliver("control", keldo::test::wrap(std::move(base_type)));
        return queue.outputs.count() > before;
    };
    // A number triggers when it is not zero, so -1 and NaN do and -0.0 does not.
    EXPECT_TRUE(control(Sensor::DOUBLE, [](Sensor& s) { s.add_doublevalue(std::nan("")); }));
    EXPECT_FALSE(control(Sensor::DOUBLE, [](Sensor& s) { s.add_doublevalue(-0.0); }));
    EXPECT_TRUE(control(Sensor::INTEGER, [](Sensor& s) { s.add_intvalue(-1); }));
    EXPECT_FALSE(control(Sensor::UNSIGNED_LONG, [](Sensor& s) { s.add_unsignedlongvalue(0); }));
    EXPECT_TRUE(control(Sensor::FLOAT, [](Sensor& s) { s.add_floatvalue(0.5f); }));
    EXPECT_TRUE(control(Sensor::LONG, [](Sensor& s) { s.add_longvalue(3); }));
    EXPECT_TRUE(control(Sensor::UNSIGNED_INTEGER, [](Sensor& s) { s.add_unsignedintvalue(3); }));
    // The declared type decides which list is read. A STRING sensor never triggers here, even with
    // a nonzero double beside its text, and neither does a sensor without values.
    EXPECT_FALSE(control(Sensor::STRING,
                         [](Sensor& s)
                         {
                             s.add_strvalue("1");
                             s.add_doublevalue(1.0);
                         }));
    EXPECT_FALSE(control(Sensor::INTEGER, [](Sensor&) {}));
}

// With index 1, the first sensor's single value is too short a list. The second sensor has a
// nonzero value at that index but is not read, so nothing is released.
TEST_F(Queue, ReadsOnlyTheFirstSensorAtTheElementIndex)
{
    queue.set(Message_queue_component::element_index_key, 1u)
        .set(Message_queue_component::retain_last_message_key, true);
    queue.run();
    push(1);
    keldo::pb::container::v1::BaseType base_type;
    base_type.set_sourceid("");
    auto* first = base_type.add_sensors();
    first->set_data(Sensor::INTEGER);
    first->add_intvalue(1);
    auto* second = base_type.add_sensors();
    second->set_data(Sensor::INTEGER);
    second->add_intvalue(1);
    second->add_intvalue(1);
    queue.deliver("control", keldo::test::wrap(std::move(base_type)));
    EXPECT_EQ(queue.outputs.count(), 0u);
    // Element 0 is zero, so only the value at index 1 can have triggered this release.
    queue.deliver("control", keldo::test::double_sensor_message({0.0, 1.0}));
    EXPECT_EQ(queue.outputs.count(), 1u);
}

// The queue does not look into what it stores: a compound message and a container both come out as
// the same objects, in order, and the triggers log nothing.
TEST_F(Queue, ReleasesMessagesOfAnyKind)
{
    queue.set(Message_queue_component::queue_size_key, 2u).run();
    const Message compound = std::make_shared<keldo::cmp::Compound_message>();
    const Message container = keldo::test::double_sensor_message({0.0});
    queue.deliver("data", compound);
    queue.deliver("data", container);
    keldo::test::Captured_log log;
    EXPECT_EQ(trigger(), compound);
    EXPECT_EQ(trigger(), container);
    EXPECT_TRUE(log.lines().empty());
}

// Messages do not carry over from one run to the next, so a trigger after the restart finds
// nothing.
TEST_F(Queue, StartEmptiesTheQueue)
{
    queue.run();
    push(1);
    queue.stop();
    queue.start();
    EXPECT_EQ(trigger(), nullptr);
}

} // namespace
