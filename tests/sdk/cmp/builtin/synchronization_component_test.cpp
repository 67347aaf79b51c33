/*
 * Checks how parts of one origin are joined into a compound message and how one part is taken out
 * again. Message_synchronizer is tested directly first: it collects parts by their shared
 * timestamp object, keyed by sender, and returns the compound once the wanted number is there.
 * Synchronization_component wraps this behind an input and an output pipe, with the sender name
 * given to deliver as the key. Selector_component goes the other way and sends on the part stored
 * under its configured key. The last test chains the two components.
 */
#include "keldo/cmp/builtin/selector_component.h"
#include "keldo/cmp/builtin/synchronization_component.h"

#include "builtin_harness.h"
#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/exception.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace
{

using keldo::cmp::Compound_message;
using keldo::cmp::Empty_message;
using keldo::cmp::Message;
using keldo::cmp::Message_synchronization_timestamp;
using keldo::cmp::builtin::Message_synchronizer;
using keldo::cmp::builtin::Selector_component;
using keldo::cmp::builtin::Synchronization_component;
using keldo::test::Builtin_harness;
using Timestamp = std::shared_ptr<const Message_synchronization_timestamp>;

// Each call makes a new timestamp object, and parts belong together by that object, not by its
// time. Parts meant for one group must therefore share the result of a single call.
Timestamp origin(std::int64_t microseconds)
{
    return std::make_shared<const Message_synchronization_timestamp>(microseconds);
}

std::shared_ptr<const Message> part(const Timestamp& timestamp)
{
    auto message = std::make_shared<Empty_message>();
    message->set_synchronization_timestamp(timestamp);
    return message;
}

TEST(Message_synchronizer, CompletesAGroupOfOneOrigin)
{
    // The first argument is the number of parts that complete a group, the second the number of
    // incomplete groups that may wait.
    Message_synchronizer synchronizer(2, 100);
    const auto t = origin(10);
    const auto a = part(t);
    const auto b = part(t);
    EXPECT_EQ(synchronizer.add_message("A", a), nullptr);
    const auto compound = synchronizer.add_message("B", b);
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->messages().size(), 2u);
    EXPECT_EQ(compound->get("A"), a);
    EXPECT_EQ(compound->get("B"), b);
    // The caller is the sole owner: the synchronizer keeps no reference to a compound it has
    // handed out.
    EXPECT_EQ(compound.use_count(), 1);
    EXPECT_EQ(synchronizer.pending_count(), 0u);

    // Completed groups are gone: a late part of that origin opens a new one.
    EXPECT_EQ(synchronizer.add_message("C", part(t)), nullptr);
    EXPECT_EQ(synchronizer.pending_count(), 1u);
}

// Both origins read 10 microseconds but are separate objects, so A and B wait in two groups
// instead of completing one.
TEST(Message_synchronizer, EqualTimesOfDistinctOriginsStayApart)
{
    Message_synchronizer synchronizer(2, 100);
    EXPECT_EQ(synchronizer.add_message("A", part(origin(10))), nullptr);
    EXPECT_EQ(synchronizer.add_message("B", part(origin(10))), nullptr);
    EXPECT_EQ(synchronizer.pending_count(), 2u);
}

TEST(Message_synchronizer, ASecondPartOfOneSenderIsRefused)
{
    Message_synchronizer synchronizer(2, 100);
    const auto t = origin(10);
    const auto first = part(t);
    synchronizer.add_message("A", first);
    // The refusal leaves the group as it was: the first part of A stays in it, and B can still
    // complete it.
    EXPECT_THROW(synchronizer.add_message("A", part(t)), keldo::cntr::Map_insertion_failure);
    const auto compound = synchronizer.add_message("B", part(t));
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->get("A"), first);
}

TEST(Message_synchronizer, AFullStoreDropsTheOldestGroup)
{
    // With room for one group, each new origin forces a choice between two. Age is the time in the
    // timestamp, not the order of arrival.
    Message_synchronizer one(2, 1);
    const auto pending = origin(50);
    one.add_message("A", part(pending));
    // Older than the pending group: its new group is the oldest and goes at once.
    one.add_message("A", part(origin(40)));
    EXPECT_NE(one.add_message("B", part(pending)), nullptr);

    // The group of 50 was completed above, so this opens it anew. Now 60 arrives, 50 is the older
    // of the two and is dropped, and the B that follows finds no A to join.
    one.add_message("A", part(pending));
    one.add_message("A", part(origin(60)));
    EXPECT_EQ(one.add_message("B", part(pending)), nullptr);

    // Three parts per group let a test add B and then see from C whether the A sent earlier was
    // still held.
    Message_synchronizer hundred(3, 100);
    std::vector<Timestamp> origins;
    // Opened newest first, so that the oldest is not the first opened.
    for (int i = 100; i >= 1; --i)
        origins.push_back(origin(1000 + i));
    // The times run from 1100 down to 1001 and fill all 100 places. The group of 5000 is one too
    // many, so 1001, the last one opened, has to go.
    for (const auto& t : origins)
        hundred.add_message("A", part(t));
    hundred.add_message("A", part(origin(5000)));
    EXPECT_EQ(hundred.pending_count(), 100u);
    const Timestamp oldest = origins.back();
    // B opens a new group for 1001, which is again the oldest of 101 and goes at once. C meets the
    // same fate, so no compound comes back, and the group of 1002 is not pushed out by either.
    hundred.add_message("B", part(oldest));
    EXPECT_EQ(hundred.add_message("C", part(oldest)), nullptr);
    const Timestamp second_oldest = origins[origins.size() - 2];
    hundred.add_message("B", part(second_oldest));
    EXPECT_NE(hundred.add_message("C", part(second_oldest)), nullptr);
}

struct Synchronizer : testing::Test
{
    Builtin_harness<Synchronization_component> sync{"sync1"};
};

// Two parts are enough without setting any property, so two is the default. The compound carries
// the component's name as its source and the very timestamp object of its parts, which lets later
// components match it to the same origin.
TEST_F(Synchronizer, SendsTheCompoundWithTheOriginsTimestamp)
{
    sync.run();
    const auto t = origin(keldo::cmp::Message_synchronization_timestamp().microseconds());
    const auto a = part(t);
    const auto b = part(t);
    EXPECT_TRUE(sync.deliver("input", a, "A"));
    EXPECT_EQ(sync.outputs.count(), 0u);
    EXPECT_TRUE(sync.deliver("input", b, "B"));
    const auto sent = sync.outputs.on("output");
    ASSERT_EQ(sent.size(), 1u);
    const auto compound = keldo::cmp::message_cast<Compound_message>(sent[0]);
    EXPECT_EQ(compound->messages().size(), 2u);
    EXPECT_EQ(compound->get("A"), a);
    EXPECT_EQ(compound->get("B"), b);
    EXPECT_EQ(compound->get_source_id(), "sync1");
    EXPECT_EQ(compound->get_synchronization_timestamp(), t);
}

// The insertion failure thrown by the synchronizer does not leave the component: deliver returns
// false and the text goes to the log.
TEST_F(Synchronizer, ReportsASecondPartOfOneSender)
{
    sync.run();
    const auto t = origin(keldo::cmp::Message_synchronization_timestamp().microseconds());
    keldo::test::Captured_log log;
    EXPECT_TRUE(sync.deliver("input", part(t), "A"));
    EXPECT_FALSE(sync.deliver("input", part(t), "A"));
    EXPECT_TRUE(
        log.contains("Synchronizer 'sync1': Exception while processing an input message: keldo::cntr: Map "
                     "insertion failed."));
}

// Had the group of A survived the restart, B would have completed it and one compound would have
// been sent.
TEST_F(Synchronizer, StopDropsThePendingGroups)
{
    sync.run();
    const auto t = origin(keldo::cmp::Message_synchronization_timestamp().microseconds());
    sync.deliver("input", part(t), "A");
    sync.stop();
    sync.start();
    sync.deliver("input", part(t), "B");
    EXPECT_EQ(sync.outputs.count(), 0u);
}

// Values below the minimum are raised rather than refused: 1 becomes 2 input messages, and a
// capacity of 0 becomes 1.
TEST_F(Synchronizer, PropertiesHaveMinimums)
{
    sync.set(Synchronization_component::number_of_input_messages_key(), 1u)
        .set(Synchronization_component::capacity_key(), 0u);
    const auto number =
        sync.component->properties().get_property(Synchronization_component::number_of_input_messages_key());
    const auto capacity =
        sync.component->properties().get_property(Synchronization_component::capacity_key());
    EXPECT_EQ(number->get_value(), keldo::cmp::Property_value(std::uint32_t{2}));
    EXPECT_EQ(capacity->get_value(), keldo::cmp::Property_value(std::uint32_t{1}));
    EXPECT_EQ(number->display_name().str(), "Number Of Input Messages");
    EXPECT_EQ(capacity->display_name().str(), "Output Message Queue Capacity");
}

TEST_F(Synchronizer, ThreeParts)
{
    sync.set(Synchronization_component::number_of_input_messages_key(), 3u).run();
    const auto t = origin(keldo::cmp::Message_synchronization_timestamp().microseconds());
    sync.deliver("input", part(t), "A");
    sync.deliver("input", part(t), "B");
    EXPECT_EQ(sync.outputs.count(), 0u);
    sync.deliver("input", part(t), "C");
    EXPECT_EQ(sync.outputs.count(), 1u);
}

struct Selector : testing::Test
{
    // The compound gets a timestamp of its own, independent of those of its parts, so a test can
    // make the two differ.
    std::shared_ptr<Compound_message> compound(const Timestamp& t, std::shared_ptr<const Message> a,
                                               std::shared_ptr<const Message> b)
    {
        auto message = std::make_shared<Compound_message>();
        message->set_synchronization_timestamp(t);
        message->add("A", std::move(a));
        message->add("B", std::move(b));
        return message;
    }
    Builtin_harness<Selector_component> selector{"sel1"};
};

TEST_F(Selector, PassesThePartOfTheKey)
{
    selector.set(Selector_component::message_key(), std::string("B")).run();
    const auto t = origin(5);
    const auto b = part(t);
    EXPECT_TRUE(selector.deliver("input", compound(t, part(t), b)));
    const auto sent = selector.outputs.on("output");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], b);
    // The part is sent on as the same object, and its empty source is not replaced by the name of
    // the selector.
    EXPECT_EQ(sent[0]->get_source_id(), "");
}

TEST_F(Selector, ReportsAMissingKey)
{
    selector.set(Selector_component::message_key(), std::string("C")).run();
    const auto t = origin(5);
    keldo::test::Captured_log log;
    EXPECT_FALSE(selector.deliver("input", compound(t, part(t), part(t))));
    EXPECT_TRUE(
        log.contains("Selector 'sel1': Exception while processing an input message: keldo::cmp: No message "
                     "found with key \"C\"."));
    EXPECT_EQ(selector.outputs.count(), 0u);
}

// Two kinds of part are held back: one whose timestamp is not that of the compound, and one that
// names the selector itself as its source. Unlike a missing key, neither is an error, so deliver
// still returns true.
TEST_F(Selector, KeepsPartsOfAnotherTimeOrOfItself)
{
    selector.set(Selector_component::message_key(), std::string("A")).run();
    const auto t = origin(5);
    EXPECT_TRUE(selector.deliver("input", compound(t, part(origin(6)), part(t))));
    auto own = std::make_shared<Empty_message>();
    own->set_synchronization_timestamp(t);
    own->set_source_id("sel1");
    EXPECT_TRUE(selector.deliver("input", compound(t, own, part(t))));
    EXPECT_EQ(selector.outputs.count(), 0u);
}

TEST_F(Selector, RecoversTheBranchesOfASynchronizer)
{
    Builtin_harness<Synchronization_component> sync{"sync1"};
    sync.run();
    selector.set(Selector_component::message_key(), std::string("cam2")).run();
    const auto t = origin(keldo::cmp::Message_synchronization_timestamp().microseconds());
    const auto from_cam2 = part(t);
    // The sender names become the keys of the compound, which is why the selector is set to "cam2"
    // and not to a pipe name.
    sync.deliver("input", part(t), "cam1");
    sync.deliver("input", from_cam2, "cam2");
    const auto compound = sync.outputs.on("output");
    ASSERT_EQ(compound.size(), 1u);
    selector.deliver("input", compound[0], "sync1");
    const auto sent = selector.outputs.on("output");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], from_cam2);
}

} // namespace
